// Requests about a drive. Those that take a 32-bit drive hand the engine
// the argument itself as their block, all four bytes of it.
#include "bridge/engine_call.h"
#include "kormw32_engine.h"

using korm::bridge::EngineCall;

extern "C" {

uint32_t KORM_API KORM_ScanBootSector(uint8_t drive, KORM_BootReport* boot,
                                      KORM_VirusEntry* virus) {
    KORM_BootBlock block{};
    block.drive = drive;
    const uint32_t result = EngineCall(&block, KORM_REQ_SCAN_BOOT);
    *boot = block.boot;
    *virus = block.virus;
    return result;
}

uint32_t KORM_API KORM_ImmunizeBootSector(uint32_t drive) {
    return EngineCall(&drive, KORM_REQ_IMMUNIZE_BOOT);
}

uint32_t KORM_API KORM_GetDriveType(uint32_t drive) {
    return EngineCall(&drive, KORM_REQ_DRIVE_TYPE);
}

uint32_t KORM_API KORM_GetDriveCompressedState(uint32_t drive) {
    return EngineCall(&drive, KORM_REQ_DRIVE_COMPRESSED);
}

}  // extern "C"
