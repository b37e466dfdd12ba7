// The Win32 engine module's clamd backend under Wine: the real KORMW32.DLL
// and KORMW32X.DLL beside this program, a Linux clamd of the run's own on
// 127.0.0.1 (with_clamd.sh starts and ends it), Winsock in between.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kormw32_reports.h"
#include "korm_library.h"
#include "settings_file.h"
#include "temp_tree.h"

namespace {

// The run's samples, as a Windows path on Wine's drive for the root.
std::string Samples(const std::string& relative) {
    // SetUp checks KORM_SAMPLES before a test body runs, so it is not null here. With
    // KORM_SAMPLES=/run/s, "files/eicar.com" becomes Z:\run\s\files\eicar.com.
    std::string path = std::string("Z:") + std::getenv("KORM_SAMPLES") + "/" + relative;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

std::string Address() { return std::string("127.0.0.1:") + std::getenv("KORM_CLAMD_PORT"); }

// Clearing the field and copying at most N - 1 bytes leaves a closing NUL. Longer text is cut
// without a word: a field of 4 given "abcdef" holds "abc".
template <std::size_t N>
void SetText(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

class ClamdUnderWine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("KORM_SAMPLES"), nullptr) << "run through with_clamd.sh";
        ASSERT_NE(library_.module(), nullptr);
        // A failed ASSERT inside Bind returns from Bind alone, so the later binds still run;
        // googletest then skips the test body because SetUp had a fatal failure.
        Bind(openLib_, "KORM_OpenLib");
        Bind(closeLib_, "KORM_CloseLib");
        Bind(getInfo_, "KORM_GetInfo");
        Bind(scanBoot_, "KORM_ScanBootSector");
        Bind(scanRam_, "KORM_ScanRAM");
    }
    void TearDown() override {
        // TearDown runs even after a failed SetUp, when closeLib_ may still be null. The settings
        // file goes too, or the next test's open would find it.
        if (closeLib_ != nullptr) closeLib_();
        DeleteFileA(SettingsFile().c_str());
    }

    template <typename Routine>
    void Bind(Routine& routine, const char* name) {
        routine = reinterpret_cast<Routine>(reinterpret_cast<void*>(GetProcAddress(library_.module(), name)));
        ASSERT_NE(routine, nullptr) << name;
    }

    // The path may be a clamd address, a folder or empty; the tests use all three. The other
    // parameters stay zero.
    uint32_t Open(const std::string& path) const {
        KORM_OpenParams params = {};
        SetText(params.path, path);
        return openLib_(&params);
    }

    // The export is declared with the KORM_ type and its answer is read as the KORMX_ one, hence
    // the cast. Zeroing first makes a field that the call leaves alone read as 0.
    KORMX_EngineInfo Info() const {
        KORMX_EngineInfo info = {};
        getInfo_(reinterpret_cast<KORM_EngineInfo*>(&info));
        return info;
    }

    // The 0xEE fill holds no NUL, so a name the library did not write shows up as garbage and not
    // as an empty string. For the same reason strnlen bounds the read to the field.
    std::pair<uint32_t, std::string> Scan(const std::string& path) const {
        KORM_ScanFileRecord record = {};
        SetText(record.file.path, path);
        KORMX_ScanReport report;
        std::memset(&report, 0xEE, sizeof report);
        const uint32_t result = library_->ScanFile(&record, reinterpret_cast<KORM_ScanReport*>(&report));
        return {result, std::string(report.virusName, strnlen(report.virusName, sizeof report.virusName))};
    }

    static std::string SettingsFile() { return korm::test::EngineSettingsFile(); }

    // Destroyed after TearDown has run, so closeLib_ is still called on a live library object.
    KormLibrary library_;
    decltype(&KORM_OpenLib) openLib_ = nullptr;
    decltype(&KORM_CloseLib) closeLib_ = nullptr;
    decltype(&KORM_GetInfo) getInfo_ = nullptr;
    decltype(&KORM_ScanBootSector) scanBoot_ = nullptr;
    decltype(&KORM_ScanRAM) scanRam_ = nullptr;
};

