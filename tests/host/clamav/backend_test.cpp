// The engine module's backends through the real library: the demo
// signatures, libclamav in process, and a clamd of the test's own over its
// Unix socket and over TCP, on the same table of files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "library_fixture.h"

namespace korm::clamav::test {

Shared* g_shared = nullptr;

namespace {

constexpr char kSettingsVariable[] = "KORMW32X_SETTINGS";
constexpr char kInstalledVariable[] = "KORMW32X_INSTALLED_DATABASE";

class SharedEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Never the user's own cache of clean results; the cache's tests name their own.
        setenv("KORMW32X_CACHE", "off", 1);
        g_shared = new Shared;
        g_shared->files = g_shared->tree / "files";
        g_shared->database = g_shared->tree / "db";
        const std::string command = std::string(KORM_PYTHON) + " " + KORM_MAKE_SAMPLES + " " +
                                    g_shared->tree.root().string();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        ASSERT_EQ(mkfifo((g_shared->files / "pipe").c_str(), 0600), 0);
        g_shared->daemon = std::make_unique<ClamdDaemon>(g_shared->tree / "clamd", g_shared->database);
        ASSERT_TRUE(g_shared->daemon->Start()) << "clamd did not answer";
        g_shared->bytesDatabase = g_shared->tree / "bytes_db";
        g_shared->bytesDaemon =
            std::make_unique<ClamdDaemon>(g_shared->tree / "bytes_clamd", g_shared->bytesDatabase);
        ASSERT_TRUE(g_shared->bytesDaemon->Start()) << "clamd did not answer";
    }
    void TearDown() override {
        delete g_shared;
        g_shared = nullptr;
    }
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new SharedEnvironment);

// --- one table of files through every backend -------------------------------

struct Backend {
    const char* name;
    uint8_t backend;
    std::string (*openPath)();
};

struct Expected {
    const char* file;
    uint32_t result;
    const char* name;
};

const Backend kBackends[] = {
    {"demo", KORMX_BACKEND_DEMO, [] { return std::string(); }},
    {"libclamav", KORMX_BACKEND_LIBCLAMAV, [] { return g_shared->database.string(); }},
    {"clamd_unix", KORMX_BACKEND_CLAMD, [] { return "clamd:" + g_shared->daemon->Socket(); }},
    {"clamd_tcp", KORMX_BACKEND_CLAMD, [] { return g_shared->daemon->Tcp(); }},
};

// What ClamAV finds with the test's databases, in process or in the daemon.
const std::vector<Expected> kClamavTable = {
    {"eicar.com", 6, kEicarName},     {"deflated.zip", 6, kEicarName}, {"stored.zip", 6, kEicarName},
    {"eicar.gz", 6, kEicarName},      {"nested.zip", 6, kEicarName},   {"body.bin", 6, kBodyName},
    {"logical.bin", 6, kLogicalName}, {"clean.txt", 1, ""},            {"missing.txt", 4, ""},
    {"pipe", 4, ""},                  {"empty.txt", 1, ""},            {"large.bin", 6, kBodyName},
};

// The demo knows EICAR's bytes only, so it sees them only where they are
// stored as they are.
const std::vector<Expected> kDemoTable = {
    {"eicar.com", 6, "EICAR-Test-File"}, {"deflated.zip", 1, ""}, {"stored.zip", 6, "EICAR-Test-File"},
    {"eicar.gz", 1, ""},                 {"nested.zip", 1, ""},   {"body.bin", 1, ""},
    {"logical.bin", 1, ""},              {"clean.txt", 1, ""},    {"missing.txt", 4, ""},
    {"pipe", 4, ""},                     {"empty.txt", 1, ""},    {"large.bin", 1, ""},
};

class EveryBackend : public Library, public ::testing::WithParamInterface<Backend> {};

TEST_P(EveryBackend, TableOfFilesGivesResultsAndNames) {
    const Backend& backend = GetParam();
    ASSERT_EQ(Open(backend.openPath()), uint32_t{KORMX_OPEN_DONE});
    EXPECT_EQ(Info().backend, backend.backend);
    const auto& table = backend.backend == KORMX_BACKEND_DEMO ? kDemoTable : kClamavTable;
    for (const Expected& expected : table) {
        const Scanned scanned = ScanOne(File(expected.file));
        EXPECT_EQ(scanned.result, expected.result) << expected.file;
        EXPECT_EQ(scanned.name, expected.name) << expected.file;
        // The report is written whole: the name is terminated, unused bytes are 0.
        EXPECT_NE(std::memchr(scanned.report.virusName, '\0', sizeof scanned.report.virusName), nullptr);
        for (uint8_t byte : scanned.report.unused) ASSERT_EQ(byte, 0) << expected.file;
    }
}

TEST_P(EveryBackend, ChecksumFilesKeepWorking) {
    ASSERT_EQ(Open(GetParam().openPath()), uint32_t{KORMX_OPEN_DONE});
    TempTree tree;
    WriteFile(tree / "a.com", "first program");
    WriteFile(tree / "b.com", "second program");
    KORM_SetupRequest setup = {};
    SetText(setup.path, tree.root().string());
    SetText(setup.checksumName, "SUMS.KRM");
    ASSERT_EQ(KORM_SetupPath(&setup, 0), 1);
    WriteFile(tree / "b.com", "second program, changed");
    WriteFile(tree / "c.com", demo::test::Eicar());
    ASSERT_EQ(KORM_OpenChecksumFile((tree.root().string() + "/").c_str(), "SUMS.KRM"), uint32_t{KORMX_CHECKSUMS_LOADED});
    const Scanned a = ScanOne((tree / "a.com").string());
    const Scanned b = ScanOne((tree / "b.com").string());
    const Scanned c = ScanOne((tree / "c.com").string());
    KORM_CloseChecksumFile((tree.root().string() + "/").c_str(), "SUMS.KRM");
    EXPECT_EQ(a.result, uint32_t{KORMX_SCAN_CLEAN});
    EXPECT_EQ(a.report.checksumState, KORMX_CHECK_MATCH);
    EXPECT_EQ(b.result, uint32_t{KORMX_SCAN_CHANGED});
    // Infected ranks above having no record.
    EXPECT_EQ(c.result, uint32_t{KORMX_SCAN_INFECTED});
}

// What a forked child finds, file by file, through a pipe to its parent.
struct ChildScan {
    uint32_t result;
    char name[KORMX_NAME_SIZE];
};

std::vector<ChildScan> ScanInChild(const std::vector<std::string>& paths, const char* tempFolder,
                                   const char* spillFolder) {
    int pipe[2];
    if (::pipe(pipe) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipe[0]);
        if (KORM_AfterFork(tempFolder, spillFolder) != 1) _exit(2);
        for (const std::string& path : paths) {
            const Scanned scanned = ScanOne(path);
            ChildScan record = {scanned.result, {}};
            SetText(record.name, scanned.name);
            if (write(pipe[1], &record, sizeof record) != static_cast<ssize_t>(sizeof record)) _exit(3);
        }
        KORM_CloseLib();
        _exit(0);
    }
    close(pipe[1]);
    std::vector<ChildScan> scans;
    ChildScan record;
    while (read(pipe[0], &record, sizeof record) == static_cast<ssize_t>(sizeof record)) scans.push_back(record);
    close(pipe[0]);
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return scans;
}

// The engine opened once serves a forked child as it serves the parent,
// and the parent goes on after the child has closed its copy.
TEST_P(EveryBackend, AChildForkedAfterTheOpenFindsWhatTheParentFinds) {
    const Backend& backend = GetParam();
    ASSERT_EQ(Open(backend.openPath()), uint32_t{KORMX_OPEN_DONE});
    const auto& table = backend.backend == KORMX_BACKEND_DEMO ? kDemoTable : kClamavTable;
    std::vector<std::string> paths;
    for (const Expected& expected : table) paths.push_back(File(expected.file));
    for (const std::string& path : paths) ScanOne(path);  // sessions and caches made
    TempTree temp;
    fs::create_directories(temp / "own");
    const std::vector<ChildScan> child = ScanInChild(paths, (temp / "own").c_str(), nullptr);
    ASSERT_EQ(child.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Scanned parent = ScanOne(File(table[i].file));
        EXPECT_EQ(child[i].result, table[i].result) << table[i].file;
        EXPECT_EQ(child[i].name, std::string(table[i].name)) << table[i].file;
        EXPECT_EQ(parent.result, table[i].result) << table[i].file;
    }
    // Nothing of the child's temporary files is left.
    EXPECT_TRUE(fs::is_empty(temp / "own"));
}

INSTANTIATE_TEST_SUITE_P(Backends, EveryBackend, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

// A child's temporary folder that cannot take a file (here: no folder at
// all) spills to the other one; with none, what needed it is not clean.
TEST_F(Library, AForkedChildsFullTemporaryFolderSpills) {
    ASSERT_EQ(Open(g_shared->database.string()), uint32_t{KORMX_OPEN_DONE});
    TempTree temp;
    WriteFile(temp / "full", "no folder");
    fs::create_directories(temp / "spill");
    const std::vector<Expected> archives = {
        {"deflated.zip", 6, kEicarName}, {"nested.zip", 6, kEicarName}, {"clean.txt", 1, ""}};
    std::vector<std::string> paths;
    for (const Expected& expected : archives) paths.push_back(File(expected.file));
    const std::vector<ChildScan> spilled = ScanInChild(paths, (temp / "full").c_str(), (temp / "spill").c_str());
    ASSERT_EQ(spilled.size(), archives.size());
    for (std::size_t i = 0; i < archives.size(); ++i) {
        EXPECT_EQ(spilled[i].result, archives[i].result) << archives[i].file;
        EXPECT_EQ(spilled[i].name, std::string(archives[i].name)) << archives[i].file;
    }
    EXPECT_TRUE(fs::is_empty(temp / "spill"));
    const std::vector<ChildScan> nowhere = ScanInChild(paths, (temp / "full").c_str(), "");
    ASSERT_EQ(nowhere.size(), archives.size());
    for (const ChildScan& scan : nowhere) EXPECT_NE(scan.result, uint32_t{KORMX_SCAN_CLEAN});
    // A folder name that does not fit is refused, in the child as anywhere.
    EXPECT_EQ(KORM_AfterFork(std::string(KORM_PATH_SIZE, 'a').c_str(), nullptr), 0u);
}

// --- what each backend tells about itself -----------------------------------

std::vector<std::string> VirusNames() {
    std::vector<std::string> names;
    KORM_VirusEntry entry;
    if (KORM_FindFirstVirus(&entry, 0) == nullptr) return names;
    do {
        names.emplace_back(reinterpret_cast<const KORMX_VirusEntry&>(entry).name);
    } while (KORM_FindNextVirus(&entry) != nullptr);
    return names;
}

TEST_F(Library, LibclamavListsPlainTextSignaturesAndDescribesItself) {
    ASSERT_EQ(Open(g_shared->database.string()), uint32_t{KORMX_OPEN_DONE});
    // Folder order: korm.hdb, korm.ldb, korm.ndb; the names as the files write them.
    EXPECT_EQ(VirusNames(), (std::vector<std::string>{"Korm.Test.Eicar", "Korm.Test.Logical", "Korm.Test.Body"}));
    const KORMX_EngineInfo info = Info();
    EXPECT_EQ(std::memcmp(info.marker, KORMX_MARKER, sizeof KORMX_MARKER), 0);
    EXPECT_EQ(uint32_t{info.signatureCount}, 3u);
    EXPECT_EQ(info.signatures, 3u);
    EXPECT_EQ(info.failedSetting, KORMX_SETTING_NONE);
    EXPECT_EQ(uint32_t{info.databaseVersion}, 0u);  // no signed database
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(info.engineVersion[0]))) << info.engineVersion;
    // One database file on its own.
    ASSERT_EQ(Open((g_shared->database / "korm.ndb").string()), uint32_t{KORMX_OPEN_DONE});
    EXPECT_EQ(VirusNames(), std::vector<std::string>{"Korm.Test.Body"});
    EXPECT_EQ(ScanOne(File("body.bin")).result, 6u);
    EXPECT_EQ(ScanOne(File("eicar.com")).result, 1u);
}

