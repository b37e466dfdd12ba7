// The fake engine: records every request and answers as the test said.
// Portable C++ only, so the host and the Win32 build share it.
#include "fake_engine.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#endif

namespace {

// Test settings and the call log share one State behind one mutex. A dispatch copies the block
// into the log, runs the hook with the mutex free, then writes the configured outputs into the
// caller's block and picks the result last. So the log holds the block as it arrived, while
// outputs and result reflect what the hook changed. FakeEngine_BlockSize bounds what is checked,
// copied and written for a code. Settings stay until replaced or reset, except a refused
// initialisation, which is used up by one attempt.
constexpr uint32_t kInPlaceRecordSize = 64;
constexpr size_t kPathFieldSize = KORM_PATH_SIZE;

struct Output {
    uint32_t code;
    uint32_t offset;
    std::vector<uint8_t> bytes;
};

struct NameRule {
    uint32_t code;
    std::vector<char> pathEnd;  // without its terminator
    uint32_t result;
};

struct CodeResult {
    uint32_t code;
    uint32_t result;
};

struct State {
    std::mutex lock;
    bool refuseInit = false;
    uint32_t initCount = 0;
    bool recording = true;
    uint32_t callCount = 0;
    std::deque<FakeCall> calls;  // a deque: a test may hold a call while more arrive
    std::vector<CodeResult> results;
    std::vector<Output> outputs;
    std::vector<NameRule> nameRules;
    FakeEngine_Hook hook = nullptr;
    void* hookContext = nullptr;
};

// A function-local static is built on first use, so an exported control works even during another
// module's static initialisation.
State& Engine() {
    static State state;
    return state;
}

// ASCII letters only and independent of the locale; other bytes must match exactly.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive, as Windows names are; never reads past the path field.
bool PathEndsWith(const void* block, const std::vector<char>& pathEnd) {
    const char* const path = static_cast<const char*>(block);
    const void* const terminator = std::memchr(path, '\0', kPathFieldSize);
    // Without a terminator the whole field counts as the path.
    const size_t length = terminator != nullptr
                              ? static_cast<size_t>(static_cast<const char*>(terminator) - path)
                              : kPathFieldSize;
    // Keeps the subtraction below from wrapping. An empty pathEnd passes and matches every path.
    if (pathEnd.size() > length) {
        return false;
    }
    // For "C:\A\B.EXE" (10 characters) and ".exe" (4), the tail starts at index 6, the dot.
    const char* const tail = path + (length - pathEnd.size());
    for (size_t index = 0; index < pathEnd.size(); ++index) {
        if (Lower(tail[index]) != Lower(pathEnd[index])) {
            return false;
        }
    }
    return true;
}

// Only for these codes is the start of the block read as a path. Adding a code whose block is
// shorter than the path field would let PathEndsWith read past it.
bool HasNameRules(uint32_t code) {
    return code == KORM_REQ_FILE_KIND || code == KORM_REQ_SCAN_FILE || code == KORM_REQ_SETUP_FILE ||
           code == KORM_REQ_OPEN_CHECKSUMS || code == KORM_REQ_CLOSE_CHECKSUMS;
}

// Called with the lock held.
uint32_t ResultFor(State& state, uint32_t code, const void* block) {
    if (block != nullptr && HasNameRules(code)) {
        // Newest first, so a later rule overrides an earlier one that also matches.
        for (auto rule = state.nameRules.rbegin(); rule != state.nameRules.rend(); ++rule) {
            if (rule->code == code && PathEndsWith(block, rule->pathEnd)) {
                return rule->result;
            }
        }
    }
    // FakeEngine_SetResult keeps one entry per code, so the first match is the only one.
    for (const CodeResult& entry : state.results) {
        if (entry.code == code) {
            return entry.result;
        }
    }
    return 0;
}

// Called with the lock held. SetOutput keeps every area inside the block.
void WriteOutputs(const State& state, uint32_t code, void* block) {
    if (block == nullptr) {
        return;
    }
    // Applied in the order they were set: where two areas overlap, the later bytes win.
    for (const Output& output : state.outputs) {
        if (output.code == code) {
            std::memcpy(static_cast<uint8_t*>(block) + output.offset, output.bytes.data(),
                        output.bytes.size());
        }
    }
}

// Under valgrind, every byte of a block the engine is handed must have been
// written: a stale byte of the library's stack is reported where it arrives.
void CheckDefined(const void* block, uint32_t size) {
#if __has_include(<valgrind/memcheck.h>)
    if (block != nullptr && size != 0) {
        (void)VALGRIND_CHECK_MEM_IS_DEFINED(block, size);
    }
#else
    (void)block;
    (void)size;
#endif
}

void Record(State& state, void* block, uint32_t code) {
    // Counted before the recording check, so the count can exceed the number of calls kept.
    ++state.callCount;
    if (!state.recording) {
        return;
    }
    FakeCall& call = state.calls.emplace_back();
    call.code = code;
    call.block = block;
    // A code without a known block size gets 0: its address is logged but none of its bytes are
    // read.
    call.size = block != nullptr ? FakeEngine_BlockSize(code) : 0;
    std::memset(call.bytes, 0, sizeof call.bytes);
    if (call.size != 0) {
        std::memcpy(call.bytes, block, call.size);
    }
}

}  // namespace

