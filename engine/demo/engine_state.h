// Everything the demo engine keeps between requests, and the requests that
// read and change it.
#pragma once

#include <cstdint>

#include "engine/demo/checksum_file.h"
#include "engine/demo/signatures.h"
#include "kormw32_engine.h"

namespace korm::demo {

struct EngineState {
    SignatureList signatures;
    ChecksumFiles checksums;
};

EngineState& State();

uint32_t OpenLibrary(KORM_OpenBlock& block);
uint32_t CloseLibrary();
uint32_t FirstVirus(KORM_FirstVirusBlock& block);
uint32_t NextVirus(KORM_VirusEntry& entry);
uint32_t ScanFile(KORM_ScanFileBlock& block);
uint32_t SetupFile(KORM_SetupFileBlock& block);
uint32_t GetInfo(void* info);

// A path field that holds its terminator; anything else is no path.
bool IsTerminated(const char* field, std::size_t size);

}  // namespace korm::demo