TEST_F(Library, ClamdDescribesItsVersionAndListsNoNames) {
    ASSERT_EQ(Open("clamd:" + g_shared->daemon->Socket()), uint32_t{KORMX_OPEN_DONE});
    EXPECT_TRUE(VirusNames().empty());
    const KORMX_EngineInfo info = Info();
    EXPECT_EQ(info.backend, KORMX_BACKEND_CLAMD);
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(info.engineVersion[0]))) << info.engineVersion;
    // Closing the library goes back to the demo.
    EXPECT_EQ(KORM_CloseLib(), 1u);
    EXPECT_EQ(Info().backend, KORMX_BACKEND_DEMO);
    EXPECT_EQ(ScanOne(File("deflated.zip")).result, 1u);
}

// --- settings and failed opens ------------------------------------------------

TEST_F(Library, SettingsFileChoosesTheBackendOverALegacyPath) {
    WriteSettings("; chosen by the administrator\n[engine]\nbackend = libclamav\ndatabase = " +
                  g_shared->database.string() + "\r\nmax_filesize = 10M\nmax_recursion = 8\n");
    // An old client's own path that no backend reads.
    ASSERT_EQ(Open("C:\\OLDAV\\VIRUS.DAT"), uint32_t{KORMX_OPEN_DONE});
    EXPECT_EQ(Info().backend, KORMX_BACKEND_LIBCLAMAV);
    EXPECT_EQ(ScanOne(File("nested.zip")).name, kEicarName);
    // A path that names a clamd address decides over the file.
    ASSERT_EQ(Open(g_shared->daemon->Tcp()), uint32_t{KORMX_OPEN_DONE});
    EXPECT_EQ(Info().backend, KORMX_BACKEND_CLAMD);
    EXPECT_EQ(ScanOne(File("eicar.gz")).name, kEicarName);
}

// A name with a ClamAV extension is a database unless its content is the
// demo's: a signature file may well be called sigs.cfg.
TEST_F(Library, AnOpenPathWithADatabaseExtensionIsReadByItsContent) {
    TempTree tree;
    const std::string body = "4b4f524d5733322d626f64792d746573742d7061747465726e";  // the body pattern
    WriteFile(tree / "sigs.cfg", "# my own\n\nKorm.Demo.Body=" + body + "\n");
    WriteFile(tree / "broken.hdb", "Korm.Demo.Body=" + body + "\nno equals here\n");
    WriteFile(tree / "comments.cfg", "# nothing but comments\n");
    fs::copy_file(g_shared->database / "korm.ndb", tree / "clamav.ndb");
    const struct {
        const char* file;
        uint32_t result;
        uint8_t backend;
        const char* bodyName;  // what body.bin is found as; empty: not found
    } cases[] = {
        {"sigs.cfg", KORMX_OPEN_DONE, KORMX_BACKEND_DEMO, "Korm.Demo.Body"},
        {"clamav.ndb", KORMX_OPEN_DONE, KORMX_BACKEND_LIBCLAMAV, kBodyName},
        // The demo's own report of its damaged file, line and all.
        {"broken.hdb", KORMX_OPEN_DAMAGED, KORMX_BACKEND_DEMO, ""},
        // No signature in it: libclamav refuses it, nothing is called clean.
        {"comments.cfg", KORMX_OPEN_BAD_DATABASE, KORMX_BACKEND_DEMO, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Open((tree / c.file).string()), c.result) << c.file;
        const KORMX_EngineInfo info = Info();
        EXPECT_EQ(info.backend, c.backend) << c.file;
        EXPECT_EQ(ScanOne(File("body.bin")).name, c.bodyName) << c.file;
        if (c.result == KORMX_OPEN_DAMAGED) {
            EXPECT_EQ(info.signatureErrorLine, 2u);
        }
    }
}

struct BadOpen {
    const char* settings;  // null: no settings file
    std::string openPath;
    uint32_t result;
    uint8_t setting;
};

TEST_F(Library, WrongSettingsFailTheOpenAndNameTheSetting) {
    TempTree tree;
    WriteFile(tree / "bad.ndb", "this is no signature\n");
    WriteFile(tree / "empty" / "readme.txt", "no database here\n");
    const std::string db = g_shared->database.string();
    std::string seventeen = "clamd = 127.0.0.1:1001";
    for (int port = 1002; port <= 1017; ++port) seventeen += ", 127.0.0.1:" + std::to_string(port);
    seventeen += "\n";
    const std::vector<BadOpen> cases = {
        {nullptr, (tree / "missing.hdb").string(), KORMX_OPEN_NO_DATABASE, KORMX_SETTING_DATABASE},
        {nullptr, (tree / "bad.ndb").string(), KORMX_OPEN_BAD_DATABASE, KORMX_SETTING_DATABASE},
        {nullptr, (tree / "empty").string(), KORMX_OPEN_NO_DATABASE, KORMX_SETTING_DATABASE},
        {nullptr, "clamd:" + (tree / "nobody.sock").string(), KORMX_OPEN_CLAMD_AWAY, KORMX_SETTING_CLAMD},
        {nullptr, "clamd:127.0.0.1:" + std::to_string(1), KORMX_OPEN_CLAMD_AWAY, KORMX_SETTING_CLAMD},
        {nullptr, "clamd:127.0.0.1:99999", KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_CLAMD},
        {nullptr, "clamd:nowhere", KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_CLAMD},
        // Several daemons: none empty, none twice, at most 16, and the open
        // fails only when none answers.
        {nullptr, "clamd:" + (tree / "nobody.sock").string() + ",127.0.0.1:1", KORMX_OPEN_CLAMD_AWAY,
         KORMX_SETTING_CLAMD},
        {nullptr, "clamd:127.0.0.1:1, 127.0.0.1:1", KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_CLAMD},
        {nullptr, "clamd:127.0.0.1:1,", KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_CLAMD},
        {"clamd = 127.0.0.1:1, nowhere\n", "", KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_CLAMD},
        {seventeen.c_str(), "", KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_CLAMD},
        {"clamd_sessions = 0\n", "", KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_CLAMD_SESSIONS},
        {"clamd_sessions = 257\n", "", KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_CLAMD_SESSIONS},
        {"backend = scanner9000\n", "", KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_BACKEND},
        {"backend = libclamav\n", "", KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_DATABASE},
        {"backend = clamd\n", "", KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_CLAMD},
        {"colour = blue\n", "", KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_FILE},
        {"just a line\n", "", KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_FILE},
        {"max_filesize = 10Q\n", "", KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_MAX_FILESIZE},
        {"max_files = 0\n", "", KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_MAX_FILES},
        {"max_scansize = 99999999999\n", "", KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_MAX_SCANSIZE},
        {"clamd_timeout = -1\n", "", KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_CLAMD_TIMEOUT},
        {"stream_max_length =\n", "", KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_STREAM_MAX_LENGTH},
        {"max_recursion = 4\nmax_recursion = 5\n", "", KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_MAX_RECURSION},
        {"boot_a =\n", "", KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_BOOT_A},
        {"boot_z = a.img\nBoot_Z = b.img\n", "", KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_BOOT_Z},
        {"memory_image = \n", "", KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_MEMORY_IMAGE},
        {"boot_aa = a.img\n", "", KORMX_OPEN_BAD_SETTINGS, KORMX_SETTING_FILE},
    };
    for (const BadOpen& bad : cases) {
        std::error_code ignored;
        fs::remove(SettingsFile(), ignored);
        if (bad.settings != nullptr) WriteSettings(bad.settings);
        const std::string label = std::string(bad.settings ? bad.settings : "") + bad.openPath;
        EXPECT_EQ(Open(bad.openPath), bad.result) << label;
        const KORMX_EngineInfo info = Info();
        EXPECT_EQ(info.failedSetting, bad.setting) << label;
        // A failed open leaves the demo, never a half-made backend.
        EXPECT_EQ(info.backend, KORMX_BACKEND_DEMO) << label;
        EXPECT_EQ(ScanOne(File("eicar.com")).result, 6u) << label;
    }
    // A settings file with a NUL byte is no settings file.
    WriteSettings(std::string("backend = demo\n\0\n", 17));
    EXPECT_EQ(Open(""), uint32_t{KORMX_OPEN_BAD_SETTINGS});
    EXPECT_EQ(Info().failedSetting, KORMX_SETTING_FILE);
}

// --- which engine an open chooses, and the details it tells ---------------------

KORMX_EngineDetails Details() {
    KORMX_EngineDetails details;
    std::memset(&details, 0xEE, sizeof details);
    std::memcpy(details.info.marker, KORMX_DETAILS_REQUEST, sizeof KORMX_DETAILS_REQUEST);
    KORM_GetInfo(reinterpret_cast<KORM_EngineInfo*>(&details));
    return details;
}

