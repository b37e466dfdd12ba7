// Requests about memory.
#include "bridge/engine_call.h"
#include "kormw32_engine.h"

extern "C" {

// Answered here: no engine call, and none of the arguments is read.
uint16_t KORM_API KORM_ScanMemory(const void*, const void*, const void*) {
    return 3;
}

uint32_t KORM_API KORM_ScanRAM(uint16_t first, uint16_t second, KORM_VirusEntry* virus) {
    KORM_RamBlock block{};
    block.first = first;
    block.second = second;
    const uint32_t result = korm::bridge::EngineCall(&block, KORM_REQ_SCAN_RAM);
    *virus = block.virus;
    return result;
}

}  // extern "C"