struct Expected {
    const char* file;
    uint32_t result;
    const char* name;
};

TEST_F(ClamdUnderWine, TableOfFilesGivesResultsAndNames) {
    ASSERT_EQ(Open(Address()), uint32_t{KORMX_OPEN_DONE});
    const KORMX_EngineInfo info = Info();
    EXPECT_EQ(info.backend, KORMX_BACKEND_CLAMD);
    EXPECT_NE(info.engineVersion[0], '\0');
    // ClamAV itself adds ".UNOFFICIAL" to the names of signatures that are not from its official
    // databases.
    const char eicar[] = "Korm.Test.Eicar.UNOFFICIAL";
    // Result 6 comes with a name, while 1 (clean) and 4 (no such file) must leave it empty. The
    // archives expect the same name as the bare eicar.com, so the match has to come from their
    // content.
    const Expected table[] = {
        {"eicar.com", 6, eicar},    {"deflated.zip", 6, eicar},
        {"stored.zip", 6, eicar},   {"eicar.gz", 6, eicar},
        {"nested.zip", 6, eicar},   {"body.bin", 6, "Korm.Test.Body.UNOFFICIAL"},
        {"logical.bin", 6, "Korm.Test.Logical.UNOFFICIAL"}, {"clean.txt", 1, ""},
        {"missing.txt", 4, ""},
    };
    for (const Expected& expected : table) {
        const auto [result, name] = Scan(Samples("files/" + std::string(expected.file)));
        EXPECT_EQ(result, expected.result) << expected.file;
        EXPECT_EQ(name, expected.name) << expected.file;
    }
}

TEST_F(ClamdUnderWine, SettingsFileBesideTheModuleAndFailedOpens) {
    // The temporary stream closes at the end of this statement, so the settings are on disk before
    // the open reads them.
    std::ofstream(SettingsFile()) << "[engine]\r\nclamd = " << Address() << "\r\n";
    // This path is no daemon address, so the clamd backend checked next can come from the settings
    // file alone.
    ASSERT_EQ(Open("C:\\OLDAV\\VIRUS.DAT"), uint32_t{KORMX_OPEN_DONE});
    EXPECT_EQ(Info().backend, KORMX_BACKEND_CLAMD);
    EXPECT_EQ(Scan(Samples("files/nested.zip")).first, 6u);
    // Without this the file's address would still be there for the opens below, which must fail on
    // their own paths.
    DeleteFileA(SettingsFile().c_str());
    // Nothing listens on port 1; this build has no libclamav.
    EXPECT_EQ(Open("127.0.0.1:1"), uint32_t{KORMX_OPEN_CLAMD_AWAY});
    EXPECT_EQ(Info().failedSetting, KORMX_SETTING_CLAMD);
    EXPECT_EQ(Open(Samples("db")), uint32_t{KORMX_OPEN_NO_BACKEND});
    EXPECT_EQ(Info().failedSetting, KORMX_SETTING_BACKEND);
    // Through clamd this archive gives 6. A 1 here shows that the daemon opened earlier no longer
    // serves scans after the failed opens.
    EXPECT_EQ(Scan(Samples("files/deflated.zip")).first, 1u);
}