// An environment variable for one test, back to naming nothing at its end.
class Variable {
public:
    Variable(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
    ~Variable() { setenv(name_, "", 1); }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    const char* name_;
};

// A database that libclamav refuses at its second line.
void WriteBadDatabase(const fs::path& path) {
    WriteFile(path, "Korm.Test.Good:0:*:4b4f524d2d676f6f64\nthis is no signature\n");
}

TEST_F(Library, DetailsGoOnlyToAClientThatAsks) {
    std::vector<uint8_t> record(sizeof(KORMX_EngineDetails), 0xEE);
    KORM_GetInfo(reinterpret_cast<KORM_EngineInfo*>(record.data()));
    EXPECT_EQ(std::memcmp(record.data(), KORMX_MARKER, sizeof KORMX_MARKER), 0);
    for (std::size_t at = sizeof(KORMX_EngineInfo); at < record.size(); ++at) ASSERT_EQ(record[at], 0xEE) << at;
    const KORMX_EngineDetails details = Details();
    EXPECT_EQ(std::memcmp(details.info.marker, KORMX_MARKER, sizeof KORMX_MARKER), 0);
    EXPECT_EQ(details.chosenBy, KORMX_CHOSEN_DEFAULT);
    EXPECT_EQ(details.settingsFile[0], '\0');
    EXPECT_EQ(details.words[0], '\0');
}

TEST_F(Library, NothingChosenOpensTheInstalledDatabaseWhereOneLoads) {
    TempTree tree;
    fs::copy(g_shared->database, tree / "installed");
    const Variable installed(kInstalledVariable, (tree / "installed").string());
    ASSERT_EQ(Open(""), uint32_t{KORMX_OPEN_DONE});
    KORMX_EngineDetails details = Details();
    EXPECT_EQ(details.info.backend, KORMX_BACKEND_LIBCLAMAV);
    EXPECT_EQ(details.chosenBy, KORMX_CHOSEN_DEFAULT);
    EXPECT_EQ(details.installedResult, KORMX_OPEN_DONE);
    EXPECT_STREQ(details.source, (tree / "installed").c_str());
    EXPECT_EQ(ScanOne(File("nested.zip")).name, kEicarName);
    // Settings that choose no backend keep the default; their limits apply.
    WriteSettings("max_files = 100\n");
    ASSERT_EQ(Open(""), uint32_t{KORMX_OPEN_DONE});
    EXPECT_EQ(Info().backend, KORMX_BACKEND_LIBCLAMAV);
    // Any choice wins over the default: a signature file of the caller's,
    // the settings, a clamd address.
    WriteFile(tree / "extra.sig", "Korm.Extra=4b4f524d2d6578747261\n");
    ASSERT_EQ(Open((tree / "extra.sig").string()), uint32_t{KORMX_OPEN_DONE});
    details = Details();
    EXPECT_EQ(details.info.backend, KORMX_BACKEND_DEMO);
    EXPECT_EQ(details.chosenBy, KORMX_CHOSEN_PATH);
    EXPECT_EQ(details.installedResult, 0);
    WriteSettings("backend = demo\n");
    ASSERT_EQ(Open(""), uint32_t{KORMX_OPEN_DONE});
    details = Details();
    EXPECT_EQ(details.info.backend, KORMX_BACKEND_DEMO);
    EXPECT_EQ(details.chosenBy, KORMX_CHOSEN_SETTINGS);
    EXPECT_EQ(ScanOne(File("deflated.zip")).result, 1u);
    ASSERT_EQ(Open("clamd:" + g_shared->daemon->Socket()), uint32_t{KORMX_OPEN_DONE});
    EXPECT_EQ(Info().backend, KORMX_BACKEND_CLAMD);
}

// Every form of the OpenParams path picks its backend, as the header
// describes; the settings file and the installed database name others.
TEST_F(Library, EveryFormOfThePathChoosesItsBackend) {
    TempTree tree;
    fs::copy(g_shared->database, tree / "installed");
    const Variable installed(kInstalledVariable, (tree / "installed").string());
    WriteFile(tree / "extra.sig", "Korm.Extra=4b4f524d2d6578747261\n");
    const std::string database = g_shared->database.string();
    const std::string socket = g_shared->daemon->Socket();
    const struct {
        std::string settings;
        std::string path;
        uint8_t backend;
        uint8_t chosenBy;
        std::string source;
    } cases[] = {
        {"", "clamd:" + socket, KORMX_BACKEND_CLAMD, KORMX_CHOSEN_PATH, socket},
        {"", "clamd:" + g_shared->daemon->Tcp(), KORMX_BACKEND_CLAMD, KORMX_CHOSEN_PATH, g_shared->daemon->Tcp()},
        {"", g_shared->daemon->Tcp(), KORMX_BACKEND_CLAMD, KORMX_CHOSEN_PATH, g_shared->daemon->Tcp()},
        {"", socket, KORMX_BACKEND_CLAMD, KORMX_CHOSEN_PATH, socket},
        {"", database, KORMX_BACKEND_LIBCLAMAV, KORMX_CHOSEN_PATH, database},
        {"", database + "/korm.hdb", KORMX_BACKEND_LIBCLAMAV, KORMX_CHOSEN_PATH, database + "/korm.hdb"},
        {"", (tree / "extra.sig").string(), KORMX_BACKEND_DEMO, KORMX_CHOSEN_PATH, (tree / "extra.sig").string()},
        // The path decides over the settings file where it names a backend.
        {"clamd = " + socket + "\n", database, KORMX_BACKEND_LIBCLAMAV, KORMX_CHOSEN_PATH, database},
        // A signature file does not: the settings' backend takes its place.
        {"database = " + database + "\n", (tree / "extra.sig").string(), KORMX_BACKEND_LIBCLAMAV,
         KORMX_CHOSEN_SETTINGS, database},
        {"clamd = " + socket + "\n", "", KORMX_BACKEND_CLAMD, KORMX_CHOSEN_SETTINGS, socket},
        {"backend = demo\n", "", KORMX_BACKEND_DEMO, KORMX_CHOSEN_SETTINGS, ""},
        {"", "", KORMX_BACKEND_LIBCLAMAV, KORMX_CHOSEN_DEFAULT, (tree / "installed").string()},
    };
    for (const auto& c : cases) {
        std::error_code ignored;
        fs::remove(SettingsFile(), ignored);
        if (!c.settings.empty()) WriteSettings(c.settings);
        ASSERT_EQ(Open(c.path), uint32_t{KORMX_OPEN_DONE}) << c.path << " " << c.settings;
        const KORMX_EngineDetails details = Details();
        EXPECT_EQ(details.info.backend, c.backend) << c.path << " " << c.settings;
        EXPECT_EQ(details.chosenBy, c.chosenBy) << c.path << " " << c.settings;
        EXPECT_EQ(details.source, c.source) << c.path << " " << c.settings;
        EXPECT_EQ(ScanOne(File("eicar.com")).result, 6u) << c.path;
    }
}

// libclamav aborts the process at the first match of a signature whose name
// is not UTF-8: such a database is refused at the open, file and line named.
TEST_F(Library, ADatabaseWithANameThatIsNotUtf8IsRefusedAtTheOpen) {
    TempTree tree;
    const std::string body = "4b4f524d5733322d626f64792d746573742d7061747465726e";
    const std::string md5 = "44d88612fea8a8f36de82e1278abb02f:68:";
    const struct {
        const char* file;
        std::string text;
        uint32_t line;
    } cases[] = {
        {"name.ndb", "Korm.Good:0:*:" + body + "\nKorm.Bad\xff\xfe:0:*:" + body + "\n", 2},
        {"name.hdb", md5 + "Korm.Bad\xc3\n", 1},
        {"overlong.ldb", "Korm.Bad\xc0\xaf;Target:0;0;" + body + "\n", 1},
        {"surrogate.ndb", "Korm.Bad\xed\xa0\x80:0:*:" + body + "\n", 1},
        {"comment.wdb", "# caf\xe9\nX:example.com:example.com\n", 1},
    };
    for (const auto& c : cases) {
        // The file on its own, and in a folder of its own.
        const fs::path folder = tree / (std::string(c.file) + ".d");
        WriteFile(tree / c.file, c.text);
        WriteFile(folder / c.file, c.text);
        for (const auto& [opened, where] : {std::pair{tree / c.file, tree / c.file}, {folder, folder / c.file}}) {
            EXPECT_EQ(Open(opened.string()), uint32_t{KORMX_OPEN_BAD_DATABASE}) << where;
            const KORMX_EngineDetails details = Details();
            EXPECT_EQ(details.info.failedSetting, KORMX_SETTING_DATABASE);
            const std::string words = details.words;
            EXPECT_NE(words.find(where.string() + ", line " + std::to_string(c.line) + ": not valid UTF-8"),
                      std::string::npos)
                << words;
            // The demo scans on; nothing aborts.
            EXPECT_EQ(ScanOne(File("body.bin")).result, 1u);
        }
    }
    // A name in UTF-8 beyond ASCII is a name like any other.
    WriteFile(tree / "good" / "good.ndb", "Korm.Caf\xc3\xa9:0:*:" + body + "\n");
    ASSERT_EQ(Open((tree / "good").string()), uint32_t{KORMX_OPEN_DONE});
    EXPECT_EQ(ScanOne(File("body.bin")).name, "Korm.Caf\xc3\xa9.UNOFFICIAL");
}

// The same inside a signed database, whose members are unpacked and checked
// line by line before libclamav reads them: gzip (.cvd, .cud) or a plain tar
// (.cld), a character cut at a member's end, and one across the reader's
// pieces that is whole.
TEST_F(Library, ASignedDatabaseWithANameThatIsNotUtf8IsRefusedAtTheOpen) {
    const fs::path folder = g_shared->tree / "signed";
    const struct {
        const char* file;
        uint32_t line;
    } cases[] = {{"bad.cud", 2}, {"bad.cld", 2}, {"bad.cvd", 2}, {"cut.cud", 18}};
    for (const auto& c : cases) {
        const std::string path = (folder / c.file).string();
        EXPECT_EQ(Open(path), uint32_t{KORMX_OPEN_BAD_DATABASE}) << c.file;
        const std::string words = Details().words;
        EXPECT_NE(words.find(path + " (korm.ndb), line " + std::to_string(c.line) + ": not valid UTF-8"),
                  std::string::npos)
            << words;
        EXPECT_EQ(ScanOne(File("body.bin")).result, 1u);
    }
    ASSERT_EQ(Open((folder / "good.cud").string()), uint32_t{KORMX_OPEN_DONE});
    EXPECT_EQ(ScanOne(File("body.bin")).name, "Korm.Caf\xc3\xa9.UNOFFICIAL");
}

TEST_F(Library, AnInstalledDatabaseThatDoesNotLoadLeavesTheDemoAndSaysWhy) {
    TempTree tree;
    fs::create_directories(tree / "empty");
    WriteBadDatabase(tree / "bad" / "bad.ndb");
    struct Case {
        const char* folder;
        uint8_t result;
        const char* words;  // in libclamav's words
    };
    const Case cases[] = {
        {"missing", KORMX_OPEN_NO_DATABASE, ""},
        {"empty", KORMX_OPEN_NO_DATABASE, "empty"},
        {"bad", KORMX_OPEN_BAD_DATABASE, "bad.ndb"},
    };
    for (const Case& c : cases) {
        const Variable installed(kInstalledVariable, (tree / c.folder).string());
        ASSERT_EQ(Open(""), uint32_t{KORMX_OPEN_DONE}) << c.folder;
        const KORMX_EngineDetails details = Details();
        EXPECT_EQ(details.info.backend, KORMX_BACKEND_DEMO) << c.folder;
        EXPECT_EQ(details.info.failedSetting, KORMX_SETTING_NONE) << c.folder;
        EXPECT_EQ(details.installedResult, c.result) << c.folder;
        EXPECT_STREQ(details.source, (tree / c.folder).c_str());
        EXPECT_NE(std::string(details.words).find(c.words), std::string::npos) << details.words;
        EXPECT_EQ(ScanOne(File("eicar.com")).result, 6u) << c.folder;
    }
}

TEST_F(Library, ADatabaseWithABadLineFailsWithLibclamavsWords) {
    TempTree tree;
    WriteBadDatabase(tree / "db" / "bad.ndb");
    fs::copy_file(g_shared->database / "korm.hdb", tree / "db" / "korm.hdb");
    for (const fs::path& database : {tree / "db" / "bad.ndb", tree / "db"}) {
        ASSERT_EQ(Open(database.string()), uint32_t{KORMX_OPEN_BAD_DATABASE}) << database;
        const KORMX_EngineDetails details = Details();
        EXPECT_EQ(details.info.failedSetting, KORMX_SETTING_DATABASE);
        EXPECT_EQ(details.chosenBy, KORMX_CHOSEN_PATH);
        EXPECT_STREQ(details.source, database.c_str());
        // The file, the line and the reason, one message a line.
        const std::string words = details.words;
        EXPECT_NE(words.find("line 2"), std::string::npos) << words;
        EXPECT_NE(words.find((tree / "db" / "bad.ndb").string() + ": Malformed database"), std::string::npos)
            << words;
        EXPECT_NE(words.back(), '\n') << words;
    }
    // A good open after it tells nothing of the failed one.
    ASSERT_EQ(Open(g_shared->database.string()), uint32_t{KORMX_OPEN_DONE});
    EXPECT_EQ(Details().words[0], '\0');
}

TEST_F(Library, TheSystemsSettingsFileComesBeforeTheOneBesideTheModule) {
    TempTree tree;
    const fs::path system = tree / "kormw32x.ini";
    const Variable standIn(kSettingsVariable, system.string());
    WriteFile(system, "[engine]\nbackend = libclamav\ndatabase = " + g_shared->database.string() + "\n");
    WriteSettings("clamd = " + g_shared->daemon->Socket() + "\n");
    ASSERT_EQ(Open(""), uint32_t{KORMX_OPEN_DONE});
    KORMX_EngineDetails details = Details();
    EXPECT_EQ(details.info.backend, KORMX_BACKEND_LIBCLAMAV);
    EXPECT_EQ(details.chosenBy, KORMX_CHOSEN_SETTINGS);
    EXPECT_STREQ(details.settingsFile, system.c_str());
    EXPECT_STREQ(details.source, g_shared->database.c_str());
    // No system file: the one beside the module.
    fs::remove(system);
    ASSERT_EQ(Open(""), uint32_t{KORMX_OPEN_DONE});
    details = Details();
    EXPECT_EQ(details.info.backend, KORMX_BACKEND_CLAMD);
    EXPECT_STREQ(details.settingsFile, SettingsFile().c_str());
    EXPECT_STREQ(details.source, g_shared->daemon->Socket().c_str());
    // Neither: none, and the default.
    fs::remove(SettingsFile());
    ASSERT_EQ(Open(""), uint32_t{KORMX_OPEN_DONE});
    details = Details();
    EXPECT_EQ(details.info.backend, KORMX_BACKEND_DEMO);
    EXPECT_EQ(details.settingsFile[0], '\0');
    // The system's file is taken whole, even when it is wrong.
    WriteFile(system, "backend = clamd\n");
    WriteSettings("backend = demo\n");
    EXPECT_EQ(Open(""), uint32_t{KORMX_OPEN_BAD_SETTINGS});
    EXPECT_STREQ(Details().settingsFile, system.c_str());
}

TEST_F(Library, AWrongSettingTellsItsLineAsWritten) {
    struct Case {
        const char* settings;
        uint8_t setting;
        uint32_t line;
        const char* words;
    };
    const Case cases[] = {
        {"; mine\n[engine]\n  backend = scanner9000  \r\n", KORMX_SETTING_BACKEND, 3, "backend = scanner9000"},
        {"max_files = 4\r\nmax_files = 5\n", KORMX_SETTING_MAX_FILES, 2, "max_files = 5"},
        {"colour = blue\n", KORMX_SETTING_FILE, 1, "colour = blue"},
        {"\n\njust a line", KORMX_SETTING_FILE, 3, "just a line"},
        // Missing, so on no line.
        {"backend = libclamav\n", KORMX_SETTING_DATABASE, 0, ""},
    };
    for (const Case& c : cases) {
        WriteSettings(c.settings);
        EXPECT_EQ(Open(""), uint32_t{KORMX_OPEN_BAD_SETTINGS}) << c.settings;
        const KORMX_EngineDetails details = Details();
        EXPECT_EQ(details.info.failedSetting, c.setting) << c.settings;
        EXPECT_EQ(details.settingsLine, c.line) << c.settings;
        EXPECT_STREQ(details.words, c.words);
        EXPECT_STREQ(details.settingsFile, SettingsFile().c_str());
    }
}

// The settings file as editors write it: a byte-order mark, and sizes up to
// the end of the 32-bit range. A named pipe in its place fails the open at
// once instead of waiting for a writer.
TEST_F(Library, SettingsFileTakesTheWholeRangeAndIsAPlainFile) {
    const struct {
        std::string settings;
        uint32_t result;
    } cases[] = {
        {"\xEF\xBB\xBF; saved by Notepad\nmax_filesize = 10M\n", KORMX_OPEN_DONE},
        {"max_filesize = 4294967295\nmax_scansize = 4294967296\n", KORMX_OPEN_DONE},
        {"max_files = 4G\nmax_recursion = 4194304K\n", KORMX_OPEN_DONE},
        {"max_filesize = 4294967297\n", KORMX_OPEN_BAD_SETTINGS},
        {"max_filesize = 4194305K\n", KORMX_OPEN_BAD_SETTINGS},
        {"max_filesize = 18446744073709551617\n", KORMX_OPEN_BAD_SETTINGS},
        {"\xEF\xBB; half a mark\n", KORMX_OPEN_BAD_SETTINGS},
    };
    for (const auto& c : cases) {
        WriteSettings(c.settings);
        EXPECT_EQ(Open(""), c.result) << c.settings;
    }
    std::error_code ignored;
    fs::remove(SettingsFile(), ignored);
    ASSERT_EQ(mkfifo(SettingsFile().c_str(), 0600), 0);
    EXPECT_EQ(Open(""), uint32_t{KORMX_OPEN_BAD_SETTINGS});
    EXPECT_EQ(Info().failedSetting, KORMX_SETTING_FILE);
    EXPECT_EQ(ScanOne(File("eicar.com")).result, 6u);
}

// --- boot sectors and memory images -------------------------------------------

struct BytesBackend {
    const char* name;
    std::string (*openPath)();
    const char* eicarName;
    bool tellsOffsets;  // only the demo says where in the bytes a signature starts
};

constexpr char kEicarBodyName[] = "Korm.Test.EicarBody.UNOFFICIAL";

const BytesBackend kBytesBackends[] = {
    {"demo", [] { return std::string(); }, "EICAR-Test-File", true},
    {"libclamav", [] { return g_shared->bytesDatabase.string(); }, kEicarBodyName, false},
    {"clamd_unix", [] { return "clamd:" + g_shared->bytesDaemon->Socket(); }, kEicarBodyName, false},
    {"clamd_tcp", [] { return g_shared->bytesDaemon->Tcp(); }, kEicarBodyName, false},
};

// A boot sector: a jump, an OEM name, `at` bytes in, the text, and 55 AA.
std::string Sector(const std::string& text, std::size_t at) {
    std::string sector(512, '\0');
    sector.replace(0, 11, "\xEB\x3C\x90KORMDISK");
    sector.replace(at, text.size(), text);
    sector[510] = '\x55';
    sector[511] = '\xAA';
    return sector;
}

struct BootScan {
    uint32_t result;
    KORMX_BootReport boot;
    KORMX_VirusEntry virus;
};

BootScan ScanBoot(uint32_t drive) {
    BootScan scan;
    std::memset(&scan.boot, 0xEE, sizeof scan.boot);
    std::memset(&scan.virus, 0xEE, sizeof scan.virus);
    scan.result = KORM_ScanBootSector(static_cast<uint8_t>(drive), reinterpret_cast<KORM_BootReport*>(&scan.boot),
                                      reinterpret_cast<KORM_VirusEntry*>(&scan.virus));
    return scan;
}

struct RamScan {
    uint32_t result;
    KORMX_VirusEntry virus;
};

RamScan ScanRam(uint16_t first, uint16_t last) {
    RamScan scan;
    std::memset(&scan.virus, 0xEE, sizeof scan.virus);
    scan.result = KORM_ScanRAM(first, last, reinterpret_cast<KORM_VirusEntry*>(&scan.virus));
    return scan;
}

template <typename Record>
bool AllZero(const Record& record) {
    const Record zero = {};
    return std::memcmp(&record, &zero, sizeof record) == 0;
}

std::string Name(const KORMX_VirusEntry& virus) {
    return std::string(virus.name, strnlen(virus.name, sizeof virus.name));
}

class EveryBytesBackend : public Library, public ::testing::WithParamInterface<BytesBackend> {
protected:
    // The settings name the sources; the open path names the backend.
    void OpenWith(const std::string& settings) {
        WriteSettings(settings);
        ASSERT_EQ(Open(GetParam().openPath()), uint32_t{KORMX_OPEN_DONE});
    }
    TempTree media;
};

TEST_P(EveryBytesBackend, BootSectorsFromTheirConfiguredSources) {
    const BytesBackend& backend = GetParam();
    WriteFile(media / "infected.img", Sector(demo::test::Eicar(), 62) + std::string(1024, '\0'));
    WriteFile(media / "clean.img", Sector("plain boot code", 62) + std::string(1024, '\0'));
    // EICAR in the second sector: only the first is the boot sector.
    WriteFile(media / "later.img", Sector("plain boot code", 62) + demo::test::Eicar());
    WriteFile(media / "short.img", Sector(demo::test::Eicar(), 62).substr(0, 300));
    ASSERT_EQ(mkfifo((media / "pipe").c_str(), 0600), 0);
    fs::create_symlink(media / "infected.img", media / "link.img");
    fs::create_directories(media / "folder");
    const std::string settings = "[boot]\nboot_a = " + (media / "infected.img").string() +
                                 "\nboot_c = " + (media / "clean.img").string() +
                                 "\nBOOT_D = " + (media / "later.img").string() +
                                 "\nboot_e = " + (media / "short.img").string() +
                                 "\nboot_f = " + (media / "missing.img").string() +
                                 "\nboot_g = " + (media / "pipe").string() +
                                 "\nboot_h = " + (media / "link.img").string() +
                                 "\nboot_i = " + (media / "folder").string() +
                                 "\nboot_j = /dev/null\nboot_z = " + (media / "clean.img").string() + "\n";
    OpenWith(settings);
    struct Case {
        uint32_t drive;
        uint32_t result;
        uint8_t source;
        uint8_t readError;
    };
    const Case cases[] = {
        {0, KORMX_SCAN_INFECTED, KORMX_SOURCE_FILE, KORMX_READ_DONE},
        {2, KORMX_SCAN_CLEAN, KORMX_SOURCE_FILE, KORMX_READ_DONE},
        {3, KORMX_SCAN_CLEAN, KORMX_SOURCE_FILE, KORMX_READ_DONE},
        {25, KORMX_SCAN_CLEAN, KORMX_SOURCE_FILE, KORMX_READ_DONE},
        {4, KORMX_SCAN_UNREADABLE, KORMX_SOURCE_FILE, KORMX_READ_SHORT},
        {5, KORMX_SCAN_UNREADABLE, KORMX_SOURCE_NONE, KORMX_READ_MISSING},
        {6, KORMX_SCAN_UNREADABLE, KORMX_SOURCE_NONE, KORMX_READ_NOT_FILE},
        {7, KORMX_SCAN_UNREADABLE, KORMX_SOURCE_NONE, KORMX_READ_NOT_FILE},
        {8, KORMX_SCAN_UNREADABLE, KORMX_SOURCE_NONE, KORMX_READ_NOT_FILE},
        {9, KORMX_SCAN_UNREADABLE, KORMX_SOURCE_NONE, KORMX_READ_NOT_FILE},
    };
    for (const Case& c : cases) {
        const BootScan scan = ScanBoot(c.drive);
        EXPECT_EQ(scan.result, c.result) << "drive " << c.drive;
        EXPECT_EQ(scan.boot.drive, c.drive);
        EXPECT_EQ(scan.boot.source, c.source) << "drive " << c.drive;
        EXPECT_EQ(scan.boot.readError, c.readError) << "drive " << c.drive;
        EXPECT_EQ(scan.boot.bootMarker, c.readError == KORMX_READ_DONE ? 1 : 0) << "drive " << c.drive;
        EXPECT_EQ(uint32_t{scan.boot.engineCode}, 0u) << "drive " << c.drive;
        for (uint8_t byte : scan.boot.unused) ASSERT_EQ(byte, 0) << "drive " << c.drive;
        for (uint8_t byte : scan.virus.unused) ASSERT_EQ(byte, 0) << "drive " << c.drive;
        const bool infected = c.result == KORMX_SCAN_INFECTED;
        EXPECT_EQ(Name(scan.virus), infected ? backend.eicarName : "") << "drive " << c.drive;
        EXPECT_EQ(uint32_t{scan.virus.hitOffset}, infected && backend.tellsOffsets ? 62u : 0u);
        EXPECT_EQ(uint32_t{scan.virus.scanned}, c.readError == KORMX_READ_DONE ? 512u : 0u) << "drive " << c.drive;
    }
    // A drive the settings name no source for, and numbers past Z:.
    for (const uint32_t drive : {1u, 10u, 26u, 255u}) {
        const BootScan scan = ScanBoot(drive);
        EXPECT_EQ(scan.result, uint32_t{KORMX_NOT_SUPPORTED}) << drive;
        EXPECT_TRUE(AllZero(scan.boot) && AllZero(scan.virus)) << drive;
    }
}

TEST_P(EveryBytesBackend, MemoryRangesBoundedByTheImage) {
    const BytesBackend& backend = GetParam();
    // 64 KiB with EICAR at paragraph 0x123.
    std::string image(0x10000, '\x90');
    image.replace(0x1230, demo::test::Eicar().size(), demo::test::Eicar());
    WriteFile(media / "memory.bin", image);
    OpenWith("memory_image = " + (media / "memory.bin").string() + "\n");
    struct Case {
        uint16_t first;
        uint16_t last;
        uint32_t result;
        uint32_t scanned;
    };
    const Case cases[] = {
        {0x000, 0xFFF, KORMX_SCAN_INFECTED, 0x10000},
        {0x123, 0x127, KORMX_SCAN_INFECTED, 80},      // the 68 bytes and no more
        {0x000, 0xFFFF, KORMX_SCAN_INFECTED, 0x10000}, // cut at the image's end
        {0x000, 0x122, KORMX_SCAN_CLEAN, 0x1230},      // ends before it
        {0x124, 0xFFF, KORMX_SCAN_CLEAN, 0xEDC0},      // starts inside it
        {0x123, 0x125, KORMX_SCAN_CLEAN, 48},          // ends inside it
        {0xFFF, 0xFFF, KORMX_SCAN_CLEAN, 16},
        {0x1000, 0xFFFF, KORMX_SCAN_UNREADABLE, 0},    // wholly past the image
        {0x200, 0x1FF, KORMX_SCAN_UNREADABLE, 0},      // ends before it starts
    };
    for (const Case& c : cases) {
        const RamScan scan = ScanRam(c.first, c.last);
        const std::string label = std::to_string(c.first) + ".." + std::to_string(c.last);
        EXPECT_EQ(scan.result, c.result) << label;
        EXPECT_EQ(uint32_t{scan.virus.scanned}, c.scanned) << label;
        const bool infected = c.result == KORMX_SCAN_INFECTED;
        EXPECT_EQ(Name(scan.virus), infected ? backend.eicarName : "") << label;
        // Where it starts in the image; the ClamAV backends say only where the range does.
        const uint32_t at = backend.tellsOffsets ? 0x1230u : uint32_t{c.first} * 16;
        EXPECT_EQ(uint32_t{scan.virus.hitOffset}, infected ? at : 0u) << label;
        for (uint8_t byte : scan.virus.unused) ASSERT_EQ(byte, 0) << label;
    }
    // An image that is gone is unreadable; no image named: not supported.
    fs::remove(media / "memory.bin");
    EXPECT_EQ(ScanRam(0, 0xFFF).result, uint32_t{KORMX_SCAN_UNREADABLE});
    OpenWith("boot_a = " + (media / "memory.bin").string() + "\n");
    const RamScan none = ScanRam(0, 0xFFF);
    EXPECT_EQ(none.result, uint32_t{KORMX_NOT_SUPPORTED});
    EXPECT_TRUE(AllZero(none.virus));
}

INSTANTIATE_TEST_SUITE_P(Backends, EveryBytesBackend, ::testing::ValuesIn(kBytesBackends),
                         [](const auto& info) { return std::string(info.param.name); });

// Sources belong to the open that read them: a failed open, a close and an
// open without them leave the scans unsupported.
TEST_F(Library, SourcesLastUntilTheNextOpenOrClose) {
    TempTree media;
    WriteFile(media / "boot.img", Sector(demo::test::Eicar(), 100));
    const std::string sources = "boot_c = " + (media / "boot.img").string() +
                                "\nmemory_image = " + (media / "boot.img").string() + "\n";
    WriteSettings(sources);
    ASSERT_EQ(Open(""), uint32_t{KORMX_OPEN_DONE});
    EXPECT_EQ(ScanBoot(2).result, uint32_t{KORMX_SCAN_INFECTED});
    EXPECT_EQ(ScanRam(0, 31).result, uint32_t{KORMX_SCAN_INFECTED});
    ASSERT_EQ(KORM_CloseLib(), 1u);
    EXPECT_EQ(ScanBoot(2).result, uint32_t{KORMX_NOT_SUPPORTED});
    EXPECT_EQ(ScanRam(0, 31).result, uint32_t{KORMX_NOT_SUPPORTED});
    WriteSettings(sources + "colour = blue\n");
    ASSERT_EQ(Open(""), uint32_t{KORMX_OPEN_BAD_SETTINGS});
    EXPECT_EQ(ScanBoot(2).result, uint32_t{KORMX_NOT_SUPPORTED});
    WriteSettings(sources);
    ASSERT_EQ(Open(""), uint32_t{KORMX_OPEN_DONE});
    WriteSettings("");
    ASSERT_EQ(Open(""), uint32_t{KORMX_OPEN_DONE});
    EXPECT_EQ(ScanBoot(2).result, uint32_t{KORMX_NOT_SUPPORTED});
}

// --- walks --------------------------------------------------------------------

std::map<std::string, uint16_t> Results(const std::vector<Expected>& table) {
    std::map<std::string, uint16_t> results;
    for (const Expected& expected : table) results[expected.file] = static_cast<uint16_t>(expected.result);
    return results;
}

TEST_F(Library, TwoThreadsWalkWithLibclamavAtOnce) {
    ASSERT_EQ(Open(g_shared->database.string()), uint32_t{KORMX_OPEN_DONE});
    // Two trees: one with every sample below a subfolder, one clean.
    TempTree infected;
    TempTree clean;
    for (const Expected& expected : kClamavTable) {
        if (expected.result == 6 || expected.result == 1) {
            fs::create_directories(infected / "deep");
            fs::copy_file(File(expected.file), infected / "deep" / expected.file);
        }
    }
    for (int i = 0; i < 40; ++i) WriteFile(clean / ("sub" + std::to_string(i % 4)) / ("f" + std::to_string(i)), "plain text");
    std::map<std::string, uint16_t> expected = Results(kClamavTable);
    expected.erase("missing.txt");
    expected.erase("pipe");
    for (int round = 0; round < 5; ++round) {
        uint16_t infectedVerdict = 0;
        uint16_t cleanVerdict = 0;
        std::map<std::string, uint16_t> infectedResults;
        std::map<std::string, uint16_t> cleanResults;
        std::thread first([&] {
            ResultWindow window;
            infectedVerdict = Walk(infected.root(), window);
            infectedResults = window.results;
        });
        std::thread second([&] {
            ResultWindow window;
            cleanVerdict = Walk(clean.root(), window);
            cleanResults = window.results;
        });
        first.join();
        second.join();
        EXPECT_EQ(infectedVerdict, 6);
        EXPECT_EQ(cleanVerdict, 1);
        EXPECT_EQ(infectedResults, expected);
        EXPECT_EQ(cleanResults.size(), 40u);
        for (const auto& [name, result] : cleanResults) EXPECT_EQ(result, 1) << name;
    }
}

TEST_F(Library, ClamdStoppedInAWalkLeavesTheRestUnreadable) {
    TempTree own;
    ClamdDaemon daemon(own / "clamd", g_shared->database);
    ASSERT_TRUE(daemon.Start());
    ASSERT_EQ(Open("clamd:" + daemon.Socket()), uint32_t{KORMX_OPEN_DONE});
    TempTree tree;
    for (int i = 0; i < 6; ++i) WriteFile(tree / ("f" + std::to_string(i) + ".txt"), "plain text");
    ResultWindow window;
    int seen = 0;
    window.onMessage = [&] {
        if (++seen == 2) daemon.Stop();
    };
    EXPECT_EQ(Walk(tree.root(), window), 4);
    ASSERT_EQ(window.results.size(), 6u);
    int unreadable = 0;
    for (const auto& [name, result] : window.results) {
        EXPECT_TRUE(result == 1 || result == 4) << name;
        unreadable += result == 4 ? 1 : 0;
    }
    EXPECT_EQ(unreadable, 4);
    // Away: a new open fails; back: the session comes back on the next
    // request without a new open, and a new open works.
    EXPECT_EQ(ScanOne(File("eicar.com")).result, 4u);
    ASSERT_TRUE(daemon.Start());
    EXPECT_EQ(ScanOne(File("eicar.com")).name, kEicarName);
    daemon.Stop();
    EXPECT_EQ(Open("clamd:" + daemon.Socket()), uint32_t{KORMX_OPEN_CLAMD_AWAY});
    ASSERT_TRUE(daemon.Start());
    ASSERT_EQ(Open("clamd:" + daemon.Socket()), uint32_t{KORMX_OPEN_DONE});
    EXPECT_EQ(ScanOne(File("deflated.zip")).name, kEicarName);
    // A restart between two requests: the kept session is stale, the file
    // is still judged on a new one.
    daemon.Stop();
    ASSERT_TRUE(daemon.Start());
    EXPECT_EQ(ScanOne(File("nested.zip")).name, kEicarName);
}

// A file longer than the backend or the daemon takes is not scanned whole:
// result 4 with the size limit, sent at most once, and the session after it
// works.
TEST_F(Library, ClamdStreamLimitsAreNotScannedWhole) {
    TempTree tree;
    WriteFile(tree / "long.bin", std::string(3 * 1024 * 1024, 'x'));
    struct Case {
        std::string clamd;
        const char* streamMax;
        uint32_t result;
        const char* words;  // the daemon's own
    };
    // The daemon's StreamMaxLength is 2M; on its Unix socket the file goes
    // as a descriptor, no stream, and is judged whole.
    const Case cases[] = {
        {g_shared->daemon->Socket(), "1M", 4, ""},
        {g_shared->daemon->Tcp(), "1M", 4, ""},
        {g_shared->daemon->Tcp(), "8M", 4, "INSTREAM size limit exceeded. ERROR"},
        {g_shared->daemon->Socket(), "8M", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clamd + " " + c.streamMax);
        WriteSettings("clamd = " + c.clamd + "\nstream_max_length = " + c.streamMax + "\n");
        ASSERT_EQ(Open(""), uint32_t{KORMX_OPEN_DONE});
        const Scanned scanned = ScanOne((tree / "long.bin").string());
        EXPECT_EQ(scanned.result, c.result);
        EXPECT_EQ(scanned.report.limit, c.result == 4 ? KORMX_LIMIT_SIZE : KORMX_LIMIT_NONE);
        EXPECT_STREQ(scanned.report.engineWords, c.words);
        // No daemon failed for it.
        EXPECT_EQ(scanned.report.daemonEvent, KORMX_DAEMON_NONE);
        EXPECT_EQ(ScanOne(File("eicar.gz")).name, kEicarName);
    }
}

// --- limits ---------------------------------------------------------------------

uint32_t OpenWithLimits(const std::string& path, const char (&marker)[8], uint32_t maxFiles, uint32_t maxRecursion) {
    KORMX_OpenParams params = {};
    std::memcpy(params.limitsMarker, marker, sizeof params.limitsMarker);
    params.maxFiles = maxFiles;
    params.maxRecursion = maxRecursion;
    SetText(params.path, path);
    KORM_OpenParams given;
    std::memcpy(&given, &params, sizeof given);
    return KORM_OpenLib(&given);
}

std::string LimitFile(const char* name) { return (g_shared->tree / "limits" / name).string(); }

// A file that a limit kept from being scanned whole is never clean: it is
// not scanned (result 4) and its report names the limit.
TEST_F(Library, LimitsMetAreNotScannedWholeInEveryClamavBackend) {
    struct Case {
        const char* settings;  // the settings file, beside the database or daemon
        const char (&marker)[8];
        uint32_t maxFiles;     // in the OpenParams
        uint32_t maxRecursion;
        std::string file;
        uint32_t result;
        uint8_t limit;
    };
    static const char kNoMarker[8] = {};
    const std::string db = g_shared->database.string();
    const std::vector<Case> cases = {
        // libclamav's own defaults: 100 MiB a file, 17 levels.
        {"", kNoMarker, 0, 0, LimitFile("big.bin"), 4, KORMX_LIMIT_SIZE},
        {"", kNoMarker, 0, 0, LimitFile("deep.zip"), 4, KORMX_LIMIT_NESTING},
        {"", kNoMarker, 0, 0, LimitFile("many.zip"), 1, KORMX_LIMIT_NONE},
        {"", kNoMarker, 0, 0, File("missing.txt"), 4, KORMX_LIMIT_NONE},
        // The settings file's limits, and the OpenParams' over them.
        {"max_files = 2\n", kNoMarker, 0, 0, LimitFile("many.zip"), 4, KORMX_LIMIT_FILES},
        {"max_scansize = 100\n", kNoMarker, 0, 0, File("large.bin"), 4, KORMX_LIMIT_SIZE},
        {"max_files = 2\n", KORMX_LIMITS_MARKER, 10, 0, LimitFile("many.zip"), 1, KORMX_LIMIT_NONE},
        {"max_recursion = 17\n", KORMX_LIMITS_MARKER, 0, 1, File("nested.zip"), 4, KORMX_LIMIT_NESTING},
        // Engine bytes without the marker are another client's: not limits.
        {"", kNoMarker, 0, 1, File("nested.zip"), 6, KORMX_LIMIT_NONE},
    };
    for (const Case& c : cases) {
        WriteSettings(std::string("database = ") + db + "\n" + c.settings);
        ASSERT_EQ(OpenWithLimits("", c.marker, c.maxFiles, c.maxRecursion), uint32_t{KORMX_OPEN_DONE}) << c.settings;
        ASSERT_EQ(Info().backend, KORMX_BACKEND_LIBCLAMAV);
        const Scanned scanned = ScanOne(c.file);
        EXPECT_EQ(scanned.result, c.result) << c.file << " " << c.settings;
        EXPECT_EQ(scanned.report.limit, c.limit) << c.file << " " << c.settings;
        EXPECT_EQ(scanned.name, c.result == 6 ? kEicarName : "") << c.file;
    }
    // clamd with AlertExceedsMax: the same for its own limits, and the
    // session goes on after it.
    ASSERT_EQ(Open("clamd:" + g_shared->daemon->Socket()), uint32_t{KORMX_OPEN_DONE});
    // 150 MiB with its signature at the end: past what is sent.
    const Scanned big = ScanOne(LimitFile("big.bin"));
    EXPECT_EQ(big.result, 4u);
    EXPECT_EQ(big.report.limit, KORMX_LIMIT_SIZE);
    const Scanned deep = ScanOne(LimitFile("deep.zip"));
    EXPECT_EQ(deep.result, 4u);
    EXPECT_EQ(deep.report.limit, KORMX_LIMIT_NESTING);
    EXPECT_EQ(deep.name, "");
    EXPECT_EQ(ScanOne(File("nested.zip")).name, kEicarName);
}

// --- the result cache ----------------------------------------------------------

KORMX_CacheInfo CacheInfo() {
    KORMX_CacheInfo info = {};
    std::memcpy(info.marker, KORMX_CACHE_INFO_MARKER, sizeof KORMX_CACHE_INFO_MARKER);
    KORM_GetInfo(reinterpret_cast<KORM_EngineInfo*>(&info));
    return info;
}

// A cache of the test's own, named by the settings file.
class CachedLibrary : public Library {
protected:
    void SetUp() override {
        Library::SetUp();
        unsetenv("KORMW32X_CACHE");
        fs::copy(g_shared->database, tree / "db", fs::copy_options::recursive);
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) WriteFile(tree / name, std::string("clean ") + name);
        // Older than the engine's settling time: kept when found clean.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    void TearDown() override {
        Library::TearDown();
        setenv("KORMW32X_CACHE", "off", 1);
    }
    // Opens with these settings over the test's cache and database, and
    // scans the files: the number served from the cache.
    int OpenAndScan(const std::string& settings, const std::string& open, std::vector<const char*> files) {
        KORM_CloseLib();
        WriteSettings("cache_path = " + (tree / "cache").string() + "\n" + settings);
        EXPECT_EQ(Open(open), uint32_t{KORMX_OPEN_DONE}) << settings << open;
        int served = 0;
        for (const char* file : files) {
            const Scanned scanned = ScanOne((tree / file).string());
            EXPECT_EQ(scanned.result, 1u) << file;
            served += scanned.report.cached;
        }
        return served;
    }
    std::string Database() const { return (tree / "db").string(); }

