// Single requests with random records, paths and engine answers, through the
// real library attached to the fake engine. Every byte of the block that the
// engine received is checked against where it came from: the caller's
// records and arguments, the short form of a path, or zero.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "fake_engine/fake_engine_api.h"
#include "fuzz_input.h"
#include "kormw32.h"
#include "kormw32_engine.h"
#include "platform/host/host_testing.h"

namespace {

using korm::fuzz::Check;
using korm::fuzz::FuzzInput;
using Bytes = std::vector<uint8_t>;

constexpr size_t kPath = KORM_PATH_SIZE;

// The one engine for the whole process, made on first use. Its recorded calls and prepared answers
// carry over between cases, so each case starts with Reset.
FakeEngineApi& Engine() {
    static FakeEngineApi engine;
    return engine;
}

// How the short-name conversion answers in this case.
enum class Conversion : uint8_t { kNone, kUpperCase, kJunkTooLong, kJunkFailed, kCount };
// Set from the input before the request is made. Convert answers by it, and StringField and
// RecordField predict by it, so it must not change while a case runs.
Conversion g_conversion = Conversion::kNone;

// A stand-in for GetShortPathNameA: the upper-case form converts (in place
// when source and target are one buffer); the junk answers scribble over
// the target, within its size, and then fail.
uint32_t Convert(const char* longPath, char* shortPath, uint32_t size) {
    const size_t length = std::strlen(longPath);
    switch (g_conversion) {
    case Conversion::kUpperCase:
        // Too small a target gets the size needed, terminator included, and is left unwritten.
        // With a size of 260, a path of 259 characters fits and one of 260 returns 261.
        if (length + 1 > size) return static_cast<uint32_t>(length + 1);
        // The bound is i <= length so that the terminator is copied too. Each byte is read before
        // the same index is written, which is what lets source and target be one buffer.
        for (size_t i = 0; i <= length; ++i) {
            shortPath[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(longPath[i])));
        }
        return static_cast<uint32_t>(length);
    case Conversion::kJunkTooLong:
        // The fill leaves no terminator in the target, so a caller that goes on using it after the
        // failure puts '#' bytes into the block, where ExpectCall finds them.
        std::memset(shortPath, '#', size);
        // A result not below the size means that the path did not fit; a success is at most size -
        // 1.
        return size;
    case Conversion::kJunkFailed:
        std::memset(shortPath, '#', size);
        return 0;
    default:
        return 0;  // kNone: no path converts
    }
}

// What a path field of the block must hold for a caller's string (codes 5,
// 10 and 11): its short form, or all but the field's last byte of it; zero after.
Bytes StringField(const std::string& path) {
    Bytes field(kPath, 0);
    // FuzzInput::Text keeps NUL bytes, but the library is handed c_str(), so the expected text
    // ends at the first NUL as well.
    const size_t length = std::strlen(path.c_str());
    // The same limit that Convert applies to a target of kPath bytes: the text and its terminator
    // must fit. A longer path falls through to the cut copy below, in its original case.
    if (g_conversion == Conversion::kUpperCase && length < kPath) {
        for (size_t i = 0; i < length; ++i) field[i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(path[i])));
        return field;
    }
    std::memcpy(field.data(), path.c_str(), std::min(length, kPath - 1));
    return field;
}

// The same for a copied record's path field (codes 1, 6, 9 and 22): a
// terminated field converts in place, anything else is the caller's bytes.
Bytes RecordField(const char* original) {
    // Starts from all kPath bytes of the caller, so junk after the terminator is expected in the
    // block too. The upper-casing below stops at the terminator and leaves that junk as it is.
    Bytes field(original, original + kPath);
    const void* end = std::memchr(original, '\0', kPath);
    if (g_conversion == Conversion::kUpperCase && end != nullptr) {
        for (size_t i = 0; original[i] != '\0'; ++i) field[i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(original[i])));
    }
    return field;
}

Bytes Raw(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    return Bytes(bytes, bytes + size);
}

Bytes Zeros(size_t size) { return Bytes(size, 0); }

