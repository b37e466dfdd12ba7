// The demo engine module on its own: kinds, signatures, checksum files and
// the requests it does not serve.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "engine_module.h"
#include "test_files.h"

namespace korm::demo::test {
namespace {

// Sends requests to the demo engine in this process and checks three things against each other:
// the returned code, the report or block the engine fills in, and what is left on disk. The tests
// work in a folder of their own through the fixture's helpers, and expected values sit in tables
// that a loop walks. Two pieces of engine state run through them: the open signature library and
// the open checksum files. Checksum tests follow a fixed order of open, set up or scan, then
// close, because records reach the disk at the close. Signature tests open a library first and
// then scan or list names, since an open replaces what was loaded before.
constexpr char kSums[] = "SUMS.KRM";

class DemoEngine : public EngineTest {
protected:
    // Writes each file with its name as content and sets them all up in a
    // new checksum file.
    void SetUpNewFiles(std::initializer_list<const char*> names) {
        // The files have to be on disk before the setup below, as setting up a missing file fails.
        // For "a.com" the content is the five bytes of its name, which a test can write again
        // later to get an identical file.
        for (const char* name : names) WriteFile(At(name), name);
        // A failed ASSERT leaves this helper, not the test that called it: the test is marked as
        // failed but carries on with its next line.
        ASSERT_EQ(OpenSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_NEW});
        for (const char* name : names) ASSERT_EQ(SetUpFile(At(name)), uint32_t{KORMX_SETUP_DONE});
        // The close is what writes the file, so callers can read or reopen it as soon as the
        // helper returns.
        ASSERT_EQ(CloseSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_CLOSED});
    }
};

// Walks the engine's list from its first entry. FIRST_VIRUS fills the entry inside its block, and
// NEXT_VIRUS then takes an entry and overwrites it with the one that follows. A return of 0 means
// there is no entry, so an empty list gives an empty vector.
std::vector<std::string> VirusNames() {
    std::vector<std::string> names;
    // Zeroed so that search is 0, the position of the first entry.
    KORM_FirstVirusBlock block = {};
    if (Call(&block, KORM_REQ_FIRST_VIRUS) == 0) return names;
    KORM_VirusEntry entry = block.entry;
    do {
        // The name is copied into a string here because the next call overwrites the entry it
        // stands in. The entry is read through KORMX_VirusEntry, the demo engine's own layout for
        // the same bytes.
        names.emplace_back(reinterpret_cast<const KORMX_VirusEntry&>(entry).name);
    } while (Call(&entry, KORM_REQ_NEXT_VIRUS) != 0);
    return names;
}

// --- file kinds -----------------------------------------------------------

struct KindCase {
    const char* name;
    bool exists;  // false: no file, the name alone decides
    // A std::string, not a C string, so that content can hold zero bytes; such cases pass their
    // length, as "MZ\x90\0" with 4 does.
    std::string content;
    // Extra extensions that count as KORMX_KIND_SYSTEM, with or without "*." or "." in front and
    // parted by semicolons or commas.
    const char* kindText;
    uint32_t kind;
};