    TempTree tree;
};

TEST_F(CachedLibrary, LibclamavServesOnlyWhatTheSameDatabaseAndLimitsFoundClean) {
    EXPECT_EQ(OpenAndScan("", Database(), {"a.txt", "b.txt"}), 0);
    EXPECT_EQ(CacheInfo().state, KORMX_CACHE_ON);
    EXPECT_EQ(OpenAndScan("", Database(), {"a.txt", "b.txt"}), 2);
    EXPECT_EQ(uint64_t{CacheInfo().records}, 2u);  // a copy: the packed field may be unaligned

    // A signature file added to the database, or one changed in place
    // with its size and times as they were: nothing from before.
    WriteFile(tree / "db/extra.ndb", "Korm.Test.Extra:0:*:6b6f726d2d65787472612d6279746573\n");
    EXPECT_EQ(OpenAndScan("", Database(), {"a.txt", "b.txt"}), 0);
    EXPECT_EQ(OpenAndScan("", Database(), {"a.txt", "b.txt"}), 2);
    struct stat before;
    ASSERT_EQ(stat((tree / "db/extra.ndb").c_str(), &before), 0);
    WriteFile(tree / "db/extra.ndb", "Korm.Test.Extra:0:*:6b6f726d2d65787472612d6279746574\n");
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, (tree / "db/extra.ndb").c_str(), times, 0), 0);
    EXPECT_EQ(OpenAndScan("", Database(), {"a.txt", "b.txt"}), 0);

    // Every limit is part of the key.
    EXPECT_EQ(OpenAndScan("max_scansize = 1000000\n", Database(), {"a.txt"}), 0);
    EXPECT_EQ(OpenAndScan("max_scansize = 1000000\n", Database(), {"a.txt"}), 1);
    EXPECT_EQ(OpenAndScan("max_scansize = 1000001\n", Database(), {"a.txt"}), 0);
    EXPECT_EQ(OpenAndScan("max_recursion = 5\n", Database(), {"a.txt"}), 0);

    // Off in the settings file: neither read nor written.
    EXPECT_EQ(OpenAndScan("cache = off\n", Database(), {"a.txt", "b.txt"}), 0);
    EXPECT_EQ(CacheInfo().state, KORMX_CACHE_OFF);
}

