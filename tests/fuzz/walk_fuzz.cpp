// Whole batches over a small generated tree, driven by random requests:
// random paths (absolute, relative, unterminated), checksum names, file-kind
// texts, options, windows, engine answers and target lists. Whatever the
// request, the batch returns a verdict in range, closes every search, keeps
// every engine path inside its field, pairs its engine segment calls and
// checksum files, and reports exactly the files it handed to the engine.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fake_engine/fake_engine_api.h"
#include "fuzz_input.h"
#include "kormw32.h"
#include "kormw32_engine.h"
#include "platform/host/host_testing.h"

namespace {

namespace fs = std::filesystem;
using korm::fuzz::Check;
using korm::fuzz::FuzzInput;

// Beyond this many engine calls a batch is stopped: a path that leaves the
// tree may name a large one.
constexpr uint32_t kCallBound = 800;

FakeEngineApi& Engine() {
    static FakeEngineApi engine;
    return engine;
}

struct Fixture {
    std::string base;  // holds the tree and the list
    std::string root;  // the tree; also the current directory
    std::string list;
    uint32_t window = 0;
    uint32_t message = 0;
} g;

struct Batch {
    uintptr_t form = 0;  // the wParam its messages must carry
    bool abortAtMessage = false;
    uint32_t messages = 0;
    bool reportsSkipped = false;  // KORM_PROGRESS_SKIPPED may come too
} g_batch;

void MakeFile(const std::string& relative) {
    const fs::path path = fs::path(g.root) / relative;
    fs::create_directories(path.parent_path());
    FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr, "tree file made");
    std::fputs("x", file);
    std::fclose(file);
}

void MakeTree() {
    char pattern[] = "/tmp/korm-fuzz-walk-XXXXXX";
    Check(::mkdtemp(pattern) != nullptr, "temporary folder");
    g.base = pattern;
    g.root = g.base + "/tree";
    g.list = g.base + "/list.txt";
    for (const char* file : {"a.exe", "b.doc", ".hidden.exe", "a name with spaces and more.txt",
                             "sub/c.exe", "sub/deeper/d.com", ".dotdir/e.exe", "sub/CHECK.CRC"}) {
        MakeFile(file);
    }
    MakeFile(std::string(255, 'n'));
    MakeFile(std::string(180, 'x') + "/" + std::string(60, 'y') + "/" + "f.exe");
    fs::create_directories(g.root + "/empty");
    // A loop that a walk goes round until its paths no longer fit; kept
    // where it holds one file a turn, so a walk of the tree stays small.
    fs::create_directory_symlink(".", g.root + "/sub/deeper/round-and-round-the-loop-again");
    fs::create_symlink("nowhere", g.root + "/broken");
    // Hidden and system by their DOS attributes, where the file system keeps them.
    fs::create_directories(g.root + "/sys");
    MakeFile("sys/g.exe");
    ::setxattr((g.root + "/sys").c_str(), "user.DOSATTRIB", "0x6", 3, 0);
}

void RemoveTree() {
    std::error_code ignored;
    fs::remove_all(g.base, ignored);
}

intptr_t Procedure(uint32_t, uint32_t message, uintptr_t wParam, intptr_t lParam, void*) {
    if (message != g.message) return 0;
    if (wParam == KORM_PROGRESS_SKIPPED) {
        Check(g_batch.reportsSkipped, "passed over only when asked");
        KORM_SkippedRecord copy;
        std::memcpy(&copy, reinterpret_cast<const void*>(lParam), sizeof copy);
        Check(std::memchr(copy.path, '\0', KORM_PATH_SIZE) != nullptr, "skipped path terminated");
        Check(copy.length >= std::strlen(copy.path), "skipped length covers its path");
        Check(copy.reason >= KORM_SKIPPED_UNREADABLE && copy.reason <= KORM_SKIPPED_FOLDER_FILTERED &&
                  copy.reason != KORM_SKIPPED_NO_NAME,
              "skipped reason");
        return 0;
    }
    Check(wParam == g_batch.form, "the batch's record form");
    // Read the whole record, so a short one is caught.
    if (wParam == KORM_PROGRESS_SCAN) {
        KORM_ScanProgress copy;
        std::memcpy(&copy, reinterpret_cast<const void*>(lParam), sizeof copy);
        Check(std::memchr(copy.file.file.path, '\0', KORM_PATH_SIZE) != nullptr, "record path terminated");
    } else {
        KORM_SetupProgress copy;
        std::memcpy(&copy, reinterpret_cast<const void*>(lParam), sizeof copy);
        Check(std::memchr(copy.file.path, '\0', KORM_PATH_SIZE) != nullptr, "record path terminated");
    }
    ++g_batch.messages;
    if (g_batch.abortAtMessage) KORM_AbortScan();
    return 0;
}

void KORM_API Bound(uint32_t, void*, void*) {
    if (Engine().CallCount() > kCallBound) KORM_AbortSetup();
}

bool UnderTree(const char* path) {
    return std::strncmp(path, g.root.c_str(), g.root.size()) == 0 ||
           (path[0] != '/' && std::strstr(path, "..") == nullptr);
}

