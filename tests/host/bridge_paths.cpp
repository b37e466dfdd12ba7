// Paths on their way to the engine: the short form where it converts, the
// path as given where it does not, and the texts that travel beside them.
#include <cstring>
#include <string>
#include <vector>

#include "bridge_fixture.h"

namespace korm::test {
namespace {

constexpr char kLongPath[] = "/data/Long Folder Name/A Long File Name.document";
constexpr char kShortPath[] = "/data/LONGFO~1/ALONGF~1.DOC";

// What the test converter is told and what it does.
struct Converter {
    const char* writes = kShortPath;  // written into the target, cut to its size
    uint32_t returns = sizeof kShortPath - 1;
    int calls = 0;
    const char* source = nullptr;
    const char* target = nullptr;
    uint32_t size = 0;
};
Converter g_converter;

uint32_t TestConversion(const char* longPath, char* shortPath, uint32_t size) {
    ++g_converter.calls;
    g_converter.source = longPath;
    g_converter.target = shortPath;
    g_converter.size = size;
    const size_t length = std::strlen(g_converter.writes);
    if (size != 0) {
        const size_t written = length < size ? length : size - 1;
        std::memcpy(shortPath, g_converter.writes, written);
        shortPath[written] = '\0';
    }
    return g_converter.returns;
}

class PathTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        g_converter = Converter{};
        platform::host::SetShortPathConverter(TestConversion);
    }

    std::string EnginePath(uint32_t offset) const {
        const char* const field = reinterpret_cast<const char*>(OnlyCall().bytes) + offset;
        return std::string(field, strnlen(field, KORM_PATH_SIZE));
    }
};

// A request whose path is a field of a caller's record, converted in place
// in the block's copy; the caller's record keeps its long path.
struct InPlace {
    const char* name;
    uint32_t offset;  // of the path field in the block
    void (*call)(const char* path, const char** callerField);
};

const InPlace kInPlace[] = {
    {"OpenLib", 32,
     [](const char* path, const char** field) {
         static KORM_OpenParams params;
         std::memset(&params, 0x5A, sizeof params);
         std::strcpy(params.path, path);
         *field = params.path;
         KORM_OpenLib(&params);
     }},
    {"ScanFile", 0,
     [](const char* path, const char** field) {
         static KORM_ScanFileRecord file;
         static KORM_ScanReport report;
         std::memset(&file, 0x5A, sizeof file);
         std::strcpy(file.file.path, path);
         *field = file.file.path;
         KORM_ScanFile(&file, &report);
     }},
    {"SetupFile", 0,
     [](const char* path, const char** field) {
         static KORM_FileRecord file;
         static KORM_SetupReport report;
         std::memset(&file, 0x5A, sizeof file);
         std::strcpy(file.path, path);
         *field = file.path;
         KORM_SetupFile(&file, &report);
     }},
    {"CleanOLE2File", 0,
     [](const char* path, const char** field) {
         static KORM_ScanFileRecord file;
         static KORM_ScanReport report;
         std::memset(&file, 0x5A, sizeof file);
         std::strcpy(file.file.path, path);
         *field = file.file.path;
         KORM_CleanOLE2File(&file, &report);
     }},
};

// The failed conversions: nothing, a size that says the field is too small,
// each with junk left in the target.
struct Failure {
    const char* name;
    uint32_t returns;
};
const Failure kFailures[] = {{"Zero", 0}, {"NeedsWholeField", KORM_PATH_SIZE}, {"NeedsMore", KORM_PATH_SIZE + 40}};

TEST_F(PathTest, InPlaceConversionKeepsTheCallersLongPath) {
    for (const InPlace& request : kInPlace) {
        SCOPED_TRACE(request.name);
        engine_.Reset();
        g_converter = Converter{};
        const char* callerField = nullptr;
        request.call(kLongPath, &callerField);

        EXPECT_EQ(EnginePath(request.offset), kShortPath);
        EXPECT_STREQ(callerField, kLongPath);
        ASSERT_EQ(g_converter.calls, 1);
        const char* const blockField = static_cast<const char*>(OnlyCall().block) + request.offset;
        EXPECT_EQ(g_converter.source, blockField);
        EXPECT_EQ(g_converter.target, blockField);
        EXPECT_EQ(g_converter.size, uint32_t{KORM_PATH_SIZE});
    }
}

TEST_F(PathTest, FailedInPlaceConversionPassesTheFieldAsGiven) {
    for (const InPlace& request : kInPlace) {
        for (const Failure& failure : kFailures) {
            SCOPED_TRACE(std::string(request.name) + " " + failure.name);
            engine_.Reset();
            g_converter = Converter{};
            g_converter.writes = "JUNK-JUNK-JUNK-JUNK";
            g_converter.returns = failure.returns;
            const char* callerField = nullptr;
            request.call(kLongPath, &callerField);
            // Every byte of the field, the pattern after the terminator too.
            EXPECT_EQ(std::memcmp(OnlyCall().bytes + request.offset, callerField, KORM_PATH_SIZE), 0);
        }
    }
}

TEST_F(PathTest, ShortFormThatFillsTheFieldConverts) {
    const std::string shortForm(KORM_PATH_SIZE - 1, 'S');
    g_converter.writes = shortForm.c_str();
    g_converter.returns = KORM_PATH_SIZE - 1;
    KORM_ScanFileRecord file{};
    KORM_ScanReport report{};
    std::strcpy(file.file.path, kLongPath);
    KORM_ScanFile(&file, &report);
    EXPECT_EQ(EnginePath(0), shortForm);
}

