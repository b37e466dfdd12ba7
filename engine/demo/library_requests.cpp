// Library open and close, the virus list and the engine information.
#include <cstring>

#include "kormw32_reports.h"
#include "engine/demo/engine_state.h"

namespace korm::demo {
namespace {

// Fills the caller's entry for one position in the signature list. Past the end it writes a zeroed
// entry and returns 0, which is how a caller walking the list learns that it is done.
uint32_t WriteEntry(KORM_VirusEntry& target, std::size_t index) {
    KORMX_VirusEntry entry = {};
    const SignatureList& signatures = State().signatures;
    uint32_t result = 0;
    if (index < signatures.Count()) {
        const Signature& signature = signatures.At(index);
        std::memcpy(entry.name, signature.name, sizeof entry.name);
        entry.index = static_cast<uint16_t>(index);
        entry.length = signature.length;
        entry.fromFile = signature.fromFile ? 1 : 0;
        result = 1;
    }
    std::memcpy(&target, &entry, sizeof target);
    return result;
}

}  // namespace

bool IsTerminated(const char* field, std::size_t size) { return std::memchr(field, '\0', size) != nullptr; }

uint32_t OpenLibrary(KORM_OpenBlock& block) {
    const char* const path = block.params.path;
    if (!IsTerminated(path, sizeof block.params.path)) {
        // A path that cannot be used still resets the signatures, so none from an earlier library
        // stay in force after a failed open.
        State().signatures.Reset();
        return KORMX_OPEN_UNREADABLE;
    }
    return State().signatures.LoadFile(path);
}

uint32_t CloseLibrary() {
    State().signatures.Reset();
    return 1;
}

// The search value is the position to start at: 0 for the first entry.
uint32_t FirstVirus(KORM_FirstVirusBlock& block) { return WriteEntry(block.entry, block.search); }

// The entry is both input and output: its index tells where the caller stands, and the following
// signature overwrites it. It is copied out first for that reason.
uint32_t NextVirus(KORM_VirusEntry& entry) {
    KORMX_VirusEntry current;
    std::memcpy(&current, &entry, sizeof current);
    // Widened before adding, so index 65535 leads to 65536 and not back to the first entry.
    return WriteEntry(entry, static_cast<std::size_t>(current.index) + 1);
}

// The caller's area must hold a whole KORMX_EngineInfo; its size is not passed and cannot be
// checked here.
uint32_t GetInfo(void* info) {
    KORMX_EngineInfo filled = {};
    std::memcpy(filled.marker, KORMX_MARKER, sizeof KORMX_MARKER);
    filled.version = 0x0100;
    filled.signatures = static_cast<uint16_t>(State().signatures.Count());
    filled.fileSignatures = static_cast<uint16_t>(State().signatures.FileCount());
    filled.openChecksumFiles = static_cast<uint16_t>(State().checksums.OpenCount());
    filled.signatureErrorLine = State().signatures.ErrorLine();
    filled.signatureError = State().signatures.Error();
    std::memcpy(info, &filled, sizeof filled);
    return 1;
}

}  // namespace korm::demo
