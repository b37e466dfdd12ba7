// Requests about the engine itself: open, close, information, and the
// segment pair that brackets every directory a walker visits.
#include "bridge/bounded_copy.h"
#include "bridge/engine_call.h"
#include "bridge/short_path.h"
#include "kormw32_engine.h"

using korm::bridge::EngineCall;

namespace {

// A folder named to the engine whole, or refused: "" for none.
bool CopyFolder(korm::bridge::PathField& field, const char* folder) {
    if (folder == nullptr) return true;
    if (korm::bridge::BoundedLength(folder, KORM_PATH_SIZE) == KORM_PATH_SIZE) return false;
    korm::bridge::CopyTerminated(field, folder);
    return true;
}

}  // namespace

extern "C" {

uint32_t KORM_API KORM_OpenLib(const KORM_OpenParams* params) {
    KORM_OpenBlock block{};
    block.params = *params;
    korm::bridge::ShortenInPlace(block.params.path, params->path);
    return EngineCall(&block, KORM_REQ_OPEN);
}

uint32_t KORM_API KORM_CloseLib(void) {
    return EngineCall(nullptr, KORM_REQ_CLOSE);
}

uint32_t KORM_API KORM_GetInfo(KORM_EngineInfo* info) {
    return EngineCall(info, KORM_REQ_GET_INFO);
}

uint32_t KORM_API KORM_AfterFork(const char* tempFolder, const char* spillFolder) {
    KORM_AfterForkBlock block{};
    if (!CopyFolder(block.tempFolder, tempFolder) || !CopyFolder(block.spillFolder, spillFolder)) return 0;
    return EngineCall(&block, KORM_REQ_AFTER_FORK) == 1 ? 1 : 0;
}

uint32_t KORM_API UseEmuSeg(void) {
    return EngineCall(nullptr, KORM_REQ_USE_EMU_SEG);
}

uint32_t KORM_API ForgetEmuSeg(void) {
    return EngineCall(nullptr, KORM_REQ_FORGET_EMU_SEG);
}

}  // extern "C"
