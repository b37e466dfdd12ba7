// What changed in a folder since its checksum file was set up: the engine's
// records whose files are gone (request 23), asked for by a scan's walk.
#pragma once

#include "kormw32_engine.h"

namespace korm::bridge {

// The next such record of the open checksum file name in directory, from
// block.next on: true with it in block, its names terminated.
bool NextChecksumChange(const char* directory, const char* name, KORM_ChecksumChangeBlock& block);

}  // namespace korm::bridge