TEST_F(DemoEngine, FileKindByContentExtensionAndKindText) {
    // Known content outranks the name: "disguised.txt" starts with MZ and is a program. Content
    // that says nothing falls back to the name, so "plain.com" holding "hello" stays a COM file. A
    // start cut short does not count, neither the single "M" nor four of the eight document bytes.
    // A kind text has to match the whole extension: "LN;LNKX" holds one shorter and one longer
    // than LNK, and neither fits.
    const KindCase cases[] = {
        {"A.COM", false, "", "", KORMX_KIND_COM},
        {"prog.exe", false, "", "", KORMX_KIND_EXE},
        {"lib.Dll", false, "", "", KORMX_KIND_EXE},
        {"driver.sys", false, "", "", KORMX_KIND_SYSTEM},
        {"letter.doc", false, "", "", KORMX_KIND_DOCUMENT},
        {"macro.vbs", false, "", "", KORMX_KIND_SCRIPT},
        {"run.BAT", false, "", "", KORMX_KIND_SCRIPT},
        {"readme.txt", false, "", "", KORMX_KIND_OTHER},
        {"noextension", false, "", "", KORMX_KIND_OTHER},
        {"trailingdot.", false, "", "", KORMX_KIND_OTHER},
        {"a.verylongextension", false, "", "", KORMX_KIND_OTHER},
        {"disguised.txt", true, std::string("MZ\x90\0", 4), "", KORMX_KIND_EXE},
        {"old.dat", true, "ZM", "", KORMX_KIND_EXE},
        {"sheet.dat", true, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 rest", "", KORMX_KIND_DOCUMENT},
        {"short.dat", true, "\xD0\xCF\x11\xE0", "", KORMX_KIND_OTHER},
        {"tool", true, "#!/bin/sh\n", "", KORMX_KIND_SCRIPT},
        {"plain.com", true, "hello", "", KORMX_KIND_COM},
        {"M", true, "M", "", KORMX_KIND_OTHER},
        {"empty.txt", true, "", "", KORMX_KIND_OTHER},
        {"link.lnk", false, "", "PIF;LNK", KORMX_KIND_SYSTEM},
        {"link.lnk", false, "", "*.TXT, *.lnk", KORMX_KIND_SYSTEM},
        {"link.lnk", false, "", ".lnk", KORMX_KIND_SYSTEM},
        {"link.lnk", false, "", "LN;LNKX", KORMX_KIND_OTHER},
        {"link.lnk", false, "", "", KORMX_KIND_OTHER},
    };
    for (const KindCase& c : cases) {
        // Without a file the bare name is passed on, so there is nothing to open and the extension
        // decides.
        std::string path = c.name;
        if (c.exists) {
            path = At(c.name);
            WriteFile(path, c.content);
        }
        // The message names the kind text too, as several rows share the name "link.lnk".
        EXPECT_EQ(Kind(path, c.kindText), c.kind) << c.name << " with '" << c.kindText << "'";
    }
}

// A path with its folder is opened: ELF programs and libraries, kernel
// modules, "#!" scripts and files that anyone may run are programs or
// scripts whatever their name; a bare name is still judged by name alone.
TEST_F(DemoEngine, FileKindOfLinuxPrograms) {
    // In an ELF file the two-byte type field starts at offset 16, so the 17 bytes of "cut" end in
    // its middle and the file is not taken for a program. Types 2 and 3 count as programs even
    // without an execute bit, type 1 as a kernel module and type 4, a core dump, as nothing
    // special.
    const struct {
        const char* name;
        std::string content;
        // One execute bit is enough, whoever it is for: 0610 has it for the group alone and 0601
        // for others alone. It turns "notes.txt" into a script, while the same text under "data"
        // with 0644 stays OTHER.
        mode_t mode;
        uint32_t kind;
    } cases[] = {
        {"ls", ElfHead(2), 0755, KORMX_KIND_EXE},
        {"pie", ElfHead(3), 0755, KORMX_KIND_EXE},
        {"libc.so.6", ElfHead(3), 0644, KORMX_KIND_EXE},
        {"libz.so", ElfHead(3, true), 0644, KORMX_KIND_EXE},
        {"sparc", ElfHead(2, true), 0644, KORMX_KIND_EXE},
        {"ext4.ko", ElfHead(1), 0644, KORMX_KIND_SYSTEM},
        {"core", ElfHead(4), 0600, KORMX_KIND_OTHER},
        {"cut", ElfHead(2).substr(0, 17), 0644, KORMX_KIND_OTHER},
        {"configure", "#!/bin/sh\n", 0644, KORMX_KIND_SCRIPT},
        {"run", "echo hello\n", 0755, KORMX_KIND_SCRIPT},
        {"group-only", "echo hello\n", 0610, KORMX_KIND_SCRIPT},
        {"others-only", "echo hello\n", 0601, KORMX_KIND_SCRIPT},
        {"notes.txt", "text\n", 0755, KORMX_KIND_SCRIPT},
        {"letter.doc", "text\n", 0755, KORMX_KIND_DOCUMENT},  // the name speaks first
        {"data", "text\n", 0644, KORMX_KIND_OTHER},
    };
    for (const auto& c : cases) {
        WriteFileWithMode(At(c.name), c.content, c.mode);
        EXPECT_EQ(Kind(At(c.name)), c.kind) << c.name;
    }
    // Both names were written above and judged as programs by their full path. Passed bare, "ls"
    // has no extension and that of "libc.so.6" is "6", so neither name says anything.
    EXPECT_EQ(Kind("ls"), uint32_t{KORMX_KIND_OTHER});
    EXPECT_EQ(Kind("libc.so.6"), uint32_t{KORMX_KIND_OTHER});
}

// The extension is looked for after the last slash. In "dir.exe/readme" the dot belongs to the
// folder, so the file has no extension at all.
TEST_F(DemoEngine, FileKindTakesTheExtensionOfTheLastPartOnly) {
    EXPECT_EQ(Kind("dir.exe/readme"), uint32_t{KORMX_KIND_OTHER});
    EXPECT_EQ(Kind("dir.txt/tool.com"), uint32_t{KORMX_KIND_COM});
}

TEST_F(DemoEngine, FileKindWithFieldsWithoutTerminator) {
    // A kind text of 260 bytes reaches the engine without its terminator.
    EXPECT_EQ(Kind("a.lnk", std::string(300, 'K')), uint32_t{KORMX_KIND_OTHER});
    // The text is 256 separators and "LNK;", 260 bytes in all, so LNK stands at bytes 256 to 258.
    // It is still found, which shows that empty items are skipped and that the field is read to
    // its very end.
    EXPECT_EQ(Kind("a.lnk", std::string(256, ';') + "LNK;"), uint32_t{KORMX_KIND_SYSTEM});
    KORM_FileKindBlock block;
    // Neither the path nor the kind text has a terminator now, so the engine must stop at the size
    // of each field. A run of 'A' has no dot and therefore no extension.
    std::memset(&block, 'A', sizeof block);
    EXPECT_EQ(Call(&block, KORM_REQ_FILE_KIND), uint32_t{KORMX_KIND_OTHER});
}

// --- signatures -----------------------------------------------------------

TEST_F(DemoEngine, EicarIsFoundAnywhereAndNamed) {
    struct Case {
        std::string content;
        uint32_t offset;
    };
    // The offset is that of the first byte of the signature, counted from the start of the file.
    // In the case across two reads it starts at 65506, so 30 of its 68 bytes end the first 65536
    // and the other 38 begin the next read: a match has to carry over.
    const Case cases[] = {
        {Eicar(), 0},
        {Eicar() + "\r\n", 0},
        {std::string(1000, 'x') + Eicar(), 1000},
        // Across two reads of the engine.
        {std::string(65536 - 30, 'y') + Eicar() + std::string(100, 'z'), 65536 - 30},
        {std::string(200000, '\0') + Eicar(), 200000},
    };
    for (const Case& c : cases) {
        // The same path is written anew for each case, so a result kept from an earlier scan of it
        // would show up as a wrong offset.
        WriteFile(At("eicar.com"), c.content);
        KORMX_ScanReport report;
        EXPECT_EQ(Scan(At("eicar.com"), report), uint32_t{KORMX_SCAN_INFECTED}) << c.offset;
        EXPECT_STREQ(report.virusName, "EICAR-Test-File");
        EXPECT_EQ(report.hitOffset, c.offset);
    }
}

TEST_F(DemoEngine, CleanFilesAndUnreadablePaths) {
    // One byte short of the 68 of the whole signature, so an almost complete match must still be
    // clean.
    const std::string cut = Eicar().substr(0, 67);
    const std::string cases[] = {"", "hello", cut, std::string(70000, 'a')};
    for (const std::string& content : cases) {
        WriteFile(At("file.com"), content);
        KORMX_ScanReport report;
        EXPECT_EQ(Scan(At("file.com"), report), uint32_t{KORMX_SCAN_CLEAN}) << content.size();
        // The whole report is written: nothing of what was there before stays.
        const KORMX_ScanReport zero = {};
        // With no checksum file open a clean report is zero throughout, hash and checksum state
        // included. The report starts out uninitialised, so a field the engine left unset could
        // show up here.
        EXPECT_EQ(std::memcmp(&report, &zero, sizeof report), 0);
    }
    EXPECT_EQ(Scan(At("missing.com")), uint32_t{KORMX_SCAN_UNREADABLE});
    // A folder opens but cannot be read as a file, and it gets the same answer as a missing one.
    EXPECT_EQ(Scan(tree.root().string()), uint32_t{KORMX_SCAN_UNREADABLE});
    KORM_ScanFileBlock block;
    // The path fills its field without a terminator. The engine has to refuse it rather than read
    // on past the field.
    std::memset(&block, 'A', sizeof block);
    EXPECT_EQ(Call(&block, KORM_REQ_SCAN_FILE), uint32_t{KORMX_SCAN_UNREADABLE});
}

TEST_F(DemoEngine, ANamedPipeIsNoFileToRead) {
    // Opening it for reading would wait for a writer that never comes.
    ASSERT_EQ(::mkfifo(At("pipe.com").c_str(), 0600), 0);
    // If the engine did open the pipe and wait, this test would hang here instead of failing.
    EXPECT_EQ(Scan(At("pipe.com")), uint32_t{KORMX_SCAN_UNREADABLE});
    // Without an open checksum file the setup below would fail with KORMX_REASON_NOT_OPEN and say
    // nothing about the pipe.
    ASSERT_EQ(OpenSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_NEW});
    KORMX_SetupReport report;
    EXPECT_EQ(SetUpFile(At("pipe.com"), report), uint32_t{KORMX_SETUP_FAILED});
    EXPECT_EQ(report.reason, KORMX_REASON_UNREADABLE);
    EXPECT_EQ(CloseSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_CLOSED});
    ASSERT_EQ(::mkfifo(At("sigs.txt").c_str(), 0600), 0);
    EXPECT_EQ(OpenLib(At("sigs.txt")), uint32_t{KORMX_OPEN_UNREADABLE});
    // An empty path names no signature file and is a valid open that leaves the built-in
    // signatures.
    EXPECT_EQ(OpenLib(""), uint32_t{KORMX_OPEN_DONE});
}

