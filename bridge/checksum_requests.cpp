// The checksum file that the engine keeps per directory.
#include "bridge/bounded_copy.h"
#include "bridge/checksum_change.h"
#include "bridge/engine_call.h"
#include "bridge/short_path.h"
#include "kormw32_engine.h"
#include "kormw32_reports.h"

namespace {

// Open and close differ only in the code passed here; a name too long for its field is cut.
uint32_t ChecksumFileRequest(const char* directory, const char* name, uint32_t code) {
    KORM_ChecksumFileBlock block{};
    korm::bridge::ShortenInto(block.path, directory);
    korm::bridge::CopyTerminated(block.name, name);
    return korm::bridge::EngineCall(&block, code);
}

}  // namespace

namespace korm::bridge {

bool NextChecksumChange(const char* directory, const char* name, KORM_ChecksumChangeBlock& block) {
    // Only path and name are refilled; block.next reaches the engine as the caller left it.
    ShortenInto(block.path, directory);
    CopyTerminated(block.name, name);
    // On any other result the names are not terminated here, so the caller must not read them as
    // strings.
    if (EngineCall(&block, KORM_REQ_CHECKSUM_CHANGE) != KORMX_CHANGES_ONE) return false;
    // A name that fills its whole field loses its last byte to the terminator.
    block.recorded[sizeof block.recorded - 1] = '\0';
    block.renamedTo[sizeof block.renamedTo - 1] = '\0';
    return true;
}

}  // namespace korm::bridge

extern "C" {

uint32_t KORM_API KORM_OpenChecksumFile(const char* directory, const char* name) {
    return ChecksumFileRequest(directory, name, KORM_REQ_OPEN_CHECKSUMS);
}

uint32_t KORM_API KORM_CloseChecksumFile(const char* directory, const char* name) {
    return ChecksumFileRequest(directory, name, KORM_REQ_CLOSE_CHECKSUMS);
}

// The caller's record is itself the block: no copy, no shortened path.
uint32_t KORM_API KORM_ValidateChecksumFileRecord(KORM_ChecksumFileRecord* record) {
    return korm::bridge::EngineCall(record, KORM_REQ_VALIDATE_RECORD);
}

}  // extern "C"