// A database that loaded before, its files' bytes and states as they were,
// loads at the first file the cache does not serve; any other loads at the
// open, so its faults are the open's. No file is clean from the cache once
// the database does not load.
TEST_F(CachedLibrary, OnlyTheDatabaseThatLoadedBeforeWaitsForItsFirstFile) {
    EXPECT_EQ(OpenAndScan("", Database(), {"a.txt"}), 0);
    const uint32_t signatures = Info().signatureCount;
    ASSERT_GT(signatures, 0u);
    EXPECT_EQ(OpenAndScan("", Database(), {"a.txt"}), 1);
    EXPECT_EQ(uint32_t{Info().signatureCount}, signatures);
    EXPECT_EQ(uint64_t{CacheInfo().records}, 1u);
    // The names are read from the files all the same.
    EXPECT_EQ(VirusNames(), (std::vector<std::string>{"Korm.Test.Eicar", "Korm.Test.Logical", "Korm.Test.Body"}));

    // A name that is not UTF-8 added after the open: the load is refused,
    // file and line named, before libclamav could match it.
    WriteFile(tree / "db/name.ndb", "Korm.Bad\xff:0:*:4b4f524d5733322d626f64792d746573742d7061747465726e\n");
    const Scanned named = ScanOne(File("body.bin"));
    EXPECT_EQ(named.result, uint32_t{KORMX_SCAN_UNREADABLE});
    EXPECT_NE(std::string(named.report.engineWords).find("name.ndb, line 1"), std::string::npos)
        << named.report.engineWords;
    fs::remove(tree / "db/name.ndb");
    EXPECT_EQ(OpenAndScan("", Database(), {"a.txt"}), 1);

    // Broken after the open: the first file not served is not scanned, and
    // from then on nothing is served either.
    WriteBadDatabase(tree / "db/bad.ndb");
    const Scanned unserved = ScanOne((tree / "b.txt").string());
    EXPECT_EQ(unserved.result, uint32_t{KORMX_SCAN_UNREADABLE});
    EXPECT_NE(std::string(unserved.report.engineWords).find("the database did not load"), std::string::npos);
    const Scanned after = ScanOne((tree / "a.txt").string());
    EXPECT_EQ(after.result, uint32_t{KORMX_SCAN_UNREADABLE});
    EXPECT_EQ(after.report.cached, 0);
    EXPECT_EQ(ScanOne(File("eicar.com")).result, uint32_t{KORMX_SCAN_UNREADABLE});

    // Broken on disk, or changed in place with its size and times as they
    // were: refused at the open, in libclamav's words.
    KORM_CloseLib();
    WriteSettings("cache_path = " + (tree / "cache").string() + "\n");
    EXPECT_EQ(Open(Database()), uint32_t{KORMX_OPEN_BAD_DATABASE});
    EXPECT_NE(std::string(Details().words).find("bad.ndb"), std::string::npos) << Details().words;
    fs::remove(tree / "db/bad.ndb");
    EXPECT_EQ(OpenAndScan("", Database(), {"a.txt"}), 1);
    KORM_CloseLib();
    const fs::path hashes = tree / "db/korm.hdb";
    struct stat before;
    ASSERT_EQ(stat(hashes.c_str(), &before), 0);
    WriteFile(hashes, std::string(static_cast<std::size_t>(before.st_size), 'x'));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, hashes.c_str(), times, 0), 0);
    EXPECT_EQ(Open(Database()), uint32_t{KORMX_OPEN_BAD_DATABASE});
    EXPECT_NE(std::string(Details().words).find("korm.hdb"), std::string::npos) << Details().words;
    fs::copy_file(g_shared->database / "korm.hdb", hashes, fs::copy_options::overwrite_existing);

    // A fork loads what was put off in the parent first: the child shares
    // it, and the parent's engine no longer depends on the files.
    EXPECT_EQ(OpenAndScan("", Database(), {"a.txt"}), 0);
    EXPECT_EQ(OpenAndScan("", Database(), {"a.txt"}), 1);
    TempTree temp;
    const std::vector<ChildScan> child = ScanInChild({(tree / "b.txt").string()}, temp.root().c_str(), nullptr);
    ASSERT_EQ(child.size(), 1u);
    EXPECT_EQ(child[0].result, uint32_t{KORMX_SCAN_CLEAN});
    WriteBadDatabase(tree / "db/bad.ndb");
    EXPECT_EQ(ScanOne((tree / "b.txt").string()).result, uint32_t{KORMX_SCAN_CLEAN});
    fs::remove(tree / "db/bad.ndb");

    // Changed after the open but loading well: its verdicts stand, and none
    // is kept under the key of the database that was there at the open.
    EXPECT_EQ(OpenAndScan("", Database(), {"a.txt"}), 1);
    WriteFile(tree / "db/extra.ndb", "Korm.Test.Extra:0:*:6b6f726d2d65787472612d6279746573\n");
    EXPECT_EQ(ScanOne((tree / "b.txt").string()).result, uint32_t{KORMX_SCAN_CLEAN});
    EXPECT_EQ(ScanOne(File("eicar.com")).name, kEicarName);
    EXPECT_EQ(uint64_t{CacheInfo().remembered}, 0u);
    // Nor is anything served that the database of the open found clean.
    EXPECT_EQ(uint32_t{ScanOne((tree / "a.txt").string()).report.cached}, 0u);
}