TEST_F(DemoEngine, SignatureFileAddsSignaturesAfterTheBuiltInOnes) {
    WriteFile(At("sigs.txt"),
              "# demo signatures\n"
              "\n"
              "Demo.Alpha=DEADBEEF01\n"
              "Demo Beta=0a0B0c0D\r\n");
    // The file mixes what the reader has to accept: a comment, an empty line, hex digits in both
    // cases, a blank inside a name, and lines ending in LF or CR LF.
    EXPECT_EQ(OpenLib(At("sigs.txt")), uint32_t{KORMX_OPEN_DONE});
    EXPECT_EQ(VirusNames(), (std::vector<std::string>{"EICAR-Test-File", "Demo.Alpha", "Demo Beta"}));
    EXPECT_EQ(Info().fileSignatures, 2);

    // Six bytes come before the signature, hence the hit at offset 6. The length of 15 takes in
    // the literal's own closing zero byte.
    WriteFile(At("sample.exe"), std::string("MZ....\xDE\xAD\xBE\xEF\x01...", 15));
    KORMX_ScanReport report;
    EXPECT_EQ(Scan(At("sample.exe"), report), uint32_t{KORMX_SCAN_INFECTED});
    EXPECT_STREQ(report.virusName, "Demo.Alpha");
    EXPECT_EQ(report.hitOffset, 6u);
    // Four of the five bytes of Demo.Alpha: a match that the end of the file cuts off is no match.
    WriteFile(At("sample.exe"), std::string("\xDE\xAD\xBE\xEF", 4));
    EXPECT_EQ(Scan(At("sample.exe")), uint32_t{KORMX_SCAN_CLEAN});

    // Closing the library forgets the file's signatures.
    EXPECT_EQ(Call(nullptr, KORM_REQ_CLOSE), 1u);
    EXPECT_EQ(VirusNames(), std::vector<std::string>{"EICAR-Test-File"});
}

// All signatures are matched in one pass: the hit is the one that starts
// first, and of two that start at the same byte the one first in the list.
TEST_F(DemoEngine, TheEarliestSignatureWinsWhereSignaturesOverlap) {
    WriteFile(At("sigs.txt"),
              "Long=0102030405060708\n"   // starts at 1, ends last
              "Short=05060708\n"
              "Prefix=01020304\n"          // the same start as Long, later in the list
              "Inner=02030405\n"
              "Twice=AAAAAAAA\n"
              "Twin=AAAAAAAA\n");
    ASSERT_EQ(OpenLib(At("sigs.txt")), uint32_t{KORMX_OPEN_DONE});
    struct Case {
        std::string content;
        const char* name;  // null: clean
        uint32_t offset;
    };
    const std::string head(70000, 'h');  // past the first read of the engine
    // In the first case Prefix is complete at byte 4 and Inner at byte 5, but Long, which starts
    // at 1 and ends at 8, must win. So the matcher cannot report the first signature it completes
    // while one that started earlier, or at the same byte but higher in the list, may still
    // finish. The second case stops one byte before the end of Long, and Prefix is reported after
    // all.
    const Case cases[] = {
        {"\x09\x01\x02\x03\x04\x05\x06\x07\x08", "Long", 1},
        {"\x01\x02\x03\x04\x05\x06\x07", "Prefix", 0},
        {"\x02\x03\x04\x05\x06\x07\x08", "Inner", 0},
        {"xx\x05\x06\x07\x08\x01\x02\x03\x04", "Short", 2},
        {"\xAA\xAA\xAA\xAA\xAA", "Twice", 0},
        {head.substr(0, 65534) + "\x01\x02\x03\x04\x05\x06\x07\x08", "Long", 65534},
        {head + "\x05\x06\x07", nullptr, 0},
        {std::string(5000, '\x01'), nullptr, 0},
    };
    for (const Case& c : cases) {
        WriteFile(At("f.exe"), c.content);
        KORMX_ScanReport report;
        const uint32_t result = Scan(At("f.exe"), report);
        if (c.name == nullptr) {
            EXPECT_EQ(result, uint32_t{KORMX_SCAN_CLEAN}) << c.content.size();
            // A clean scan has no name or offset to compare, and a null name must not reach
            // EXPECT_STREQ.
            continue;
        }
        EXPECT_EQ(result, uint32_t{KORMX_SCAN_INFECTED}) << c.name;
        EXPECT_STREQ(report.virusName, c.name);
        EXPECT_EQ(report.hitOffset, c.offset) << c.name;
    }
}

