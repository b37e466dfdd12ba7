// Requests about the engine itself: open, close, information, and the
// segment pair that brackets every directory a walker visits.
#include "bridge/engine_call.h"
#include "bridge/short_path.h"
#include "kormw32_engine.h"

using korm::bridge::EngineCall;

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

uint32_t KORM_API UseEmuSeg(void) {
    return EngineCall(nullptr, KORM_REQ_USE_EMU_SEG);
}

uint32_t KORM_API ForgetEmuSeg(void) {
    return EngineCall(nullptr, KORM_REQ_FORGET_EMU_SEG);
}

}  // extern "C"