TEST_F(CachedLibrary, ClamdVerdictsAreNeverKept) {
    const std::string daemon = "clamd:" + g_shared->daemon->Socket();
    EXPECT_EQ(OpenAndScan("", daemon, {"a.txt"}), 0);
    EXPECT_EQ(CacheInfo().state, KORMX_CACHE_UNCACHEABLE);
    EXPECT_EQ(OpenAndScan("", daemon, {"a.txt"}), 0);
    EXPECT_FALSE(fs::exists(tree / "cache/clean.cache"));
}

TEST_F(CachedLibrary, ABoundedCacheDropsTheLeastRecentlySeen) {
    // Room for two records: the header, two of 24 bytes, the digest.
    const std::string small = "cache_size = " + std::to_string(32 + 2 * 24 + 32) + "\n";
    EXPECT_EQ(OpenAndScan(small, Database(), {"a.txt"}), 0);
    KORM_CloseLib();
    // Seen a second later than a.txt.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(OpenAndScan(small, Database(), {"b.txt", "c.txt"}), 0);
    KORM_CloseLib();
    EXPECT_EQ(fs::file_size(tree / "cache/clean.cache"), 32u + 2 * 24 + 32);
    EXPECT_EQ(OpenAndScan(small, Database(), {"b.txt", "c.txt"}), 2);
    EXPECT_EQ(OpenAndScan(small, Database(), {"a.txt"}), 0);

    for (const char* wrong : {"cache_size = 10\n", "cache_size = 2G\n", "cache = maybe\n", "cache_trust = nfs\n",
                              "cache_path =\n"}) {
        KORM_CloseLib();
        WriteSettings(wrong);
        EXPECT_EQ(Open(Database()), uint32_t{KORMX_OPEN_BAD_SETTINGS}) << wrong;
    }
}