// The matcher's worst case, for its result (its speed is a benchmark's):
// 255 signatures that share 127 leading zero bytes.
TEST_F(DemoEngine, SignaturesThatStartAlikeAreAllFound) {
    std::string signatures;
    // Counting starts at 1 because a last byte of 0 would make a signature of 128 zero bytes,
    // which the file of zeros at the end of this test would match.
    for (int i = 1; i <= 255; ++i) {
        // Two hex digits and the terminator.
        char last[3];
        std::snprintf(last, sizeof last, "%02x", i);
        // 254 zero digits are 127 bytes, and the last byte makes 128, the longest signature the
        // engine accepts. With 255 lines the file is also as full as it may be.
        signatures += "Zeros." + std::to_string(i) + "=" + std::string(254, '0') + last + "\n";
    }
    WriteFile(At("sigs.txt"), signatures);
    ASSERT_EQ(OpenLib(At("sigs.txt")), uint32_t{KORMX_OPEN_DONE});
    // 128 and 255 have their top bit set and are negative where char is signed, so a matcher that
    // used a plain char as an index would go wrong on them.
    for (const int last : {1, 128, 255}) {
        WriteFile(At("f.exe"), std::string(300000, '\0') + static_cast<char>(last));
        KORMX_ScanReport report;
        EXPECT_EQ(Scan(At("f.exe"), report), uint32_t{KORMX_SCAN_INFECTED}) << last;
        EXPECT_EQ(std::string(report.virusName), "Zeros." + std::to_string(last));
        // Just the last 127 zeros belong to the hit: it starts at 300000 - 127 = 299873, although
        // a possible match begins at nearly every byte before it.
        EXPECT_EQ(report.hitOffset, 300000u - 127u);
    }
    WriteFile(At("f.exe"), std::string(300000, '\0'));
    EXPECT_EQ(Scan(At("f.exe")), uint32_t{KORMX_SCAN_CLEAN});
}

TEST_F(DemoEngine, DamagedSignatureFilesAddNothing) {
    std::string tooMany;
    for (int i = 0; i < 256; ++i) tooMany += "S" + std::to_string(i) + "=01020304\n";
    struct Case {
        std::string content;
        uint16_t line;  // where it goes wrong, and how
        uint8_t error;
    };
    // The kind of error shows the order of the checks. "DEADBEE" has seven digits and fails on its
    // length. "DEAD BEEF0" has ten characters, an even number, so it passes the length check and
    // fails on the blank as a digit. 258 digits are 129 bytes, one too many.
    const Case cases[] = {
        {"Demo=DEADBEEF", 1, KORMX_SIGNATURES_BAD_LINE},  // cut short before its LF
        {"# one\nDemo=DEADBEE\n", 2, KORMX_SIGNATURES_BAD_LENGTH},  // odd number of digits
        {"Demo=DEADBEEG\n", 1, KORMX_SIGNATURES_BAD_HEX},
        {"Demo=DEADBE\n", 1, KORMX_SIGNATURES_BAD_LENGTH},  // shorter than 4 bytes
        {"Demo=" + std::string(258, 'A') + "\n", 1, KORMX_SIGNATURES_BAD_LENGTH},  // longer than 128 bytes
        {"Demo DEADBEEF\n", 1, KORMX_SIGNATURES_NO_EQUALS},
        {"=DEADBEEF\n", 1, KORMX_SIGNATURES_BAD_NAME},  // no name
        {std::string(64, 'N') + "=DEADBEEF\n", 1, KORMX_SIGNATURES_BAD_NAME},  // name too long
        {std::string("De\0mo=DEADBEEF\n", 15), 1, KORMX_SIGNATURES_BAD_LINE},  // NUL byte
        {"Demo\x01=DEADBEEF\n", 1, KORMX_SIGNATURES_BAD_NAME},  // control character in the name
        {"Demo=DEAD BEEF0\n", 1, KORMX_SIGNATURES_BAD_HEX},  // a blank
        {"Good=01020304\n\n" + std::string(5000, 'x') + "\n", 3, KORMX_SIGNATURES_BAD_LINE},
        {tooMany, 256, KORMX_SIGNATURES_TOO_MANY},
    };
    WriteFile(At("good.txt"), "Good=01020304\n");
    for (const Case& c : cases) {
        // A sound file is loaded first so that there is a signature to lose: after the damaged
        // open even Good is gone and the built-in one alone is left. The open also clears the
        // error of the case before.
        ASSERT_EQ(OpenLib(At("good.txt")), uint32_t{KORMX_OPEN_DONE});
        EXPECT_EQ(Info().signatureErrorLine, 0);
        WriteFile(At("sigs.txt"), c.content);
        // Some contents run to thousands of bytes, so the message shows the first 40.
        EXPECT_EQ(OpenLib(At("sigs.txt")), uint32_t{KORMX_OPEN_DAMAGED}) << c.content.substr(0, 40);
        EXPECT_EQ(VirusNames(), std::vector<std::string>{"EICAR-Test-File"});
        EXPECT_EQ(Info().signatureErrorLine, c.line) << c.content.substr(0, 40);
        EXPECT_EQ(Info().signatureError, c.error) << c.content.substr(0, 40);
    }
    // A later open that fails for another reason names no line of the damaged file.
    const struct {
        std::string path;
        uint32_t result;
    } others[] = {
        {At("missing.txt"), KORMX_OPEN_UNREADABLE},
        // A folder is a ClamAV database folder: this one holds no database.
        {tree.root().string(), KORMX_OPEN_NO_DATABASE},
    };
    for (const auto& other : others) {
        // Loaded afresh for each row so that there is an error for the next open to clear;
        // sigs.txt still holds the last damaged case.
        ASSERT_EQ(OpenLib(At("sigs.txt")), uint32_t{KORMX_OPEN_DAMAGED});
        EXPECT_EQ(OpenLib(other.path), other.result) << other.path;
        EXPECT_EQ(Info().signatureErrorLine, 0) << other.path;
        EXPECT_EQ(Info().signatureError, KORMX_SIGNATURES_OK) << other.path;
    }
    WriteFile(At("empty.txt"), "");
    // A file without a single line is sound and adds no signatures.
    EXPECT_EQ(OpenLib(At("empty.txt")), uint32_t{KORMX_OPEN_DONE});
    // 255 signatures fill the list beside the built-in one.
    WriteFile(At("full.txt"), tooMany.substr(0, tooMany.rfind("S255=")));
    EXPECT_EQ(OpenLib(At("full.txt")), uint32_t{KORMX_OPEN_DONE});
    // The cut at "S255=" leaves S0 to S254, which are 255 signatures, and the built-in one makes
    // 256.
    EXPECT_EQ(VirusNames().size(), 256u);
}

