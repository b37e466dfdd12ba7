// Every single request, one row each: what the engine receives, byte for
// byte, and what comes back to the caller.
#include <cstring>
#include <string>
#include <vector>

#include "bridge_fixture.h"

namespace korm::test {
namespace {

constexpr uint32_t kEngineResult = 0x12345678;

// Paths that do not exist, so the host conversion fails and they pass as given.
constexpr char kOpenPath[] = "no-such-dir/open.dat";
constexpr char kScanPath[] = "no-such-dir/scan.com";
constexpr char kSetupPath[] = "no-such-dir/setup.exe";
constexpr char kKindPath[] = "no-such-dir/kind.exe";
constexpr char kDirectory[] = "no-such-dir/";
constexpr char kChecksumName[] = "CHECKLST.CRC";
constexpr char kKindText[] = "COM EXE SYS";
// Four different bytes, so their order in the block is visible: FindFirstVirus must place them as
// D4 C3 B2 A1 at offset 167, right after the space for the 167-byte entry.
constexpr uint32_t kSearch = 0xA1B2C3D4;
constexpr uint32_t kDrive = 0x80000003;

template <typename Record>
uint8_t* Bytes(Record& record) {
    return reinterpret_cast<uint8_t*>(&record);
}
template <typename Record>
const uint8_t* Bytes(const Record& record) {
    return reinterpret_cast<const uint8_t*>(&record);
}

// Fills a record with seed, seed + 7, seed + 14 and so on, modulo 256. As 7 is odd, the values
// repeat only after 256 bytes, so a copy shifted by less than that differs from the original. The
// record must be plain data, as its bytes are written directly.
template <typename Record>
void Pattern(Record& record, uint8_t seed) {
    for (size_t index = 0; index < sizeof record; ++index) {
        Bytes(record)[index] = static_cast<uint8_t>(seed + index * 7);
    }
}

// A path at the start of a field; the bytes after its terminator keep the
// pattern, so a copy that stops at the terminator shows.
void PutPath(char (&field)[KORM_PATH_SIZE], const char* path) {
    std::memcpy(field, path, std::strlen(path) + 1);
}

// Caller memory, each record with a pattern of its own, so a byte that goes
// to the wrong place or comes back when it should not shows.
struct Caller {
    KORM_OpenParams open;
    KORM_VirusEntry virus;
    KORM_ScanFileRecord scanFile;
    KORM_FileRecord setupFile;
    KORM_ScanReport scanReport;
    KORM_BootReport boot;
    KORM_SetupReport setupReport;
    uint8_t inPlace[64];

