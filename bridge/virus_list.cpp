// The engine's list of known viruses, one VirusEntry at a time.
#include <cstdint>

#include "bridge/engine_call.h"
#include "kormw32_engine.h"

using korm::bridge::EngineCall;

extern "C" {

KORM_VirusEntry* KORM_API KORM_FindFirstVirus(KORM_VirusEntry* entry, uint32_t search) {
    KORM_FirstVirusBlock block{};
    block.search = search;
    if (EngineCall(&block, KORM_REQ_FIRST_VIRUS) == 0) {
        return nullptr;
    }
    *entry = block.entry;
    return entry;
}

// The caller's entry is the block: the engine replaces it by the next one.
KORM_VirusEntry* KORM_API KORM_FindNextVirus(KORM_VirusEntry* entry) {
    return EngineCall(entry, KORM_REQ_NEXT_VIRUS) != 0 ? entry : nullptr;
}

}  // extern "C"