// An open or close of the library while scans run on other threads (which
// the interface forbids) waits for the reads under way, and no scan starts
// meanwhile: no scan meets signatures half built, and none loses its find.
TEST_F(DemoEngine, OpenAndCloseWhileScansRunLoseNoDetection) {
    // 256 KiB in front of the signature keep a scan reading through several blocks, which gives a
    // change of the library time to fall into the middle of it. The signature is a built-in one,
    // so it must be found whichever library is open.
    WriteFile(At("eicar.com"), std::string(256 * 1024, 'x') + Eicar());
    WriteFile(At("sigs.txt"), "Korm.Extra=4b4f524d2d6578747261\n");
    constexpr int kScanners = 4, kScans = 150;
    // Counts the scanners still at work. When it reaches 0, the thread that changes the library
    // ends.
    std::atomic<int> scanning{kScanners};
    std::atomic<int> missed{0};
    std::atomic<int> scanned{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kScanners; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kScans; ++i) {
                // Misses are counted here and judged once after the join, so a broken lock gives
                // one failure instead of hundreds.
                if (Scan(At("eicar.com")) != KORMX_SCAN_INFECTED) ++missed;
                // Raised after a miss as well, because the changing thread waits for this number
                // to move.
                ++scanned;
            }
            --scanning;
        });
    }
    int changes = 0;
    threads.emplace_back([&] {
        for (; scanning != 0; ++changes) {
            const int before = scanned;
            // The changes go round in three steps: close, open without a file, open with sigs.txt.
            // That way the set of signatures both shrinks and grows under the scans.
            if (changes % 3 == 0) Call(nullptr, KORM_REQ_CLOSE);
            else OpenLib(changes % 3 == 1 ? "" : At("sigs.txt"));
            // A scheduler that runs one thread at a time (valgrind) would
            // otherwise hand the lock back to this loop for ever.
            while (scanned == before && scanning != 0) std::this_thread::yield();
        }
    });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(missed, 0);
    // Without at least one change the missing misses would prove nothing.
    EXPECT_GT(changes, 0);
    // The last change may have been a close or an open with sigs.txt, so the library is put back
    // to its built-in state.
    EXPECT_EQ(OpenLib(""), uint32_t{KORMX_OPEN_DONE});
}

TEST_F(DemoEngine, VirusListEntriesAndItsEnd) {
    WriteFile(At("sigs.txt"), "Demo.Alpha=DEADBEEF01\n");
    ASSERT_EQ(OpenLib(At("sigs.txt")), uint32_t{KORMX_OPEN_DONE});
    KORM_FirstVirusBlock block = {};
    block.search = 1;  // the position to start at
    ASSERT_EQ(Call(&block, KORM_REQ_FIRST_VIRUS), 1u);
    // A reference into the block, not a copy, so it shows what the NEXT_VIRUS call below writes
    // there.
    auto& entry = reinterpret_cast<KORMX_VirusEntry&>(block.entry);
    EXPECT_STREQ(entry.name, "Demo.Alpha");
    // Positions count from 0, where the built-in signature stands.
    EXPECT_EQ(entry.index, 1);
    // In bytes: the ten hex digits of DEADBEEF01 make 5.
    EXPECT_EQ(entry.length, 5);
    EXPECT_EQ(entry.fromFile, 1);
    // At the end the entry is zeroed.
    EXPECT_EQ(Call(&block.entry, KORM_REQ_NEXT_VIRUS), 0u);
    const KORMX_VirusEntry zero = {};
    EXPECT_EQ(std::memcmp(&entry, &zero, sizeof entry), 0);

    // The list has two entries, at 0 and 1, so 2 is the first position past its end.
    block.search = 2;
    EXPECT_EQ(Call(&block, KORM_REQ_FIRST_VIRUS), 0u);
    // The next position after 0xFFFF would wrap to 0 in 16 bits. The list has to end here and not
    // start over.
    entry.index = 0xFFFF;
    EXPECT_EQ(Call(&block.entry, KORM_REQ_NEXT_VIRUS), 0u);
}

// --- checksum files ---------------------------------------------------------