// What the engine received, call by call.
void CheckCalls(bool reported) {
    int depth = 0;
    std::string openChecksums;
    bool checksumsOpen = false;
    uint32_t handed = 0;
    for (uint32_t i = 0; i < Engine().CallCount(); ++i) {
        const FakeCall* call = Engine().Call(i);
        const char* path = reinterpret_cast<const char*>(call->bytes);
        switch (call->code) {
        case KORM_REQ_USE_EMU_SEG: ++depth; break;
        case KORM_REQ_FORGET_EMU_SEG: Check(--depth >= 0, "ForgetEmuSeg after its UseEmuSeg"); break;
        case KORM_REQ_FILE_KIND:
        case KORM_REQ_SCAN_FILE:
        case KORM_REQ_SETUP_FILE:
        case KORM_REQ_OPEN_CHECKSUMS:
        case KORM_REQ_CLOSE_CHECKSUMS:
        case KORM_REQ_CHECKSUM_CHANGE: {
            Check(depth > 0, "inside a directory walk");
            Check(std::memchr(path, '\0', KORM_PATH_SIZE) != nullptr, "engine path within its field");
            struct stat status;
            if ((call->code == KORM_REQ_SCAN_FILE || call->code == KORM_REQ_SETUP_FILE) && UnderTree(path)) {
                Check(::lstat(path, &status) == 0, "a whole path: it names the file");
            }
            if (call->code == KORM_REQ_SCAN_FILE || call->code == KORM_REQ_SETUP_FILE) ++handed;
            if (call->code == KORM_REQ_OPEN_CHECKSUMS) {
                Check(!checksumsOpen, "one checksum file open at a time");
                checksumsOpen = true;
                openChecksums = path;
            } else if (call->code == KORM_REQ_CLOSE_CHECKSUMS) {
                Check(checksumsOpen && openChecksums == path, "closed in the folder it was opened in");
                checksumsOpen = false;
            }
            break;
        }
        default: korm::fuzz::Fail("a request the walkers never make");
        }
    }
    Check(depth == 0, "every UseEmuSeg has its ForgetEmuSeg");
    Check(!checksumsOpen, "every checksum file closed");
    if (reported) Check(g_batch.messages == handed, "one message per file handed to the engine");
}

// A path field from the input: terminated with junk after it, or, when the
// text fills the field or more, not terminated at all.
void FillPath(char (&field)[KORM_PATH_SIZE], FuzzInput& input) {
    constexpr size_t kLonger = KORM_PATH_SIZE + 40;
    std::string path;
    switch (input.Byte() % 4) {
    case 0: path = g.root + "/" + input.Text(kLonger); break;
    case 1: path = input.Text(kLonger); break;
    case 2: path = g.root + "/" + std::string(180, 'x') + "/" + input.Text(100); break;
    default: path = input.Text(kLonger); path.resize(std::max<size_t>(path.size(), KORM_PATH_SIZE), 'p'); break;
    }
    std::memset(field, 'J', sizeof field);
    std::memcpy(field, path.data(), std::min(path.size() + 1, sizeof field));
}

void WriteList(const std::string& bytes) {
    FILE* file = std::fopen(g.list.c_str(), "wb");
    Check(file != nullptr, "list written");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

template <class Request>
void FillShared(Request& request, FuzzInput& input, uint32_t window, bool target) {
    if (target) {
        std::snprintf(request.path, sizeof request.path, "%s", g.list.c_str());
    } else {
        FillPath(request.path, input);
    }
    input.Bytes(request.checksumName, sizeof request.checksumName);
    if constexpr (requires { request.kindText; }) input.Bytes(request.kindText, sizeof request.kindText);
    request.options = input.Value<uint32_t>();
    request.window = window;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char instance;
    Check(Engine().Loaded(), "fake engine beside the program");
    Check(KORM_HostEntry(&instance, 1, nullptr) == 1, "library attached");
    MakeTree();
    std::atexit(&RemoveTree);
    Check(::chdir(g.root.c_str()) == 0, "into the tree");
    g.window = KORM_HostCreateWindow(&Procedure, nullptr);
    g.message = KORM_HostRegisterWindowMessage(KORM_BANNER);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t operation = input.Byte() % 4;
    const uint8_t flags = input.Byte();
    const uint32_t window = (flags & 3) == 0 ? 0 : (flags & 3) == 1 ? g.window : 0x7FFF0000u | flags;
    const bool target = operation % 2 == 1;
    const bool scan = operation < 2;

    Engine().Reset();
    Engine().SetResult(KORM_REQ_FILE_KIND, input.Byte() % 16);
    Engine().SetResult(KORM_REQ_SCAN_FILE, input.Byte() % 12);
    Engine().SetResult(KORM_REQ_SETUP_FILE, input.Byte() % 4);
    Engine().SetHook(&Bound, nullptr);
    g_batch = Batch{scan ? uintptr_t{KORM_PROGRESS_SCAN} : uintptr_t{KORM_PROGRESS_SETUP},
                    (flags & 4) != 0, 0};

    uint16_t verdict = 0;
    if (scan) {
        KORM_ScanRequest request;
        FillShared(request, input, window, target);
        g_batch.reportsSkipped = (request.options & KORM_WALK_REPORT_SKIPPED) != 0;
        if (target) WriteList(input.Rest());
        verdict = target ? KORM_ScanTarget(&request, 0) : KORM_ScanPath(&request, 0);
        Check(verdict >= 1 && verdict <= 6, "scan verdict 1 to 6");
    } else {
        KORM_SetupRequest request;
        FillShared(request, input, window, target);
        g_batch.reportsSkipped = (request.options & KORM_WALK_REPORT_SKIPPED) != 0;
        if (target) WriteList(input.Rest());
        verdict = target ? KORM_SetupTarget(&request, 0) : KORM_SetupPath(&request, 0);
        Check(verdict == 1 || verdict == 2, "setup verdict 1 or 2");
    }
    Check(korm::platform::host::OpenSearchCount() == 0, "every search closed");
    CheckCalls(window == g.window);
    return 0;
}