// The demo reads a file whole, so its one limit is the size.
TEST_F(Library, DemoStopsAtTheSizeLimitAndNeverCallsTheRestClean) {
    TempTree tree;
    const std::string eicar = demo::test::Eicar();
    WriteFile(tree / "tail.com", std::string(2048, 'x') + eicar);
    WriteFile(tree / "head.com", eicar + std::string(2048, 'x'));
    WriteFile(tree / "small.com", std::string(1024, 'x'));
    for (const char* settings : {"max_filesize = 1K\n", "max_scansize = 1K\nmax_filesize = 1M\n"}) {
        WriteSettings(settings);
        ASSERT_EQ(Open(""), uint32_t{KORMX_OPEN_DONE});
        const Scanned tail = ScanOne((tree / "tail.com").string());
        EXPECT_EQ(tail.result, 4u) << settings;
        EXPECT_EQ(tail.report.limit, KORMX_LIMIT_SIZE) << settings;
        EXPECT_EQ(ScanOne((tree / "head.com").string()).result, 6u) << settings;
        const Scanned small = ScanOne((tree / "small.com").string());
        EXPECT_EQ(small.result, 1u) << settings;
        EXPECT_EQ(small.report.limit, KORMX_LIMIT_NONE);
    }
    // A sparse file past the limit is not read to its end.
    WriteSettings("max_filesize = 100M\n");
    ASSERT_EQ(Open(""), uint32_t{KORMX_OPEN_DONE});
    EXPECT_EQ(ScanOne(LimitFile("big.bin")).report.limit, KORMX_LIMIT_SIZE);
}

// --- kormscan -----------------------------------------------------------------

class KormscanWithClamav : public Library {
protected:
    void SetUp() override {
        Library::SetUp();
        // Three copies of EICAR: one plain, two in archives.
        for (const char* name : {"eicar.com", "deflated.zip", "nested.zip"}) {
            fs::create_directories(tree / "sub");
            fs::copy_file(File(name), tree / "sub" / name);
        }
        WriteFile(tree / "readme.txt", "clean\n");
    }
    TempTree tree;
};

TEST_F(KormscanWithClamav, DatabaseAndClamdFindEveryCopy) {
    for (const std::string& engine :
         {"-d " + g_shared->database.string(), "--database " + (g_shared->database / "korm.hdb").string(),
          "--clamd " + g_shared->daemon->Socket(), "--clamd " + g_shared->daemon->Tcp()}) {
        const KormscanRun run = Kormscan(engine + " --recurse " + tree.root().string());
        EXPECT_EQ(run.status, 1) << engine << run.err;
        EXPECT_NE(run.out.find("4 files: 3 infected, 1 clean"), std::string::npos) << engine << run.out;
        EXPECT_NE(run.out.find("sub/nested.zip\tkind 13\tinfected\tKorm.Test.Eicar.UNOFFICIAL"), std::string::npos)
            << run.out;
    }
    // The demo alone sees the plain copy only.
    const KormscanRun demo = Kormscan("--recurse --all-kinds " + tree.root().string());
    EXPECT_NE(demo.out.find("4 files: 1 infected, 3 clean"), std::string::npos) << demo.out;
}

// Workers find what threads and one batch find, with their temporary files
// in a memory folder too small for an archive's members: those go to the
// disk, and nothing of them is left.
TEST_F(KormscanWithClamav, WorkersWithAFullMemoryFolderFindEveryCopy) {
    TempTree temp;
    const std::string common = "-d " + g_shared->database.string() + " --tmpdir " + temp.root().string() + " --recurse ";
    for (const char* jobs : {"-j 1 ", "-j 4 --tmpdir-memory 4K ", "-j 4 --tmpdir-memory 0 ", "-j 4 --threads "}) {
        const KormscanRun run = Kormscan(common + jobs + tree.root().string());
        EXPECT_EQ(run.status, 1) << jobs << run.err;
        EXPECT_NE(run.out.find("4 files: 3 infected, 1 clean"), std::string::npos) << jobs << run.out;
        EXPECT_TRUE(fs::is_empty(temp.root())) << jobs;
    }
}

// Files deeper than the system's own calls take a path reach libclamav and
// clamd (its descriptor on the socket, its bytes over TCP) by their full
// paths, and are set up and checked.
TEST_F(KormscanWithClamav, FilesAtAnyDepth) {
    const std::string eicar = demo::test::ReadFile(File("eicar.com"));
    for (const size_t depth : {300u, 1000u, 5000u}) {
        const std::string top = (tree / ("deep" + std::to_string(depth))).string();
        const std::string bottom = top + "/" + korm::test::Chain(depth - top.size() - 1 - 10, 'd');
        const std::string found = bottom + "/eicar.com";
        ASSERT_EQ(found.size(), depth);
        WriteFile(found, eicar);
        WriteFile(bottom + "/clean.com", "clean\n");
        for (const std::string& engine : {"-d " + g_shared->database.string(), "--clamd " + g_shared->daemon->Socket(),
                                          "--clamd " + g_shared->daemon->Tcp()}) {
            SCOPED_TRACE(std::to_string(depth) + " " + engine);
            const KormscanRun run = Kormscan(engine + " --recurse " + top);
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.out.find(found + "\tkind 1\tinfected\tKorm.Test.Eicar.UNOFFICIAL\n"), std::string::npos);
            EXPECT_NE(run.out.find("2 files: 1 infected, 1 clean\n"), std::string::npos) << run.out.substr(0, 300);
        }
        const std::string db = "-d " + g_shared->database.string() + " ";
        const KormscanRun setup = Kormscan(db + "--setup --checksums SUMS.KRM --recurse " + top);
        EXPECT_NE(setup.out.find(bottom + "/clean.com\tkind 1\tset up\n"), std::string::npos) << setup.err;
        const KormscanRun check = Kormscan("--clamd " + g_shared->daemon->Socket() + " --checksums SUMS.KRM --recurse " + top);
        EXPECT_NE(check.out.find(bottom + "/clean.com\tkind 1\tclean\n"), std::string::npos) << check.err;
    }
}

TEST_F(KormscanWithClamav, LimitsGivenOnTheCommandLineAreNotScannedWhole) {
    fs::copy_file(File("large.bin"), tree / "large.bin");
    const std::string db = "-d " + g_shared->database.string() + " ";
    const KormscanRun run = Kormscan(db + "--max-filesize 1M --max-recursion=1 --recurse " + tree.root().string());
    // One level only: both zips. The plain copy still makes it infected.
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("large.bin\tkind 3\tnot scanned whole: size limit\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("sub/nested.zip\tkind 13\tnot scanned whole: nesting limit\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("5 files: 1 infected, 3 not scanned whole, 1 clean\n"), std::string::npos) << run.out;
    // Only what was not scanned whole: its own verdict, the unreadable's status.
    const KormscanRun alone = Kormscan(db + "--json --max-filesize=1M " + (tree / "large.bin").string());
    EXPECT_EQ(alone.status, 2) << alone.out << alone.err;
    EXPECT_NE(alone.out.find("\"result\":4,\"status\":\"not scanned whole: size limit\""), std::string::npos)
        << alone.out;
    EXPECT_NE(alone.out.find("\"results\":{\"not scanned whole\":1}"), std::string::npos) << alone.out;
    EXPECT_NE(alone.out.find("\"verdict_text\":\"files not scanned whole\""), std::string::npos) << alone.out;
    // The settings file keeps its keys; the command line decides over it.
    WriteSettings("max_filesize = 1M\n");
    EXPECT_EQ(Kormscan(db + (tree / "large.bin").string()).status, 2);
    const KormscanRun lifted = Kormscan(db + "--max-filesize 4294967295 " + (tree / "large.bin").string());
    EXPECT_EQ(lifted.status, 1) << lifted.out << lifted.err;
}