TEST_F(DemoEngine, ChecksumRoundTripChangedAndNoRecord) {
    WriteFile(At("a.com"), "first program");
    WriteFile(At("b.exe"), "MZ second program");
    ASSERT_EQ(OpenSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_NEW});
    KORMX_SetupReport setup;
    EXPECT_EQ(SetUpFile(At("a.com"), setup), uint32_t{KORMX_SETUP_DONE});
    EXPECT_EQ(setup.reason, KORMX_REASON_NONE);
    // Kept apart from the first report, because its hash is compared with that of a later scan.
    KORMX_SetupReport setupB;
    EXPECT_EQ(SetUpFile(At("b.exe"), setupB), uint32_t{KORMX_SETUP_DONE});
    ASSERT_EQ(CloseSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_CLOSED});

    const std::string written = ReadFile(At(kSums));
    EXPECT_EQ(written.rfind("KORMW32X checksums 1\n", 0), 0u) << written;
    // 13 is the length of "first program" in bytes. A record has its hash in front of this part
    // and the file's name, without the folder, at its end.
    EXPECT_NE(written.find(" 13 23073 24576 a.com\n"), std::string::npos) << written;
    // The last line counts the records, which is how a file that lost some of them is noticed.
    EXPECT_EQ(written.substr(written.size() - 6), "end 2\n");
    EXPECT_FALSE(fs::exists(At(std::string(kSums) + ".tmp")));

    WriteFile(At("a.com"), "first program, changed");
    WriteFile(At("c.com"), "a new program");
    // The directory without its separator is the same directory.
    ASSERT_EQ(OpenSums(tree.root().string(), kSums), uint32_t{KORMX_CHECKSUMS_LOADED});
    KORMX_ScanReport report;
    EXPECT_EQ(Scan(At("b.exe"), report), uint32_t{KORMX_SCAN_CLEAN});
    EXPECT_EQ(report.checksumState, KORMX_CHECK_MATCH);
    // The setup report carries just the first bytes of the hash, so the comparison covers that
    // many.
    EXPECT_EQ(std::memcmp(report.sha256, setupB.sha256Head, sizeof setupB.sha256Head), 0);
    EXPECT_EQ(Scan(At("a.com"), report), uint32_t{KORMX_SCAN_CHANGED});
    EXPECT_EQ(report.checksumState, KORMX_CHECK_CHANGED);
    EXPECT_EQ(Scan(At("c.com"), report), uint32_t{KORMX_SCAN_NO_RECORD});
    EXPECT_EQ(report.checksumState, KORMX_CHECK_NO_RECORD);
    // The checksum file cannot hold a record of its own hash. It is recognised and passed as clean
    // instead of being reported as having no record.
    EXPECT_EQ(Scan(At(kSums), report), uint32_t{KORMX_SCAN_CLEAN});
    EXPECT_EQ(report.checksumState, KORMX_CHECK_SELF);
    // A signature outranks the checksum record.
    WriteFile(At("b.exe"), Eicar());
    // By now b.exe also differs from its record, so both findings apply and the signature is the
    // one returned.
    EXPECT_EQ(Scan(At("b.exe")), uint32_t{KORMX_SCAN_INFECTED});
    EXPECT_EQ(CloseSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_CLOSED});
    // A scan writes nothing.
    EXPECT_EQ(ReadFile(At(kSums)), written);
    // Without an open checksum file nothing is compared.
    EXPECT_EQ(Scan(At("a.com"), report), uint32_t{KORMX_SCAN_CLEAN});
    EXPECT_EQ(report.checksumState, KORMX_CHECK_NONE);
}

// A setup keeps the records of files it did not set up while they are
// there, and drops those of files that are gone when it writes.
TEST_F(DemoEngine, SetupKeepsTheRecordsOfFilesItDidNotTouchWhileTheyAreThere) {
    SetUpNewFiles({"a.com", "b.com", "c.com"});

    WriteFile(At("a.com"), "one, changed");
    fs::remove(At("b.com"));
    ASSERT_EQ(OpenSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_LOADED});
    // The new setup replaces the record of a.com with one for its changed content, which is why
    // its scan below is clean.
    ASSERT_EQ(SetUpFile(At("a.com")), uint32_t{KORMX_SETUP_DONE});
    ASSERT_EQ(CloseSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_CLOSED});
    EXPECT_FALSE(fs::exists(At(std::string(kSums) + ".tmp")));

    // With the old content back, a record that had been kept would match and the scan would say
    // clean. NO_RECORD therefore proves that the record was dropped and not merely out of date.
    WriteFile(At("b.com"), "b.com");  // as it was set up
    ASSERT_EQ(OpenSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_LOADED});
    EXPECT_EQ(Scan(At("a.com")), uint32_t{KORMX_SCAN_CLEAN});
    EXPECT_EQ(Scan(At("b.com")), uint32_t{KORMX_SCAN_NO_RECORD});
    EXPECT_EQ(Scan(At("c.com")), uint32_t{KORMX_SCAN_CLEAN});
    EXPECT_EQ(CloseSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_CLOSED});
    // The records of a.com and c.com are left.
    EXPECT_NE(ReadFile(At(kSums)).find("end 2\n"), std::string::npos);
}

TEST_F(DemoEngine, SetupFailuresAndTheirReasons) {
    WriteFile(At("a.com"), "one");
    KORMX_SetupReport report;
    // The file is there and readable, so the missing open is the one thing that can fail.
    EXPECT_EQ(SetUpFile(At("a.com"), report), uint32_t{KORMX_SETUP_FAILED});
    EXPECT_EQ(report.reason, KORMX_REASON_NOT_OPEN);

    ASSERT_EQ(OpenSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_NEW});
    EXPECT_EQ(SetUpFile(At("missing.com"), report), uint32_t{KORMX_SETUP_FAILED});
    EXPECT_EQ(report.reason, KORMX_REASON_UNREADABLE);
    // A setup of every kind meets the checksum file itself: not recorded, not failed.
    EXPECT_EQ(SetUpFile(At(kSums), report), uint32_t{KORMX_SETUP_SELF});
    EXPECT_EQ(report.reason, KORMX_REASON_SELF);
    // Records are lines of text with the name at their end, so a name with a line feed in it would
    // split its record in two.
    WriteFile(At("odd\nname.com"), "x");
    EXPECT_EQ(SetUpFile(At("odd\nname.com"), report), uint32_t{KORMX_SETUP_FAILED});
    EXPECT_EQ(report.reason, KORMX_REASON_BAD_NAME);
    // Nothing was set up: the close writes no file.
    EXPECT_EQ(CloseSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_CLOSED});
    EXPECT_FALSE(fs::exists(At(kSums)));
}