// The order of the parts is the layout expected of the block, with no padding between them.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// The one engine call this request made: its code, its block bytes.
void ExpectCall(uint32_t code, const Bytes& block) {
    // The count runs from the Reset at the start of the case, so a case may make only one request
    // before this check.
    Check(Engine().CallCount() == 1, "one engine call");
    const FakeCall* call = Engine().Call(0);
    Check(call->code == code, "the request's code");
    // An empty expected block stands for a call made with a null block pointer, not for a block of
    // size zero.
    if (block.empty()) {
        Check(call->block == nullptr, "no block");
        return;
    }
    Check(call->block != nullptr && call->size == block.size(), "a block of its size");
    // Compares the bytes recorded for the call, which stand for the block as it was handed over.
    // That is why areas the engine fills are still expected to be zero here.
    Check(std::memcmp(call->bytes, block.data(), block.size()) == 0, "every block byte from its source");
}

std::string Path(FuzzInput& input) { return input.Text(400); }

// Output area bytes that the engine writes on this call.
Bytes Output(FuzzInput& input, uint32_t code, uint32_t offset, size_t size) {
    // Must run before the request, as it prepares the answer. The offset counts from the start of
    // the block, and the returned copy is what the caller's record should hold afterwards.
    Bytes bytes(size);
    input.Bytes(bytes.data(), size);
    Engine().SetOutput(code, offset, bytes.data(), static_cast<uint32_t>(size));
    return bytes;
}

// Both requests send a file record followed by a report. For a scan the report is output: zero in
// the block, then copied back. For the OLE2 request it is input: the caller's bytes go in and
// nothing comes back.
void ScanFileCase(FuzzInput& input, uint32_t code) {
    KORM_ScanFileRecord file;
    input.Bytes(&file, sizeof file);
    KORM_ScanReport report;
    input.Bytes(&report, sizeof report);
    const KORM_ScanFileRecord before = file;
    // The expected parts are taken before the call, from the caller's own record. Only the block's
    // copy of the path may be converted.
    const Bytes path = RecordField(file.file.path);
    const Bytes rest = Raw(reinterpret_cast<const uint8_t*>(&file) + kPath, sizeof file - kPath);
    if (code == KORM_REQ_SCAN_FILE) {
        const Bytes written = Output(input, code, sizeof file, sizeof report);
        KORM_ScanFile(&file, &report);
        ExpectCall(code, Join({path, rest, Zeros(sizeof report)}));
        Check(std::memcmp(&report, written.data(), sizeof report) == 0, "ScanReport copied back");
    } else {
        const KORM_ScanReport reportBefore = report;
        KORM_CleanOLE2File(&file, &report);
        ExpectCall(code, Join({path, rest, Raw(&report, sizeof report)}));
        Check(std::memcmp(&report, &reportBefore, sizeof report) == 0, "report left alone");
    }
    Check(std::memcmp(&file, &before, sizeof file) == 0, "caller's FileRecord unchanged");
}

void SetupFileCase(FuzzInput& input) {
    KORM_FileRecord file;
    input.Bytes(&file, sizeof file);
    const KORM_FileRecord before = file;
    const Bytes path = RecordField(file.path);
    const Bytes rest = Raw(reinterpret_cast<const uint8_t*>(&file) + kPath, sizeof file - kPath);
    const Bytes written = Output(input, KORM_REQ_SETUP_FILE, sizeof file, sizeof(KORM_SetupReport));
    // Left unfilled on purpose of the check: the block must hold zeros in its place, so none of
    // these bytes may reach the engine.
    KORM_SetupReport report;
    KORM_SetupFile(&file, &report);
    ExpectCall(KORM_REQ_SETUP_FILE, Join({path, rest, Zeros(sizeof report)}));
    Check(std::memcmp(&report, written.data(), sizeof report) == 0, "SetupReport copied back");
    Check(std::memcmp(&file, &before, sizeof file) == 0, "caller's FileRecord unchanged");
}