// A zip of one stored member marked encrypted (general purpose bit 0), as
// a password-protected archive is: libclamav cannot read what it holds.
std::string EncryptedZip() {
    const std::string name = "secret.txt", body(64, 'x');
    const auto le16 = [](uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    const auto le32 = [&](uint32_t v) { return le16(static_cast<uint16_t>(v)) + le16(static_cast<uint16_t>(v >> 16)); };
    const std::string common = le16(20) + le16(1) + le16(0) + le16(0) + le16(0) + le32(0) + le32(64) + le32(64) +
                               le16(static_cast<uint16_t>(name.size())) + le16(0);
    const std::string local = "PK\x03\x04" + common + name + body;
    const std::string central = "PK\x01\x02" + le16(20) + common + le16(0) + le16(0) + le16(0) + le32(0) + le32(0) + name;
    return local + central + "PK\x05\x06" + le16(0) + le16(0) + le16(1) + le16(1) +
           le32(static_cast<uint32_t>(central.size())) + le32(static_cast<uint32_t>(local.size())) + le16(0);
}

// ClamAV's detection options reach libclamav from the command line or the
// settings file. An encrypted archive is never clean: not scanned whole,
// or a finding with --alert-encrypted; clamd refuses what it cannot honour.
TEST_F(KormscanWithClamav, DetectionOptionsAndEncryptedArchives) {
    const fs::path locked = tree / "locked.zip";
    WriteFile(locked, EncryptedZip());
    const std::string engine = "-d " + g_shared->database.string() + " ";
    const struct {
        std::string args;
        int status;
        std::string line;
    } cases[] = {
        {"", 2, "locked.zip\tkind 13\tnot scanned whole: encrypted\n"},
        {"--heuristic-alerts=no ", 2, "locked.zip\tkind 13\tnot scanned whole: encrypted\n"},
        {"--alert-encrypted ", 1, "locked.zip\tkind 13\tinfected\tHeuristics.Encrypted.Zip\n"},
        {"--alert-encrypted=yes --detect-pua --alert-macros ", 1, "\tinfected\tHeuristics.Encrypted.Zip\n"},
        {"--alert-encrypted --alert-encrypted=no ", 2, "\tnot scanned whole: encrypted\n"},
    };
    for (const auto& each : cases) {
        const KormscanRun run = Kormscan(engine + each.args + locked.string());
        EXPECT_EQ(run.status, each.status) << each.args << run.out << run.err;
        EXPECT_NE(run.out.find(each.line), std::string::npos) << each.args << run.out;
    }
    WriteSettings("alert_encrypted = yes\n");
    EXPECT_EQ(Kormscan(engine + locked.string()).status, 1);
    EXPECT_EQ(Kormscan(engine + "--alert-encrypted=no " + locked.string()).status, 2);
    WriteSettings("detect_pua = perhaps\n");
    const KormscanRun wrong = Kormscan(engine + locked.string());
    EXPECT_EQ(wrong.status, 5);
    EXPECT_NE(wrong.err.find("detect_pua"), std::string::npos) << wrong.err;
    std::error_code ignored;
    fs::remove(SettingsFile(), ignored);

    const KormscanRun clamd = Kormscan("--detect-pua --clamd " + g_shared->daemon->Socket() + " " + locked.string());
    EXPECT_EQ(clamd.status, 5) << clamd.out;
    EXPECT_NE(clamd.err.find("detect_pua"), std::string::npos) << clamd.err;
    for (const char* refused : {"--scan-archive=no", "--detect-pua=maybe", "--alert-macros=1"}) {
        EXPECT_EQ(Kormscan(engine + refused + std::string(" ") + locked.string()).status, 6) << refused;
    }
    EXPECT_EQ(Kormscan(engine + "--scan-archive=yes " + locked.string()).status, 2);
}

// The version of the libclamav that the engine module runs.
std::string ClamavVersion() {
    Open(g_shared->database.string());
    const KORMX_EngineInfo info = Info();
    KORM_CloseLib();
    return std::string(info.engineVersion, strnlen(info.engineVersion, sizeof info.engineVersion));
}

// -V opens what the options and the settings would open and says so.
TEST_F(KormscanWithClamav, VersionNamesTheEngineOfEveryChoice) {
    TempTree installed;
    fs::copy(g_shared->database, installed / "db");
    const std::string database = g_shared->database.string();
    const std::string socket = g_shared->daemon->Socket();
    const std::string libclamav = "engine: libclamav " + ClamavVersion() + ", ";
    const std::string clamd = "engine: clamd " + ClamavVersion();
    const std::string demo = "engine: demo, 1 test signature: not a virus scan\n";
    const std::string settings = "settings file: " + SettingsFile().string() + "\n";
    const std::string none = "settings file: none\n";
    const struct {
        std::string installed;  // the stand-in for ClamAV's installed database
        std::string settings;
        std::string arguments;
        std::vector<std::string> lines;
    } cases[] = {
        {"", "", "-d " + database, {libclamav, "database: " + database + "\n", "chosen by: the command line\n", none}},
        {"", "", "--clamd " + socket, {clamd, "clamd: " + socket + "\n", "chosen by: the command line\n", none}},
        {"", "", "--signatures " + (tree / "readme.txt").string(), {"cannot be opened"}},
        {"", "backend = libclamav\ndatabase = " + database + "\n", "",
         {libclamav, "database: " + database + "\n", "chosen by: the settings file\n", settings}},
        {(installed / "db").string(), "", "",
         {libclamav, "database: " + (installed / "db").string() + "\n", "chosen by: nothing: ClamAV's installed database\n", none}},
        {(installed / "db").string(), "max_files = 10\n", "", {libclamav, "chosen by: nothing: ClamAV's", settings}},
        {(installed / "missing").string(), "", "",
         {demo, "chosen by: nothing: ClamAV's installed database " + (installed / "missing").string() +
                    ": cannot read the ClamAV database\n", none}},
        {"", "", "", {demo, "chosen by: nothing\n", none}},
    };
    for (const auto& c : cases) {
        std::error_code ignored;
        fs::remove(SettingsFile(), ignored);
        if (!c.settings.empty()) WriteSettings(c.settings);
        const Variable standIn(kInstalledVariable, c.installed);
        const KormscanRun run = Kormscan("-V " + c.arguments);
        for (const std::string& line : c.lines) {
            EXPECT_NE(run.out.find(line), std::string::npos) << c.arguments << c.settings << "\n" << run.out << run.err;
        }
    }
    // A signature file that is no signature file says why.
    const KormscanRun wrong = Kormscan("-V --signatures " + (tree / "readme.txt").string());
    EXPECT_EQ(wrong.status, 5);
    EXPECT_NE(wrong.err.find("readme.txt: signature file damaged at line 1"), std::string::npos) << wrong.err;
}

// The summary, its JSON and standard error name the engine that scanned.
TEST_F(KormscanWithClamav, EveryReportNamesTheEngine) {
    const std::string db = "-d " + g_shared->database.string() + " -r " + tree.root().string();
    const KormscanRun text = Kormscan(db);
    const std::string engine = "engine: libclamav " + ClamavVersion() + ", ";
    EXPECT_NE(text.out.find("\n" + engine), std::string::npos) << text.out;
    EXPECT_NE(text.err.find("kormscan: " + engine), std::string::npos) << text.err;
    const KormscanRun json = Kormscan("--json " + db);
    EXPECT_NE(json.out.find(",\"backend\":\"libclamav\",\"engine_version\":\"" + ClamavVersion() + "\""),
              std::string::npos)
        << json.out;
    Open(g_shared->database.string());
    EXPECT_NE(json.out.find(",\"signatures\":" + std::to_string(Info().signatureCount) + "}"), std::string::npos)
        << json.out;
    const KormscanRun demo = Kormscan("--json " + tree.root().string());
    EXPECT_NE(demo.out.find("\"engine\":\"demo, 1 test signature: not a virus scan\",\"backend\":\"demo\""),
              std::string::npos)
        << demo.out;
}

// clamd's own ERROR reply, with the file it is about.
TEST_F(KormscanWithClamav, ClamdsErrorIsInTheReport) {
    WriteFile(tree / "long.bin", std::string(3 * 1024 * 1024, 'x'));
    // Over TCP the file goes as a stream, past the daemon's StreamMaxLength.
    WriteSettings("clamd = " + g_shared->daemon->Tcp() + "\nstream_max_length = 8M\n");
    const KormscanRun run = Kormscan((tree / "long.bin").string());
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_NE(run.out.find("long.bin\tkind 3\tnot scanned whole: size limit\tINSTREAM size limit exceeded. ERROR\n"),
              std::string::npos)
        << run.out;
    const KormscanRun json = Kormscan("--json " + (tree / "long.bin").string());
    EXPECT_NE(json.out.find("\"reason\":\"INSTREAM size limit exceeded. ERROR\""), std::string::npos) << json.out;
}

// The clamscan format, read by the kind of script written against clamscan:
// the FOUND lines, the OK lines, the summary block's numbers.
TEST_F(KormscanWithClamav, ClamavFormatReadsAsClamscansOutput) {
    WriteFile(tree / "long.bin", std::string(3 * 1024 * 1024, 'x'));
    const std::string script =
        "import re, subprocess, sys\n"
        "out = subprocess.run(sys.argv[1:], capture_output=True, text=True)\n"
        "found, ok, errors, summary = [], [], [], {}\n"
        "for line in out.stdout.splitlines():\n"
        "    m = re.match(r'^(.*): (.+) FOUND$', line)\n"
        "    if m: found.append((m.group(1), m.group(2))); continue\n"
        "    m = re.match(r'^(.*): OK$', line)\n"
        "    if m: ok.append(m.group(1)); continue\n"
        "    m = re.match(r'^(.*): (.+) ERROR$', line)\n"
        "    if m: errors.append(m.group(1)); continue\n"
        "    m = re.match(r'^([A-Za-z ]+): (.*)$', line)\n"
        "    if m: summary[m.group(1)] = m.group(2)\n"
        "assert '----------- SCAN SUMMARY -----------' in out.stdout.splitlines()\n"
        "assert int(summary['Infected files']) == len(found), summary\n"
        "assert int(summary['Scanned files']) == len(found) + len(ok) + len(errors), summary\n"
        "assert int(summary.get('Total errors', '0')) == len(errors), summary\n"
        "assert re.match(r'^\\d+\\.\\d\\d MB$', summary['Data scanned']), summary\n"
        "assert re.match(r'^\\d+\\.\\d{3} sec \\(\\d+ m \\d+ s\\)$', summary['Time']), summary\n"
        "for path, name in sorted(found): print('found', path.rsplit('/', 1)[1], name)\n"
        "for path in sorted(ok): print('ok', path.rsplit('/', 1)[1])\n"
        "for path in sorted(errors): print('error', path.rsplit('/', 1)[1])\n"
        "print('known', summary.get('Known viruses', '-'), 'engine', summary['Engine version'])\n"
        "print('exit', out.returncode)\n";
    TempTree scripts;
    WriteFile(scripts / "read.py", script);
    const std::string reader = std::string(KORM_PYTHON) + " " + (scripts / "read.py").string() + " " +
                               KORM_ENGINE_FOLDER + "/kormscan --clamav-format --max-filesize 1M -r ";
    Open(g_shared->database.string());
    const std::string known = std::to_string(Info().signatureCount);
    const std::string version = ClamavVersion();
    const std::string found = "found deflated.zip Korm.Test.Eicar.UNOFFICIAL\n"
                              "found eicar.com Korm.Test.Eicar.UNOFFICIAL\n"
                              "found nested.zip Korm.Test.Eicar.UNOFFICIAL\n";
    const struct {
        std::string engine;
        std::string expected;
    } cases[] = {
        {"-d " + g_shared->database.string(),
         found + "ok readme.txt\nerror long.bin\nknown " + known + " engine " + version + "\nexit 1\n"},
        {"--clamd " + g_shared->daemon->Tcp(),
         found + "ok readme.txt\nerror long.bin\nknown - engine " + version + "\nexit 1\n"},
    };
    for (const auto& c : cases) {
        const std::string command = reader + c.engine + " " + tree.root().string();
        TempTree output;
        const int status = std::system((command + " >" + (output / "out").string() + " 2>&1").c_str());
        EXPECT_EQ(status, 0) << command;
        EXPECT_EQ(demo::test::ReadFile(output / "out"), c.expected) << command;
    }
}

TEST_F(KormscanWithClamav, NamesTheWrongSetting) {
    struct Case {
        std::string settings;
        std::string arguments;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"", "-d " + (tree / "none.hdb").string(), "none.hdb: cannot read the ClamAV database\n"},
        {"", "--clamd " + (tree / "none.sock").string(), "none.sock: clamd does not answer\n"},
        {"", "--clamd nowhere", "wrong setting: \"clamd\" (clamd:nowhere) takes up to 16 addresses"},
        // The file, the line as written, the key and what it takes.
        {"max_files = lots\n", "",
         "KORMW32X.INI:1: \"max_files = lots\": wrong setting: \"max_files\" takes a number from 1 to 4G"},
        {"backend = clamd\n", "", "KORMW32X.INI: wrong setting: \"clamd\" is missing"},
        {"; boot sectors\nboot_c =\n", "",
         "KORMW32X.INI:2: \"boot_c =\": wrong setting: \"boot_c\" takes a device or an image file\n"},
        {"colour = blue\n", "", "KORMW32X.INI:1: \"colour = blue\": not a setting; the file holds lines of key = value"},
    };
    for (const Case& c : cases) {
        std::error_code ignored;
        fs::remove(SettingsFile(), ignored);
        if (!c.settings.empty()) WriteSettings(c.settings);
        const KormscanRun run = Kormscan(c.arguments + " " + tree.root().string());
        EXPECT_EQ(run.status, 5) << c.arguments << c.settings;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_EQ(Kormscan("-d a.hdb --clamd b:1 .").status, 6);
}

// Every example of the manual page, in its order, on trees of the test's
// own: ~ is a home folder made here, /var/lib/clamav this program's
// database, /srv/share a folder made here, and "." a folder of programs,
// scripts and data. Each one works: on these clean trees it exits 0, and a
// check right after its setup finds every file clean.
TEST_F(KormscanWithClamav, EveryExampleOfTheManualPageWorks) {
    const fs::path home = tree / "home", share = tree / "share", work = tree / "work";
    WriteFile(home / "letter.txt", "dear\n");
    WriteFile(home / ".config/app/settings", "x=1\n");
    WriteFile(share / "docs/report.doc", "text\n");
    WriteFile(share / "tools/setup.com", "one\n");
    WriteFile(work / "prog.com", "one\n");
    WriteFile(work / "bin/tool", demo::test::ElfHead(2));
    WriteFile(work / "configure", "#!/bin/sh\n");
    WriteFile(work / "lib/libz.so.1", demo::test::ElfHead(3));
    WriteFile(work / "data/notes.txt", "notes\n");
    WriteFile(work / "message.eml", "Subject: hello\n\nhi\n");
    ::chmod((work / "bin/tool").c_str(), 0755);

    std::ifstream page(KORM_MAN_PAGE);
    std::string line;
    bool inExample = false;
    std::vector<std::string> examples;
    while (std::getline(page, line)) {
        if (line == ".EX") inExample = true;
        else if (line == ".EE") inExample = false;
        else if (inExample && !line.empty()) examples.push_back(line);
    }
    ASSERT_GE(examples.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> replacements = {
        {"\\-", "-"},
        {"/var/lib/clamav", g_shared->database.string()},
        {"/srv/share", share.string()},
    };
    for (std::string example : examples) {
        for (const auto& [from, to] : replacements) {
            for (std::size_t at = example.find(from); at != std::string::npos; at = example.find(from, at + to.size())) {
                example.replace(at, from.size(), to);
            }
        }
        ASSERT_EQ(example.find('\\'), std::string::npos) << "a roff escape this test does not know: " << example;
        ASSERT_EQ(example.rfind("kormscan ", 0), 0u) << example;
        // HOME is set before the line is read, so that its ~ is this home.
        const std::string command = "cd " + work.string() + " && export HOME=" + home.string() + " && " +
                                    std::string(KORM_ENGINE_FOLDER) + "/" + example;
        const KormscanRun run = RunShell(command);
        EXPECT_EQ(run.status, 0) << example << "\n" << run.out << run.err;
        EXPECT_EQ(run.out.find("no record"), std::string::npos) << example << "\n" << run.out;
    }
}

}  // namespace
}  // namespace korm::clamav::test