TEST_F(DemoEngine, WhatStandsAtAnOldTemporaryNameDoesNotStopTheWrite) {
    SetUpNewFiles({"a.com"});
    // Kept to show below that the close really replaced the file and did not just report success.
    const std::string before = ReadFile(At(kSums));

    // Temporary files have names of their own each time.
    fs::create_directory(At(std::string(kSums) + ".tmp"));
    WriteFile(At("a.com"), "one, changed");
    ASSERT_EQ(OpenSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_LOADED});
    ASSERT_EQ(SetUpFile(At("a.com")), uint32_t{KORMX_SETUP_DONE});
    EXPECT_EQ(CloseSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_CLOSED});
    EXPECT_NE(ReadFile(At(kSums)), before);
    // The directory in the way is neither removed nor replaced.
    EXPECT_TRUE(fs::is_directory(At(std::string(kSums) + ".tmp")));
}

TEST_F(DemoEngine, DamagedChecksumFilesAreReportedAndLeftAlone) {
    // A SHA-256 hash is 32 bytes, so 64 hex digits. The cases with 63 digits, or with a "g" as the
    // last one, break this rule.
    const std::string hash(64, 'a');
    const std::string record = hash + " 3 1 2 a.com\n";
    const std::string header = "KORMW32X checksums 1\n";
    // The cases damage one rule at a time: the header and its version, the closing line with the
    // right count and its line feed, nothing after that line, the digits of the hash, the range of
    // the numbers, and a name that is there, not too long and without a zero byte. The number of
    // 23 digits has to be refused, not wrapped round to a smaller one.
    const std::string cases[] = {
        "garbage\n",
        "",
        header,
        header + record,
        header + record + "end 2\n",
        header + record + "end 1\nextra\n",
        header + record + "end 1",
        header + std::string(63, 'a') + " 3 1 2 a.com\nend 1\n",
        header + std::string(63, 'a') + "g 3 1 2 a.com\nend 1\n",
        header + hash + " 3 65536 2 a.com\nend 1\n",
        header + hash + " -3 1 2 a.com\nend 1\n",
        header + hash + " 3 1 2 \nend 1\n",
        header + hash + " 3 1 2\nend 1\n",
        header + hash + " 3 1 2 " + std::string(300, 'n') + "\nend 1\n",
        header + hash + " 99999999999999999999999 1 2 a.com\nend 1\n",
        header + hash + std::string(" 3 1 2 a\0.com\nend 1\n", 20),
        "KORMW32X checksums 2\nend 0\n",
    };
    WriteFile(At("a.com"), "one");
    for (const std::string& content : cases) {
        WriteFile(At(kSums), content);
        EXPECT_EQ(OpenSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_DAMAGED}) << content;
        KORMX_ScanReport scan;
        // A damaged file gets a result of its own, so that a file is not taken for clean or for
        // merely unrecorded when its record could not be read.
        EXPECT_EQ(Scan(At("a.com"), scan), uint32_t{KORMX_SCAN_CHECKSUMS_DAMAGED});
        EXPECT_EQ(scan.checksumState, KORMX_CHECK_DAMAGED);
        KORMX_SetupReport setup;
        EXPECT_EQ(SetUpFile(At("a.com"), setup), uint32_t{KORMX_SETUP_FAILED});
        EXPECT_EQ(setup.reason, KORMX_REASON_DAMAGED);
        // The open reported damage but still counts as an open, so it has to be paired with a
        // close.
        EXPECT_EQ(CloseSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_CLOSED});
        // Neither the failed setup nor the close may write over the damaged content.
        EXPECT_EQ(ReadFile(At(kSums)), content);
    }
    // The smallest sound file: no records.
    WriteFile(At(kSums), header + "end 0\n");
    EXPECT_EQ(OpenSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_LOADED});
    EXPECT_EQ(CloseSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_CLOSED});
}

TEST_F(DemoEngine, AChecksumFileCutShortAnywhereIsDamaged) {
    SetUpNewFiles({"a.com", "b.com"});
    const std::string whole = ReadFile(At(kSums));
    // The loop stops before the full length, as the whole file is sound. Its last round lacks
    // nothing but the final line feed, and a cut between two lines shows by the missing "end"
    // line.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        WriteFile(At(kSums), whole.substr(0, length));
        EXPECT_EQ(OpenSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_DAMAGED}) << length;
        // Ends the open of this round, so that the next one reads the file again from disk.
        EXPECT_EQ(CloseSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_CLOSED});
    }
}

TEST_F(DemoEngine, ChecksumFileSlotsAreBounded) {
    std::vector<std::string> dirs;
    constexpr int kSlots = 64;
    // Makes 65 directories, one more than there are slots, for the open that must be refused.
    for (int i = 0; i <= kSlots; ++i) {
        dirs.push_back(Dir() + "d" + std::to_string(i) + "/");
        fs::create_directory(dirs.back());
    }
    for (int i = 0; i < kSlots; ++i) EXPECT_EQ(OpenSums(dirs[i], kSums), uint32_t{KORMX_CHECKSUMS_NEW});
    EXPECT_EQ(OpenSums(dirs[kSlots], kSums), uint32_t{KORMX_CHECKSUMS_REFUSED});
    EXPECT_EQ(Info().openChecksumFiles, kSlots);
    for (int i = 0; i < kSlots; ++i) EXPECT_EQ(CloseSums(dirs[i], kSums), uint32_t{KORMX_CHECKSUMS_CLOSED});
    // A refused open takes no slot, so there is nothing to close.
    EXPECT_EQ(CloseSums(dirs[kSlots], kSums), uint32_t{KORMX_CHECKSUMS_NOT_OPEN});
    // The slots are free again at this point, so it is the name that is refused here: an empty
    // one, and below one with a slash that would lead into another folder.
    EXPECT_EQ(OpenSums(Dir(), ""), uint32_t{KORMX_CHECKSUMS_REFUSED});
    EXPECT_EQ(OpenSums(Dir(), "a/b"), uint32_t{KORMX_CHECKSUMS_REFUSED});
    KORM_ChecksumFileBlock block;
    std::memset(&block, 'A', sizeof block);
    EXPECT_EQ(Call(&block, KORM_REQ_OPEN_CHECKSUMS), uint32_t{KORMX_CHECKSUMS_REFUSED});
}