// Makes the request numbered which, with which below 20, and checks its block and what came back.
// The case numbers must stay in step with kCodes, or the prepared result goes to a different
// request than the one made.
void OneRequest(FuzzInput& input, uint8_t which, uint32_t result) {
    switch (which) {
    case 0: {
        KORM_OpenParams params;
        input.Bytes(&params, sizeof params);
        const KORM_OpenParams before = params;
        KORM_OpenLib(&params);
        // The path field lies between two engine parts. Those pass through unchanged, while the
        // path follows the rule for record fields.
        ExpectCall(KORM_REQ_OPEN, Join({Raw(params.engineHead, sizeof params.engineHead),
                                        RecordField(params.path),
                                        Raw(params.engineTail, sizeof params.engineTail)}));
        Check(std::memcmp(&params, &before, sizeof params) == 0, "caller's OpenParams unchanged");
        break;
    }
    case 1:
        Check(KORM_CloseLib() == result, "engine result");
        ExpectCall(KORM_REQ_CLOSE, {});
        break;
    case 2: {
        KORM_VirusEntry entry;
        input.Bytes(&entry, sizeof entry);
        const KORM_VirusEntry before = entry;
        const uint32_t search = input.Value<uint32_t>();
        const Bytes written = Output(input, KORM_REQ_FIRST_VIRUS, 0, sizeof entry);
        KORM_VirusEntry* const got = KORM_FindFirstVirus(&entry, search);
        ExpectCall(KORM_REQ_FIRST_VIRUS, Join({Zeros(sizeof entry), Raw(&search, sizeof search)}));
        // A non-zero engine result means an entry was found, and the caller's own pointer comes
        // back. With zero the output was prepared all the same, yet none of it may reach the
        // caller's entry.
        if (result != 0) {
            Check(got == &entry && std::memcmp(&entry, written.data(), sizeof entry) == 0, "entry copied");
        } else {
            Check(got == nullptr && std::memcmp(&entry, &before, sizeof entry) == 0, "entry untouched");
        }
        break;
    }
    case 3: {
        KORM_VirusEntry entry;
        input.Bytes(&entry, sizeof entry);
        KORM_FindNextVirus(&entry);
        ExpectCall(KORM_REQ_NEXT_VIRUS, Raw(&entry, sizeof entry));
        // This request passes the caller's memory on without a copy, so the address is compared as
        // well as the bytes.
        Check(Engine().Call(0)->block == &entry, "the caller's entry itself");
        break;
    }
    case 4: {
        const std::string path = Path(input);
        const bool noText = input.Byte() & 1;
        const std::string text = input.Text(400);
        Check(KORM_IsExecFile(path.c_str(), noText ? nullptr : text.c_str()) == result, "engine result");
        Bytes kind(260, 0);
        // Always terminated: at most 259 bytes of the text.
        if (!noText) std::memcpy(kind.data(), text.c_str(), std::min<size_t>(std::strlen(text.c_str()), 259));
        ExpectCall(KORM_REQ_FILE_KIND, Join({StringField(path), kind}));
        break;
    }
    case 5: ScanFileCase(input, KORM_REQ_SCAN_FILE); break;
    case 6: ScanFileCase(input, KORM_REQ_CLEAN_OLE2); break;
    case 7: SetupFileCase(input); break;
    case 8: {
        const auto first = input.Value<uint16_t>();
        const auto second = input.Value<uint16_t>();
        // The entry starts at offset 4, after the two 16-bit values.
        const Bytes written = Output(input, KORM_REQ_SCAN_RAM, 4, sizeof(KORM_VirusEntry));
        KORM_VirusEntry virus;
        KORM_ScanRAM(first, second, &virus);
        ExpectCall(KORM_REQ_SCAN_RAM, Join({Raw(&first, 2), Raw(&second, 2), Zeros(sizeof virus)}));
        Check(std::memcmp(&virus, written.data(), sizeof virus) == 0, "VirusEntry copied back");
        break;
    }
    case 9: {
        const uint8_t drive = input.Byte();
        // The block is one drive byte, then 128 bytes of boot report from offset 1 and 167 bytes
        // of virus entry from offset 129, 296 bytes in all.
        const Bytes written = Output(input, KORM_REQ_SCAN_BOOT, 1, 128 + 167);
        KORM_BootReport boot;
        KORM_VirusEntry virus;
        KORM_ScanBootSector(drive, &boot, &virus);
        ExpectCall(KORM_REQ_SCAN_BOOT, Join({Raw(&drive, 1), Zeros(128 + 167)}));
        Check(std::memcmp(&boot, written.data(), 128) == 0 &&
                  std::memcmp(&virus, written.data() + 128, 167) == 0,
              "BootReport and VirusEntry copied back");
        break;
    }
    case 10:
    case 11: {
        const uint32_t code = which == 10 ? KORM_REQ_OPEN_CHECKSUMS : KORM_REQ_CLOSE_CHECKSUMS;
        const std::string directory = Path(input);
        const std::string name = input.Text(40);
        if (code == KORM_REQ_OPEN_CHECKSUMS) {
            KORM_OpenChecksumFile(directory.c_str(), name.c_str());
        } else {
            KORM_CloseChecksumFile(directory.c_str(), name.c_str());
        }
        Bytes field(16, 0);
        // At most 15 bytes are copied, so the 16-byte field keeps a zero at its end: a name of 20
        // characters gives its first 15.
        std::memcpy(field.data(), name.c_str(), std::min<size_t>(std::strlen(name.c_str()), 15));
        ExpectCall(code, Join({StringField(directory), field}));
        break;
    }
    case 12:
    case 13: {
        uint8_t record[64];
        input.Bytes(record, sizeof record);
        if (which == 12) {
            KORM_ValidateChecksumFileRecord(reinterpret_cast<KORM_ChecksumFileRecord*>(record));
        } else {
            KORM_GetInfo(reinterpret_cast<KORM_EngineInfo*>(record));
        }
        ExpectCall(which == 12 ? KORM_REQ_VALIDATE_RECORD : KORM_REQ_GET_INFO, Raw(record, sizeof record));
        Check(Engine().Call(0)->block == record, "the caller's record itself");
        break;
    }
    case 14:
    case 15:
    case 16: {
        const uint32_t drive = input.Value<uint32_t>();
        const uint32_t code = which == 14   ? KORM_REQ_DRIVE_TYPE
                              : which == 15 ? KORM_REQ_DRIVE_COMPRESSED
                                            : KORM_REQ_IMMUNIZE_BOOT;
        const uint32_t got = which == 14   ? KORM_GetDriveType(drive)
                             : which == 15 ? KORM_GetDriveCompressedState(drive)
                                           : KORM_ImmunizeBootSector(drive);
        Check(got == result, "engine result");
        ExpectCall(code, Raw(&drive, sizeof drive));
        break;
    }
    case 17:
        UseEmuSeg();
        ExpectCall(KORM_REQ_USE_EMU_SEG, {});
        break;
    case 18:
        ForgetEmuSeg();
        ExpectCall(KORM_REQ_FORGET_EMU_SEG, {});
        break;
    default: {
        // Any pointers at all: none is read.
        const auto first = reinterpret_cast<const void*>(input.Value<uintptr_t>());
        const auto second = reinterpret_cast<const void*>(input.Value<uintptr_t>());
        const auto third = reinterpret_cast<const void*>(input.Value<uintptr_t>());
        // The pointers are arbitrary numbers, so reading through one would most likely crash the
        // run. The answer is 3 whatever result the input chose.
        Check(KORM_ScanMemory(first, second, third) == 3, "ScanMemory gives 3");
        Check(Engine().CallCount() == 0, "ScanMemory calls no engine");
        break;
    }
    }
}