    Caller() {
        // The pattern runs over the whole object, so it has to come before the paths; the other
        // way round it would overwrite them. Seed 0x21 gives 0x21, 0x28, 0x2F for the first three
        // bytes.
        Pattern(*this, 0x21);
        PutPath(open.path, kOpenPath);
        PutPath(scanFile.file.path, kScanPath);
        PutPath(setupFile.path, kSetupPath);
    }
};

// A text field as the library must fill it: the text, then zeros.
template <size_t N>
void PutText(uint8_t* field, const char (&text)[N]) {
    // The terminator is left out because the expected block starts zero-filled, which supplies it.
    // No bound is checked, so the text must fit the space left at field.
    std::memcpy(field, text, N - 1);
}

// Where the block handed to the engine must lie. Own and Argument get the same check, a non-null
// address outside the Caller object; CallerRecord demands the exact address of the caller's
// record, and None a null block.
enum class BlockIs { Own, None, CallerRecord, Argument };

// One output area: size bytes at blockOffset in the block must arrive at the address that
// destination returns. The test calls destination on its expected copy of the Caller, so the
// function must find its target from the argument.
struct CopyBack {
    uint32_t blockOffset;
    uint32_t size;
    uint8_t* (*destination)(Caller&);
};

struct Request {
    const char* name;
    uint32_t code;  // 0: the engine is not called
    // Also the number of engine bytes set as output and of block bytes compared, so it must not
    // exceed the 620 + KORM_PATH_GROWTH bytes of the test's buffers.
    uint32_t blockSize;
    BlockIs block;
    // The export called with the caller's records; pointer results as
    // ReturnedEntry (the caller's entry) or 0 (null).
    uint32_t (*call)(Caller&);
    // The block as the engine must find it (zero-filled before).
    void (*expected)(const Caller&, uint8_t* block);
    std::vector<CopyBack> copies;
    // What the caller must get back for an engine result.
    uint32_t (*result)(uint32_t engineResult);
    // Needed in each row with BlockIs::CallerRecord, since the test calls it there without a null
    // check.
    const void* (*callerRecord)(Caller&) = nullptr;  // BlockIs::CallerRecord
};

constexpr uint32_t kReturnedEntry = 0xE0E0E0E0;

// Reduces a returned pointer to a value that fits the 32-bit result column. The 1 for a pointer to
// something else matches neither value that EntryOrNull can give, so such a row fails.
uint32_t AsEntryResult(const KORM_VirusEntry* returned, const KORM_VirusEntry* entry) {
    if (returned == nullptr) {
        return 0;
    }
    return returned == entry ? kReturnedEntry : 1;
}

uint32_t Unchanged(uint32_t engineResult) { return engineResult; }
uint32_t EntryOrNull(uint32_t engineResult) { return engineResult != 0 ? kReturnedEntry : 0; }
void NoBlock(const Caller&, uint8_t*) {}
// This is kDrive, 0x80000003, in little-endian order. The literal has zero bytes inside, so the
// length is given instead of taken from a terminator.
void DriveBlock(const Caller&, uint8_t* block) { std::memcpy(block, "\x03\x00\x00\x80", 4); }

// Test names and failure messages show a row by its export.
void PrintTo(const Request& request, std::ostream* out) { *out << request.name; }

// The sizes add up from the parts: before the path growth, ScanFile's 617 is the 283-byte file
// record and the 334-byte report behind it; ScanBootSector's 296 is 1 drive byte, 128 and 167.
// Inputs go into the expected block and output areas into copies; an area that is only output must
// reach the engine as zeros. CleanOLE2File differs from ScanFile in that its report is sent in and
// nothing comes back. ScanMemory has code 0 and must return 3 whatever the engine's result.
std::vector<Request> Requests() {
    return {
        {"OpenLib", KORM_REQ_OPEN, 334 + KORM_PATH_GROWTH, BlockIs::Own,
         [](Caller& c) { return KORM_OpenLib(&c.open); },
         [](const Caller& c, uint8_t* b) { std::memcpy(b, Bytes(c.open), 334 + KORM_PATH_GROWTH); },
         {}, Unchanged},
        {"CloseLib", KORM_REQ_CLOSE, 0, BlockIs::None, [](Caller&) { return KORM_CloseLib(); },
         NoBlock, {}, Unchanged},
        {"FindFirstVirus", KORM_REQ_FIRST_VIRUS, 171, BlockIs::Own,
         [](Caller& c) { return AsEntryResult(KORM_FindFirstVirus(&c.virus, kSearch), &c.virus); },
         [](const Caller&, uint8_t* b) { std::memcpy(b + 167, "\xD4\xC3\xB2\xA1", 4); },
         {{0, 167, [](Caller& c) { return Bytes(c.virus); }}}, EntryOrNull},
        {"FindNextVirus", KORM_REQ_NEXT_VIRUS, 167, BlockIs::CallerRecord,
         [](Caller& c) { return AsEntryResult(KORM_FindNextVirus(&c.virus), &c.virus); },
         [](const Caller& c, uint8_t* b) { std::memcpy(b, Bytes(c.virus), 167); },
         {{0, 167, [](Caller& c) { return Bytes(c.virus); }}}, EntryOrNull,
         [](Caller& c) -> const void* { return &c.virus; }},
        {"IsExecFile", KORM_REQ_FILE_KIND, 520 + KORM_PATH_GROWTH, BlockIs::Own,
         [](Caller&) { return KORM_IsExecFile(kKindPath, kKindText); },
         [](const Caller&, uint8_t* b) {
             PutText(b, kKindPath);
             PutText(b + KORM_PATH_SIZE, kKindText);
         },
         {}, Unchanged},
        {"ScanFile", KORM_REQ_SCAN_FILE, 617 + KORM_PATH_GROWTH, BlockIs::Own,
         [](Caller& c) { return KORM_ScanFile(&c.scanFile, &c.scanReport); },
         [](const Caller& c, uint8_t* b) { std::memcpy(b, Bytes(c.scanFile), 283 + KORM_PATH_GROWTH); },
         {{283 + KORM_PATH_GROWTH, 334, [](Caller& c) { return Bytes(c.scanReport); }}}, Unchanged},
        {"ScanMemory", 0, 0, BlockIs::None,
         [](Caller&) -> uint32_t { return KORM_ScanMemory(nullptr, nullptr, nullptr); }, NoBlock,
         {}, [](uint32_t) -> uint32_t { return 3; }},
        {"ScanRAM", KORM_REQ_SCAN_RAM, 171, BlockIs::Own,
         [](Caller& c) { return KORM_ScanRAM(0xBEEF, 0x1234, &c.virus); },
         [](const Caller&, uint8_t* b) { std::memcpy(b, "\xEF\xBE\x34\x12", 4); },
         {{4, 167, [](Caller& c) { return Bytes(c.virus); }}}, Unchanged},
        {"ScanBootSector", KORM_REQ_SCAN_BOOT, 296, BlockIs::Own,
         [](Caller& c) { return KORM_ScanBootSector(0x43, &c.boot, &c.virus); },
         [](const Caller&, uint8_t* b) { b[0] = 0x43; },
         {{1, 128, [](Caller& c) { return Bytes(c.boot); }},
          {129, 167, [](Caller& c) { return Bytes(c.virus); }}},
         Unchanged},
        {"ImmunizeBootSector", KORM_REQ_IMMUNIZE_BOOT, 4, BlockIs::Argument,
         [](Caller&) { return KORM_ImmunizeBootSector(kDrive); }, DriveBlock, {}, Unchanged},
        {"SetupFile", KORM_REQ_SETUP_FILE, 283 + KORM_PATH_GROWTH, BlockIs::Own,
         [](Caller& c) { return KORM_SetupFile(&c.setupFile, &c.setupReport); },
         [](const Caller& c, uint8_t* b) { std::memcpy(b, Bytes(c.setupFile), 275 + KORM_PATH_GROWTH); },
         {{275 + KORM_PATH_GROWTH, 8, [](Caller& c) { return Bytes(c.setupReport); }}}, Unchanged},
        {"OpenChecksumFile", KORM_REQ_OPEN_CHECKSUMS, 276 + KORM_PATH_GROWTH, BlockIs::Own,
         [](Caller&) { return KORM_OpenChecksumFile(kDirectory, kChecksumName); },
         [](const Caller&, uint8_t* b) {
             PutText(b, kDirectory);
             PutText(b + KORM_PATH_SIZE, kChecksumName);
         },
         {}, Unchanged},
        {"CloseChecksumFile", KORM_REQ_CLOSE_CHECKSUMS, 276 + KORM_PATH_GROWTH, BlockIs::Own,
         [](Caller&) { return KORM_CloseChecksumFile(kDirectory, kChecksumName); },
         [](const Caller&, uint8_t* b) {
             PutText(b, kDirectory);
             PutText(b + KORM_PATH_SIZE, kChecksumName);
         },
         {}, Unchanged},
        {"ValidateChecksumFileRecord", KORM_REQ_VALIDATE_RECORD, 64, BlockIs::CallerRecord,
         [](Caller& c) {
             return KORM_ValidateChecksumFileRecord(
                 reinterpret_cast<KORM_ChecksumFileRecord*>(c.inPlace));
         },
         [](const Caller& c, uint8_t* b) { std::memcpy(b, c.inPlace, 64); },
         {{0, 64, [](Caller& c) { return c.inPlace; }}}, Unchanged,
         [](Caller& c) -> const void* { return c.inPlace; }},
        {"GetInfo", KORM_REQ_GET_INFO, 64, BlockIs::CallerRecord,
         [](Caller& c) { return KORM_GetInfo(reinterpret_cast<KORM_EngineInfo*>(c.inPlace)); },
         [](const Caller& c, uint8_t* b) { std::memcpy(b, c.inPlace, 64); },
         {{0, 64, [](Caller& c) { return c.inPlace; }}}, Unchanged,
         [](Caller& c) -> const void* { return c.inPlace; }},
        {"GetDriveType", KORM_REQ_DRIVE_TYPE, 4, BlockIs::Argument,
         [](Caller&) { return KORM_GetDriveType(kDrive); }, DriveBlock, {}, Unchanged},
        {"GetDriveCompressedState", KORM_REQ_DRIVE_COMPRESSED, 4, BlockIs::Argument,
         [](Caller&) { return KORM_GetDriveCompressedState(kDrive); }, DriveBlock, {}, Unchanged},
        {"UseEmuSeg", KORM_REQ_USE_EMU_SEG, 0, BlockIs::None, [](Caller&) { return UseEmuSeg(); },
         NoBlock, {}, Unchanged},
        {"ForgetEmuSeg", KORM_REQ_FORGET_EMU_SEG, 0, BlockIs::None,
         [](Caller&) { return ForgetEmuSeg(); }, NoBlock, {}, Unchanged},
        {"CleanOLE2File", KORM_REQ_CLEAN_OLE2, 617 + KORM_PATH_GROWTH, BlockIs::Own,
         [](Caller& c) { return KORM_CleanOLE2File(&c.scanFile, &c.scanReport); },
         [](const Caller& c, uint8_t* b) {
             std::memcpy(b, Bytes(c.scanFile), 283 + KORM_PATH_GROWTH);
             std::memcpy(b + 283 + KORM_PATH_GROWTH, Bytes(c.scanReport), 334);
         },
         {}, Unchanged},
    };
}

class SingleRequest : public BridgeTest, public ::testing::WithParamInterface<Request> {};

// The engine overwrites its whole block with bytes of its own, on every
// call; only the output areas may bring them back, FindFirstVirus only on a
// non-zero result.
TEST_P(SingleRequest, BlockInAndOutputsBack) {
    const Request& request = GetParam();
    // Two passes, because a zero result changes what comes back: FindFirstVirus then returns null
    // and leaves the entry alone, while FindNextVirus returns null although its record, being the
    // block itself, holds the engine's bytes.
    for (const uint32_t engineResult : {kEngineResult, 0u}) {
        SCOPED_TRACE(engineResult);
        engine_.Reset();
        engine_.SetResult(request.code, engineResult);
        uint8_t engineBytes[620 + KORM_PATH_GROWTH];
        for (size_t index = 0; index < sizeof engineBytes; ++index) {
            // The bytes are 0x90, 0x9D, 0xAA and so on, a step of 13 against the 7 of the caller's
            // pattern, so a run of bytes from the wrong side shows.
            engineBytes[index] = static_cast<uint8_t>(0x90 + index * 13);
        }
        engine_.SetOutput(request.code, 0, engineBytes, request.blockSize);

        Caller caller;
        Caller expectedCaller = caller;
        uint8_t expectedBlock[620 + KORM_PATH_GROWTH] = {};
        // Built before the call: where the block is the caller's record, the engine's output
        // replaces the input that this reads.
        request.expected(caller, expectedBlock);
        const bool copies = engineResult != 0 || request.code != KORM_REQ_FIRST_VIRUS;
        for (const CopyBack& copy : request.copies) {
            if (copies) {
                // An offset in the block is the same offset in engineBytes, as the output was set
                // from 0. For ScanFile, the 334 bytes from 283 + KORM_PATH_GROWTH must land in
                // scanReport.
                std::memcpy(copy.destination(expectedCaller), engineBytes + copy.blockOffset, copy.size);
            }
        }

        EXPECT_EQ(request.call(caller), request.result(engineResult));
        // Compares the whole object, so a changed input record or a write beside the output area
        // fails just as a missing output does.
        EXPECT_EQ(std::memcmp(&caller, &expectedCaller, sizeof caller), 0)
            << "caller memory differs from what should come back";
        if (request.code == 0) {
            EXPECT_EQ(engine_.CallCount(), 0u);
            continue;
        }

        const FakeCall& call = OnlyCall();
        EXPECT_EQ(call.code, request.code);
        EXPECT_EQ(call.size, request.blockSize);
        const auto* const address = static_cast<const uint8_t*>(call.block);
        const bool inCaller = address >= Bytes(caller) && address < Bytes(caller) + sizeof caller;
        switch (request.block) {
        case BlockIs::None: EXPECT_EQ(call.block, nullptr); break;
        case BlockIs::CallerRecord: EXPECT_EQ(call.block, request.callerRecord(caller)); break;
        case BlockIs::Own:
        case BlockIs::Argument:
            EXPECT_NE(call.block, nullptr);
            EXPECT_FALSE(inCaller);
            break;
        }
        for (uint32_t index = 0; index < request.blockSize; ++index) {
            // call.bytes has to hold the block as it was before the engine wrote its output, since
            // a block in the caller's record already contains engineBytes by now. ASSERT ends the
            // test at the first wrong byte instead of reporting each one after it.
            ASSERT_EQ(call.bytes[index], expectedBlock[index]) << "block byte " << index;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Exports, SingleRequest, ::testing::ValuesIn(Requests()),
                         [](const ::testing::TestParamInfo<Request>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(BridgeTest, WithoutAConnectionNoRequestReachesAnEngine) {
    KORM_HostEntry(Instance(), 0, nullptr);
    attached_ = false;
    // If the request got through, KORM_CloseLib would return this value, so the 0 below cannot
    // come from an engine that answers 0 anyway.
    engine_.SetResult(KORM_REQ_CLOSE, kEngineResult);
    EXPECT_EQ(KORM_CloseLib(), 0u);
    EXPECT_EQ(KORM_IsExecFile(kKindPath, nullptr), 0u);
    EXPECT_EQ(engine_.CallCount(), 0u);
}

}  // namespace
}  // namespace korm::test