TEST_F(DemoEngine, AChecksumFileOpenedTwiceIsWrittenAtItsLastClose) {
    WriteFile(At("a.com"), "one");
    ASSERT_EQ(OpenSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_NEW});
    // There is still no file on disk, so the second open also reports a new one. Both opens share
    // the same records and each needs its own close.
    ASSERT_EQ(OpenSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_NEW});
    ASSERT_EQ(SetUpFile(At("a.com")), uint32_t{KORMX_SETUP_DONE});
    EXPECT_EQ(CloseSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_CLOSED});
    // One open is left after the first close, so the record just set up is still held in memory.
    EXPECT_FALSE(fs::exists(At(kSums)));
    EXPECT_EQ(CloseSums(Dir(), kSums), uint32_t{KORMX_CHECKSUMS_CLOSED});
    EXPECT_TRUE(fs::exists(At(kSums)));
}

TEST_F(DemoEngine, BareNamesUseTheCurrentDirectory) {
    const fs::path before = fs::current_path();
    // The current directory belongs to the whole process, so it is put back at the end. The checks
    // in between use EXPECT, because a failed ASSERT would leave the test before that line.
    fs::current_path(tree.root());
    WriteFile("a.com", "one");
    EXPECT_EQ(OpenSums("", kSums), uint32_t{KORMX_CHECKSUMS_NEW});
    EXPECT_EQ(SetUpFile("a.com"), uint32_t{KORMX_SETUP_DONE});
    EXPECT_EQ(CloseSums("", kSums), uint32_t{KORMX_CHECKSUMS_CLOSED});
    EXPECT_TRUE(fs::exists(kSums));
    fs::current_path(before);
}

// --- the rest -------------------------------------------------------------

TEST_F(DemoEngine, RequestsNotServedZeroTheirOutputAreas) {
    KORM_BootBlock boot;
    // Filled with a value other than zero, so that areas the engine cleared can be told from those
    // it left alone.
    std::memset(&boot, 0xEE, sizeof boot);
    EXPECT_EQ(Call(&boot, KORM_REQ_SCAN_BOOT), uint32_t{KORMX_NOT_SUPPORTED});
    // The drive is input and must come through unchanged; just the areas for results are zeroed.
    EXPECT_EQ(boot.drive, 0xEE);
    const KORM_BootBlock zeroBoot = {};
    // One comparison covers both areas, which works because virus follows directly after boot in
    // the block.
    EXPECT_EQ(std::memcmp(&boot.boot, &zeroBoot.boot, sizeof boot.boot + sizeof boot.virus), 0);

    KORM_RamBlock ram;
    std::memset(&ram, 0xEE, sizeof ram);
    EXPECT_EQ(Call(&ram, KORM_REQ_SCAN_RAM), uint32_t{KORMX_NOT_SUPPORTED});
    EXPECT_EQ(ram.first, 0xEEEE);
    const KORM_RamBlock zeroRam = {};
    EXPECT_EQ(std::memcmp(&ram.virus, &zeroRam.virus, sizeof ram.virus), 0);

    uint32_t drive = 3;
    for (const uint32_t code : {KORM_REQ_DRIVE_TYPE, KORM_REQ_DRIVE_COMPRESSED, KORM_REQ_IMMUNIZE_BOOT}) {
        EXPECT_EQ(Call(&drive, code), uint32_t{KORMX_NOT_SUPPORTED}) << code;
        // These requests take a plain number, and it has to keep its value as there is no output
        // area to zero.
        EXPECT_EQ(drive, 3u);
    }
    KORM_CleanBlock clean = {};
    EXPECT_EQ(Call(&clean, KORM_REQ_CLEAN_OLE2), uint32_t{KORMX_NOT_SUPPORTED});
    uint8_t record[64] = {};
    EXPECT_EQ(Call(record, KORM_REQ_VALIDATE_RECORD), uint32_t{KORMX_NOT_SUPPORTED});
    EXPECT_EQ(Call(record, 7), uint32_t{KORMX_NOT_SUPPORTED});
    EXPECT_EQ(Call(record, 99), uint32_t{KORMX_NOT_SUPPORTED});
    // A request the engine does serve gets the same answer when it comes without a block.
    EXPECT_EQ(Call(nullptr, KORM_REQ_SCAN_FILE), uint32_t{KORMX_NOT_SUPPORTED});
    // The two EMU_SEG requests need no block and report success.
    EXPECT_EQ(Call(nullptr, KORM_REQ_USE_EMU_SEG), 1u);
    EXPECT_EQ(Call(nullptr, KORM_REQ_FORGET_EMU_SEG), 1u);
}

TEST_F(DemoEngine, EngineInfoCarriesTheMarker) {
    const KORMX_EngineInfo info = Info();
    EXPECT_STREQ(info.marker, KORMX_MARKER);
    EXPECT_EQ(info.version, 0x0100);
    // Just the built-in signature, as no signature file is open in this test.
    EXPECT_EQ(info.signatures, 1);
    EXPECT_EQ(info.fileSignatures, 0);
    // Calling Init on the engine that has just answered a request still reports success.
    EXPECT_EQ(EngineModule::Get().Init(), 1u);
}

}  // namespace
}  // namespace korm::demo::test