// The request code for each case number of OneRequest, in the same order: case 6 gives 22, the
// OLE2 request. The 20 entries match the modulus that picks the case, and the last is 0 because
// ScanMemory makes no engine call.
constexpr uint32_t kCodes[] = {1, 2, 3, 4, 5, 6, 22, 9, 20, 8, 10, 11, 12, 13, 14, 15, 21, 18, 19, 0};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Only its address matters, as the instance handle for the attach; being static, it stays
    // valid for the whole process.
    static char instance;
    Check(Engine().Loaded(), "fake engine beside the program");
    Check(KORM_HostEntry(&instance, 1, nullptr) == 1, "library attached");
    // Installed once for all cases; what it answers changes through g_conversion.
    korm::platform::host::SetShortPathConverter(&Convert);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    // The remainder keeps the number inside kCodes and the switch: a first byte of 45 gives case
    // 5, a file scan.
    const uint8_t which = input.Byte() % 20;
    // Taking the remainder by kCount leaves kCount itself out: with four answers, a byte of 7
    // gives 3, kJunkFailed.
    g_conversion = static_cast<Conversion>(input.Byte() % static_cast<uint8_t>(Conversion::kCount));
    const uint32_t result = input.Value<uint32_t>();
    // Comes before any answer is set, and drops the calls of the case before, which would
    // otherwise break the count of one in ExpectCall.
    Engine().Reset();
    Engine().SetResult(kCodes[which], result);
    OneRequest(input, which, result);
    return 0;
}