// The demo backend over images the settings file names, as Windows paths.
TEST_F(ClamdUnderWine, BootSectorsAndMemoryFromImages) {
    const std::string eicar = std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-") + "STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
    std::string sector(512, '\0');
    // The string starts at byte 40, the hit offset expected below, and its 68 bytes end well
    // before the 0x55 0xAA boot signature at 510.
    sector.replace(40, eicar.size(), eicar);
    sector[510] = '\x55';
    sector[511] = '\xAA';
    std::string memory(4096, '\x90');
    memory.replace(0x800, eicar.size(), eicar);
    TempTree tree;
    tree.AddFile("boot.img", sector + std::string(512, '\0'));
    tree.AddFile("clean.img", std::string(1024, '\0'));
    // 100 bytes are less than one 512-byte sector, which makes this the short read.
    tree.AddFile("short.img", sector.substr(0, 100));
    tree.AddFile("memory.bin", memory);
    tree.AddDirectory("folder");
    std::ofstream(SettingsFile()) << "[boot]\r\nboot_a = " << tree.Path("boot.img") << "\r\nboot_c = "
                                  << tree.Path("clean.img") << "\r\nboot_d = " << tree.Path("short.img")
                                  << "\r\nboot_e = " << tree.Path("missing.img") << "\r\nboot_f = "
                                  << tree.Path("folder") << "\r\nmemory_image = "
                                  << tree.Path("memory.bin") << "\r\n";
    ASSERT_EQ(Open(""), uint32_t{KORMX_OPEN_DONE});
    struct Case {
        uint8_t drive;
        uint32_t result;
        uint8_t readError;
    };
    // The drive is the letter's place in the alphabet from 0: boot_a is 0, boot_c is 2, boot_f is
    // 5. Drive 1 has no setting, so it is not supported, yet its read error is still "done".
    const Case cases[] = {
        {0, KORMX_SCAN_INFECTED, KORMX_READ_DONE},   {2, KORMX_SCAN_CLEAN, KORMX_READ_DONE},
        {3, KORMX_SCAN_UNREADABLE, KORMX_READ_SHORT}, {4, KORMX_SCAN_UNREADABLE, KORMX_READ_MISSING},
        {5, KORMX_SCAN_UNREADABLE, KORMX_READ_NOT_FILE}, {1, KORMX_NOT_SUPPORTED, KORMX_READ_DONE},
    };
    for (const Case& c : cases) {
        KORMX_BootReport boot;
        KORMX_VirusEntry virus;
        // Filled with 0xEE so that the empty name and zero offset expected for drives without a
        // finding must have been written by the call.
        std::memset(&boot, 0xEE, sizeof boot);
        std::memset(&virus, 0xEE, sizeof virus);
        const uint32_t result = scanBoot_(c.drive, reinterpret_cast<KORM_BootReport*>(&boot),
                                          reinterpret_cast<KORM_VirusEntry*>(&virus));
        EXPECT_EQ(result, c.result) << int{c.drive};
        EXPECT_EQ(boot.readError, c.readError) << int{c.drive};
        const bool infected = c.result == KORMX_SCAN_INFECTED;
        EXPECT_STREQ(virus.name, infected ? "EICAR-Test-File" : "") << int{c.drive};
        EXPECT_EQ(uint32_t{virus.hitOffset}, infected ? 40u : 0u) << int{c.drive};
        // A short image still counts as a source, since some bytes came from it. A missing image,
        // a folder and an unset drive give none.
        const bool read = c.result != KORMX_NOT_SUPPORTED &&
                          (c.readError == KORMX_READ_DONE || c.readError == KORMX_READ_SHORT);
        EXPECT_EQ(boot.source, read ? KORMX_SOURCE_FILE : KORMX_SOURCE_NONE) << int{c.drive};
    }
    KORMX_VirusEntry virus;
    // The bounds behave as inclusive counts of 16-byte units. This range reaches far past the
    // image, so the scan stops at its 4096 bytes.
    EXPECT_EQ(scanRam_(0, 0xFFFF, reinterpret_cast<KORM_VirusEntry*>(&virus)), uint32_t{KORMX_SCAN_INFECTED});
    EXPECT_EQ(uint32_t{virus.hitOffset}, 0x800u);
    EXPECT_EQ(uint32_t{virus.scanned}, 4096u);
    // Unit 0x7F ends at byte 0x7FF, one short of the string at 0x800, so this range is clean.
    EXPECT_EQ(scanRam_(0, 0x7F, reinterpret_cast<KORM_VirusEntry*>(&virus)), uint32_t{KORMX_SCAN_CLEAN});
    // Unit 0x100 starts at byte 0x1000, which is 4096, the end of the image: with nothing to read,
    // the result is unreadable and not clean.
    EXPECT_EQ(scanRam_(0x100, 0x1FF, reinterpret_cast<KORM_VirusEntry*>(&virus)), uint32_t{KORMX_SCAN_UNREADABLE});
}

}  // namespace