// Record copies by block size with no check at run time, so a block that outgrows the log's buffer
// has to fail the build here.
static_assert(sizeof(KORM_ScanFileBlock) <= sizeof(FakeCall::bytes) && sizeof(KORM_CleanBlock) <= sizeof(FakeCall::bytes) &&
              sizeof(KORM_FileKindBlock) <= sizeof(FakeCall::bytes) && sizeof(KORM_OpenBlock) <= sizeof(FakeCall::bytes));

extern "C" {

uint32_t KORM_API FakeEngine_BlockSize(uint32_t code) {
    switch (code) {
    case KORM_REQ_OPEN: return sizeof(KORM_OpenBlock);
    case KORM_REQ_FIRST_VIRUS: return sizeof(KORM_FirstVirusBlock);
    case KORM_REQ_NEXT_VIRUS: return sizeof(KORM_VirusEntry);
    case KORM_REQ_FILE_KIND: return sizeof(KORM_FileKindBlock);
    case KORM_REQ_SCAN_FILE: return sizeof(KORM_ScanFileBlock);
    case KORM_REQ_SCAN_BOOT: return sizeof(KORM_BootBlock);
    case KORM_REQ_SETUP_FILE: return sizeof(KORM_SetupFileBlock);
    case KORM_REQ_OPEN_CHECKSUMS:
    case KORM_REQ_CLOSE_CHECKSUMS: return sizeof(KORM_ChecksumFileBlock);
    case KORM_REQ_VALIDATE_RECORD:
    case KORM_REQ_GET_INFO: return kInPlaceRecordSize;
    case KORM_REQ_DRIVE_TYPE:
    case KORM_REQ_DRIVE_COMPRESSED:
    case KORM_REQ_IMMUNIZE_BOOT: return sizeof(uint32_t);
    case KORM_REQ_SCAN_RAM: return sizeof(KORM_RamBlock);
    case KORM_REQ_CLEAN_OLE2: return sizeof(KORM_CleanBlock);
    case KORM_REQ_CHECKSUM_CHANGE: return sizeof(KORM_ChecksumChangeBlock);
    case KORM_REQ_AFTER_FORK: return sizeof(KORM_AfterForkBlock);
    // With 0, FakeEngine_SetOutput also ignores the code, so nothing is written into a block of
    // unknown size.
    default: return 0;
    }
}

// Clearing the log destroys its entries, so pointers from FakeEngine_Call must not be used
// afterwards. A dispatch that has already picked up the hook may still run it.
void KORM_API FakeEngine_Reset(void) {
    State& state = Engine();
    const std::lock_guard guard(state.lock);
    state.refuseInit = false;
    state.initCount = 0;
    state.recording = true;
    state.callCount = 0;
    state.calls.clear();
    state.results.clear();
    state.outputs.clear();
    state.nameRules.clear();
    state.hook = nullptr;
    state.hookContext = nullptr;
}

void KORM_API FakeEngine_RefuseInit(uint32_t refuse) {
    State& state = Engine();
    const std::lock_guard guard(state.lock);
    state.refuseInit = refuse != 0;
}

uint32_t KORM_API FakeEngine_InitCount(void) {
    State& state = Engine();
    const std::lock_guard guard(state.lock);
    return state.initCount;
}

void KORM_API FakeEngine_SetResult(uint32_t code, uint32_t result) {
    State& state = Engine();
    const std::lock_guard guard(state.lock);
    for (CodeResult& entry : state.results) {
        if (entry.code == code) {
            entry.result = result;
            return;
        }
    }
    state.results.push_back({code, result});
}

void KORM_API FakeEngine_SetOutput(uint32_t code, uint32_t offset, const void* bytes, uint32_t size) {
    const uint32_t blockSize = FakeEngine_BlockSize(code);
    // Ignored without a report. An offset below the block size also keeps the subtraction below
    // from wrapping.
    if (offset >= blockSize || size == 0 || bytes == nullptr) {
        return;
    }
    // Cut to the block's end: 4 bytes at offset 2 of the 4-byte KORM_REQ_DRIVE_TYPE block keep
    // only the first 2.
    const uint32_t fitting = size < blockSize - offset ? size : blockSize - offset;
    const auto* const first = static_cast<const uint8_t*>(bytes);
    State& state = Engine();
    const std::lock_guard guard(state.lock);
    // The bytes are copied, so the caller's buffer may go once this returns.
    state.outputs.push_back({code, offset, std::vector<uint8_t>(first, first + fitting)});
}

void KORM_API FakeEngine_SetNameResult(uint32_t code, const char* pathEnd, uint32_t result) {
    // Null acts as empty text, which makes the rule match every path for its code.
    const char* const end = pathEnd != nullptr ? pathEnd : "";
    State& state = Engine();
    const std::lock_guard guard(state.lock);
    state.nameRules.push_back({code, std::vector<char>(end, end + std::strlen(end)), result});
}

void KORM_API FakeEngine_SetRecording(uint32_t on) {
    State& state = Engine();
    const std::lock_guard guard(state.lock);
    state.recording = on != 0;
}

uint32_t KORM_API FakeEngine_CallCount(void) {
    State& state = Engine();
    const std::lock_guard guard(state.lock);
    return state.callCount;
}

const FakeCall* KORM_API FakeEngine_Call(uint32_t index) {
    State& state = Engine();
    const std::lock_guard guard(state.lock);
    // The index counts recorded calls only. Appending to a deque leaves its elements in place, so
    // the pointer outlives the lock until a reset.
    return index < state.calls.size() ? &state.calls[index] : nullptr;
}

void KORM_API FakeEngine_SetHook(FakeEngine_Hook hook, void* context) {
    State& state = Engine();
    const std::lock_guard guard(state.lock);
    // Hook and context change under one lock, so a dispatch never pairs a hook with another's
    // context.
    state.hook = hook;
    state.hookContext = context;
}

uint32_t KORM_API KormEngineInit(void* /*callback*/, void* /*buffer*/) {
    State& state = Engine();
    const std::lock_guard guard(state.lock);
    // Refused attempts count as well.
    ++state.initCount;
    if (state.refuseInit) {
        // The refusal clears itself, so a retry succeeds without another call from the test.
        state.refuseInit = false;
        return 0;
    }
    return 1;
}

uint32_t KORM_API KormEngineDispatch(void* block, uint32_t code) {
    CheckDefined(block, FakeEngine_BlockSize(code));
    State& state = Engine();
    FakeEngine_Hook hook = nullptr;
    void* hookContext = nullptr;
    {
        // Hook and context are copied out here because the mutex is not recursive: a hook that
        // re-entered the engine with it held would deadlock.
        const std::lock_guard guard(state.lock);
        Record(state, block, code);
        hook = state.hook;
        hookContext = state.hookContext;
    }
    // Unlocked: a hook may call the library, and so the engine, again.
    if (hook != nullptr) {
        hook(code, block, hookContext);
    }
    // Settings are read afresh, so what the hook sets already applies to this call.
    const std::lock_guard guard(state.lock);
    WriteOutputs(state, code, block);
    // Runs after the outputs are written, so name rules see the path as the hook and outputs left
    // it, not as logged.
    return ResultFor(state, code, block);
}

}  // extern "C"