TEST_F(PathTest, UnterminatedPathFieldIsNotReadAsAPath) {
    KORM_ScanFileRecord file;
    std::memset(&file, 'A', sizeof file);
    KORM_ScanReport report{};
    KORM_ScanFile(&file, &report);
    EXPECT_EQ(g_converter.calls, 0);
    EXPECT_EQ(std::memcmp(OnlyCall().bytes, &file, sizeof file), 0);
}

// A request whose path is the caller's string, converted into the block.
struct FromString {
    const char* name;
    uint32_t (*call)(const char* path);
};

const FromString kFromString[] = {
    {"IsExecFile", [](const char* path) { return KORM_IsExecFile(path, "kind"); }},
    {"OpenChecksumFile", [](const char* path) { return KORM_OpenChecksumFile(path, "NAME"); }},
    {"CloseChecksumFile", [](const char* path) { return KORM_CloseChecksumFile(path, "NAME"); }},
};

TEST_F(PathTest, CallersStringConvertsIntoTheBlock) {
    for (const FromString& request : kFromString) {
        SCOPED_TRACE(request.name);
        engine_.Reset();
        g_converter = Converter{};
        const std::string path = kLongPath;
        request.call(path.c_str());
        EXPECT_EQ(EnginePath(0), kShortPath);
        ASSERT_EQ(g_converter.calls, 1);
        EXPECT_EQ(g_converter.source, path.c_str());
        EXPECT_EQ(g_converter.target, OnlyCall().block);
        EXPECT_EQ(g_converter.size, uint32_t{KORM_PATH_SIZE});
    }
}

TEST_F(PathTest, FailedConversionOfAStringPassesItUnchanged) {
    for (const FromString& request : kFromString) {
        for (const Failure& failure : kFailures) {
            SCOPED_TRACE(std::string(request.name) + " " + failure.name);
            engine_.Reset();
            g_converter = Converter{};
            g_converter.writes = "JUNK-JUNK-JUNK-JUNK-JUNK-JUNK-JUNK-JUNK-JUNK-JUNK-JUNK-JUNK";
            g_converter.returns = failure.returns;
            request.call(kLongPath);
            uint8_t expected[KORM_PATH_SIZE] = {};
            std::memcpy(expected, kLongPath, sizeof kLongPath);
            EXPECT_EQ(std::memcmp(OnlyCall().bytes, expected, sizeof expected), 0);
        }
    }
}

// With the host's own conversion a name that does not exist relative to
// the current directory stays as it is; one too long for the field is cut
// to all but one byte of the field and a terminator, never run past it.
TEST_F(BridgeTest, UnconvertedStringsFillThePathFieldAtMost) {
    for (const FromString& request : kFromString) {
        constexpr size_t kMost = KORM_PATH_SIZE - 1;
        for (const size_t length : {size_t{12}, kMost, kMost + 1, kMost + 141}) {
            SCOPED_TRACE(std::string(request.name) + " " + std::to_string(length));
            engine_.Reset();
            const std::string path = "missing/" + std::string(length - 8, 'p');
            request.call(path.c_str());
            uint8_t expected[KORM_PATH_SIZE] = {};
            std::memcpy(expected, path.data(), length < kMost ? length : kMost);
            EXPECT_EQ(std::memcmp(OnlyCall().bytes, expected, sizeof expected), 0);
        }
    }
}

// However long the caller's text, the engine reads a terminated one.
TEST_F(BridgeTest, FileKindTextIsCutToItsFieldAndTerminated) {
    struct Case {
        const char* name;
        std::vector<char> text;  // empty vector: a null text
        size_t copied;
    };
    const auto text = [](size_t length) {
        std::vector<char> characters(length, 'k');
        characters.push_back('\0');
        return characters;
    };
    const Case cases[] = {
        {"Null", {}, 0},          {"Empty", text(0), 0},     {"Short", text(11), 11},
        {"127", text(127), 127},  {"128", text(128), 128},   {"259", text(259), 259},
        {"260", text(260), 259},  {"Longer", text(700), 259},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        engine_.Reset();
        KORM_IsExecFile("missing", item.text.empty() ? nullptr : item.text.data());
        uint8_t expected[260] = {};
        std::memset(expected, 'k', item.copied);
        EXPECT_EQ(std::memcmp(OnlyCall().bytes + KORM_PATH_SIZE, expected, sizeof expected), 0);
    }
}

TEST_F(BridgeTest, ChecksumFileNameHoldsFifteenCharactersAndATerminator) {
    struct Case {
        size_t length;
        size_t copied;
    };
    for (const Case item : {Case{0, 0}, Case{8, 8}, Case{15, 15}, Case{16, 15}, Case{300, 15}}) {
        for (const auto request : {KORM_OpenChecksumFile, KORM_CloseChecksumFile}) {
            SCOPED_TRACE(item.length);
            engine_.Reset();
            const std::string name(item.length, 'n');
            request("missing/", name.c_str());
            uint8_t expected[16] = {};
            std::memset(expected, 'n', item.copied);
            EXPECT_EQ(std::memcmp(OnlyCall().bytes + KORM_PATH_SIZE, expected, sizeof expected), 0);
        }
    }
}

}  // namespace
}  // namespace korm::test
