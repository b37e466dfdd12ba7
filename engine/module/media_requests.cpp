// Boot sector (request 8) and memory (request 20) scans: the bytes come from
// the sources the settings name, never from a disk or memory on a guess, and
// go through the backend's buffer scan.
#include <cstring>

#include "engine/module/engine_state.h"
#include "kormw32_reports.h"

namespace korm::engine {
namespace {

// A 16-bit segment reaches 1 MiB: the largest range, read under the
// engine's lock into the engine's own buffer.
constexpr std::size_t kMemorySize = (std::size_t{UINT16_MAX} + 1) * KORMX_PARAGRAPH_SIZE;
// Sector-aligned: a device opened for raw reads may need it.
alignas(KORMX_BOOT_SECTOR_SIZE) uint8_t g_memory[kMemorySize];

uint32_t Judge(const uint8_t* bytes, std::size_t size, KORMX_VirusEntry& virus, uint32_t& engineCode,
               uint32_t base) {
    Detection detection = {};
    virus.scanned = static_cast<uint32_t>(size);
    switch (State().backend->ScanBuffer(bytes, size, detection)) {
        case Outcome::Infected:
            std::memcpy(virus.name, detection.name, sizeof virus.name);
            virus.hitOffset = base + detection.offset;
            return KORMX_SCAN_INFECTED;
        case Outcome::Unreadable:
        case Outcome::NotWhole: engineCode = detection.code; return KORMX_SCAN_UNREADABLE;
        case Outcome::Clean: return KORMX_SCAN_CLEAN;
    }
    return KORMX_SCAN_UNREADABLE;
}

uint32_t ScanSector(const std::string& source, uint8_t drive, KORMX_BootReport& boot, KORMX_VirusEntry& virus) {
    alignas(KORMX_BOOT_SECTOR_SIZE) uint8_t sector[KORMX_BOOT_SECTOR_SIZE];
    const SourceRead read = ReadSource(source.c_str(), 0, sector, sizeof sector);
    boot.drive = drive;
    boot.source = read.source;
    boot.readError = read.error;
    // A sector cut short is not that drive's boot sector.
    if (read.error == KORMX_READ_DONE && read.got < sizeof sector) boot.readError = KORMX_READ_SHORT;
    if (boot.readError != KORMX_READ_DONE) return KORMX_SCAN_UNREADABLE;
    boot.bootMarker = sector[510] == 0x55 && sector[511] == 0xAA ? 1 : 0;
    return Judge(sector, sizeof sector, virus, boot.engineCode, 0);
}

uint32_t ScanMemory(uint16_t first, uint16_t last, KORMX_VirusEntry& virus) {
    // A range that ends before it starts holds nothing to judge.
    if (first > last) return KORMX_SCAN_UNREADABLE;
    const uint32_t start = uint32_t{first} * KORMX_PARAGRAPH_SIZE;
    const std::size_t size = (std::size_t{last} - first + 1) * KORMX_PARAGRAPH_SIZE;
    const SourceRead read = ReadSource(State().memoryImage.c_str(), start, g_memory, size);
    // Bounded by the image: what lies past its end is not scanned, and a
    // range wholly past it is nothing scanned, never clean.
    if (read.error != KORMX_READ_DONE || read.got == 0) return KORMX_SCAN_UNREADABLE;
    uint32_t engineCode = 0;
    return Judge(g_memory, read.got, virus, engineCode, start);
}

}  // namespace

uint32_t ScanBoot(KORM_BootBlock& block) {
    KORMX_BootReport boot = {};
    KORMX_VirusEntry virus = {};
    const bool served = block.drive < KORMX_DRIVES && !State().bootSources[block.drive].empty();
    const uint32_t result = served ? ScanSector(State().bootSources[block.drive], block.drive, boot, virus)
                                   : uint32_t{KORMX_NOT_SUPPORTED};
    std::memcpy(&block.boot, &boot, sizeof block.boot);
    std::memcpy(&block.virus, &virus, sizeof block.virus);
    return result;
}

uint32_t ScanRam(KORM_RamBlock& block) {
    KORMX_VirusEntry virus = {};
    const uint32_t result =
        State().memoryImage.empty() ? uint32_t{KORMX_NOT_SUPPORTED} : ScanMemory(block.first, block.second, virus);
    std::memcpy(&block.virus, &virus, sizeof block.virus);
    return result;
}

}  // namespace korm::engine
