// kormscan.exe end to end under Wine: the built program, the real library
// and the demo engine beside it, on temporary trees, its output read from
// pipes. Its standard output is in text mode, so its lines end in CR LF.
#include <winsock2.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "parallel_scan.h"
#include "temp_tree.h"

namespace {

// The EICAR anti-malware test string, joined at run time so that this
// source holds no copy of it.
std::string Eicar() {
    return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-") + "STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
}

// A path of the build, on Wine's drive for the root.
std::string WindowsPath(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

std::string KormscanPath() { return WindowsPath(KORMSCAN_PATH); }

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    ~Handle() {
        if (handle_ != nullptr) CloseHandle(handle_);
    }
    Handle(Handle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Handle& operator=(Handle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HANDLE handle_ = nullptr;
};

// What a pipe holds before a writer waits.
constexpr DWORD kPipeSize = 4096;

// A pipe whose write end the child inherits and whose read end it does not.
struct Pipe {
    Pipe() {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (CreatePipe(&readEnd, &writeEnd, &inherit, kPipeSize)) {
            SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
            read = Handle(readEnd);
            write = Handle(writeEnd);
        }
    }

    Handle read;
    Handle write;
};

std::string ReadAll(HANDLE pipe) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    return text;
}

// A running kormscan with its standard output and error on pipes.
struct Child {
    Handle process;
    DWORD id = 0;
    Handle out;
    Handle err;
};

std::wstring Wide(const std::string& ansi) {
    std::wstring wide(ansi.size() + 1, L'\0');
    wide.resize(MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, wide.data(), static_cast<int>(wide.size())) - 1);
    return wide;
}

// Writes a file by its wide path, which the ANSI functions may not reach.
void WriteWide(const std::wstring& path, const std::string& content) {
    const Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD wrote = 0;
    ASSERT_TRUE(file && WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &wrote, nullptr) &&
                wrote == content.size());
}

// Arguments hold no quote and end in no backslash: quotes around each do.
// They go on the wide command line, as a console's would. Standard input
// is NUL unless input (inheritable) is given.
Child StartWide(const std::vector<std::wstring>& args, const std::string& directory, DWORD flags = 0,
                const std::string& program = KormscanPath(), HANDLE input = nullptr) {
    Child child;
    Pipe out, err;
    const Handle nul(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
    SetHandleInformation(nul.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    if (!out.read || !err.read || !nul) return child;

    // The tests read one batch's order of the walk, unless they ask for more.
    std::wstring commandLine = L"kormscan";
    bool jobs = false;
    for (const std::wstring& arg : args) jobs = jobs || arg == L"-j" || arg == L"--jobs";
    if (!jobs) commandLine += L" -j 1";
    for (const std::wstring& arg : args) commandLine += L" \"" + arg + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input != nullptr ? input : nul.get();
    startup.hStdOutput = out.write.get();
    startup.hStdError = err.write.get();
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(Wide(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        Wide(directory).c_str(), &startup, &started)) {
        ADD_FAILURE() << "kormscan did not start: " << GetLastError();
        return child;
    }
    CloseHandle(started.hThread);
    child.process = Handle(started.hProcess);
    child.id = started.dwProcessId;
    child.out = std::move(out.read);
    child.err = std::move(err.read);
    return child;
}

// Arguments in the ANSI code page.
Child Start(const std::vector<std::string>& args, const std::string& directory, DWORD flags = 0,
            const std::string& program = KormscanPath(), HANDLE input = nullptr) {
    std::vector<std::wstring> wide;
    for (const std::string& arg : args) wide.push_back(Wide(arg));
    return StartWide(wide, directory, flags, program, input);
}

struct Outcome {
    DWORD status = ~0u;
    std::string out;
    std::string err;
};

// Reads both outputs to their end and waits for the exit status. Error
// output is short: it fits its pipe while standard output is read.
Outcome Finish(const Child& child) {
    Outcome outcome;
    if (!child.process) return outcome;
    outcome.out = ReadAll(child.out.get());
    outcome.err = ReadAll(child.err.get());
    WaitForSingleObject(child.process.get(), INFINITE);
    GetExitCodeProcess(child.process.get(), &outcome.status);
    return outcome;
}

BOOL WINAPI IgnoreCtrlC(DWORD event) { return event == CTRL_C_EVENT; }

// Gives this program a console that kormscan inherits, in the same process
// group: a Ctrl-C sent to the group reaches both, and this program ignores
// it. A program that Wine starts without a terminal has a console that takes
// no control events; a console of its own does. The handler stays: the event
// reaches this program on a thread of its own, at a time of its own.
bool ShareAConsole() {
    static const bool shared = [] {
        const HANDLE standard[] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                                   GetStdHandle(STD_ERROR_HANDLE)};
        FreeConsole();
        const bool allocated = AllocConsole();
        SetStdHandle(STD_INPUT_HANDLE, standard[0]);
        SetStdHandle(STD_OUTPUT_HANDLE, standard[1]);
        SetStdHandle(STD_ERROR_HANDLE, standard[2]);
        return allocated && SetConsoleCtrlHandler(&IgnoreCtrlC, TRUE);
    }();
    return shared;
}

// Waits until the child's output fills its pipe, so that it is in the
// middle of writing; false when it ended first.
bool WaitForAFullPipe(const Child& child) {
    DWORD waiting = 0;
    while (waiting < kPipeSize && WaitForSingleObject(child.process.get(), 1) == WAIT_TIMEOUT) {
        PeekNamedPipe(child.out.get(), nullptr, 0, nullptr, &waiting, nullptr);
    }
    return waiting >= kPipeSize;
}

// Sends Ctrl-C to the console and returns once the thread that runs the
// child's control handlers has ended, so the child has handled it before
// its output is read on. The system starts that thread at a time of its
// own; the debugger interface shows which thread it is and when it ends.
// False when the event was not sent or the child ended first.
bool InterruptAndWaitForTheHandler(const Child& child) {
    if (!DebugActiveProcess(child.id)) return false;
    DebugSetProcessKillOnExit(FALSE);
    bool attached = false, sent = false, handled = false, ended = false;
    DWORD handlerThread = 0;
    DEBUG_EVENT event;
    // A bound for a stuck child only: every step here takes milliseconds.
    while (!handled && !ended && WaitForDebugEvent(&event, 60000)) {
        DWORD reply = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXIT_THREAD_DEBUG_EVENT:
            handled = handlerThread != 0 && event.dwThreadId == handlerThread;
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            ended = true;
            break;
        case EXCEPTION_DEBUG_EVENT:
            // The breakpoint that ends the attach. The handler thread first
            // offers the Ctrl-C to the debugger, which passes it on to the
            // child's handlers, as it does anything else.
            if (event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT && !attached) {
                attached = true;
                break;
            }
            if (event.u.Exception.ExceptionRecord.ExceptionCode == DBG_CONTROL_C) {
                handlerThread = event.dwThreadId;
            }
            reply = DBG_EXCEPTION_NOT_HANDLED;
            break;
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, reply);
        if (attached && !sent) {
            sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
            if (!sent) break;
        }
    }
    DebugActiveProcessStop(child.id);
    return handled;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every run names its engine on standard error and in the summary.
const std::string kDemoEngine = "engine: demo, 1 test signature: not a virus scan\r\n";
const std::string kDemoMessage = "kormscan: " + kDemoEngine;

class Kormscan : public ::testing::Test {
protected:
    Outcome Scan(const std::vector<std::string>& args) { return Finish(Start(args, tree.root())); }

    // Reads a file of the tree whole.
    std::string Read(const std::string& relative) const {
        const Handle file(CreateFileA(tree.Path(relative).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
        return file ? ReadAll(file.get()) : std::string();
    }

    TempTree tree;
};

TEST_F(Kormscan, FindsEicarAndNamesIt) {
    tree.AddDirectory("s");
    tree.AddDirectory("s\\tools dir");
    tree.AddFile("s\\eicar.com", Eicar());
    tree.AddFile("s\\clean.com", "clean");
    tree.AddFile("s\\notes.txt", Eicar());  // kind 13: scanned unless --program-files
    tree.AddFile("s\\tools dir\\tool.exe", "MZ a clean program");
    const Outcome run = Scan({"--recurse", "--program-files", "s"});
    EXPECT_EQ(run.status, 1u) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "s\\eicar.com\tkind 1\tinfected\tEICAR-Test-File\r\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "s\\clean.com\tkind 1\tclean\r\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "s\\tools dir\\tool.exe\tkind 2\tclean\r\n")) << run.out;
    EXPECT_FALSE(Has(run.out, "notes.txt")) << run.out;
    EXPECT_TRUE(Has(run.out, "3 files: 1 infected, 2 clean\r\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "verdict: infected\r\n")) << run.out;
    EXPECT_EQ(run.err, kDemoMessage);

    for (const char* mode : {"--all-kinds", "-r"}) {
        const Outcome all = Scan({mode, "s"});
        EXPECT_EQ(all.status, 1u) << all.out << all.err;
        EXPECT_TRUE(Has(all.out, "s\\notes.txt\tkind 13\tinfected\tEICAR-Test-File\r\n")) << all.out;
    }

    // A target with a blank reaches kormscan as one argument.
    const Outcome tools = Scan({"s\\tools dir"});
    EXPECT_EQ(tools.status, 0u) << tools.out << tools.err;
    EXPECT_TRUE(Has(tools.out, "1 file: 1 clean\r\nkinds: programs 1\r\nverdict: clean\r\n")) << tools.out;
}

TEST_F(Kormscan, SetupThenChangedAndNewFiles) {
    tree.AddDirectory("t");
    tree.AddDirectory("t\\sub");
    tree.AddFile("t\\a.com", "one");
    tree.AddFile("t\\sub\\b.exe", "MZ two");
    const Outcome setup = Scan({"--setup", "--checksums", "SUMS.KRM", "--recurse", "t"});
    EXPECT_EQ(setup.status, 0u) << setup.out << setup.err;
    EXPECT_TRUE(Has(setup.out, "t\\sub\\b.exe\tkind 2\tset up\r\n")) << setup.out;
    EXPECT_TRUE(Has(setup.out, "verdict: set up\r\n")) << setup.out;
    // The engine writes its own format, LF line ends on every system.
    EXPECT_EQ(Read("t\\SUMS.KRM").rfind("KORMW32X checksums 1\n", 0), 0u) << Read("t\\SUMS.KRM");
    EXPECT_TRUE(Has(Read("t\\sub\\SUMS.KRM"), " b.exe\nend 1\n")) << Read("t\\sub\\SUMS.KRM");

    struct Step {
        const char* change;  // a file written before the scan, or none
        DWORD status;
        const char* line;
        const char* verdict;
    };
    const Step steps[] = {
        {nullptr, 0, "t\\a.com\tkind 1\tclean\r\n", "verdict: clean\r\n"},
        {"t\\sub\\new.com", 3, "t\\sub\\new.com\tkind 1\tno record\r\n",
         "verdict: files without a checksum record\r\n"},
        {"t\\a.com", 2, "t\\a.com\tkind 1\tchanged\r\n", "verdict: changed files\r\n"},
    };
    for (const Step& step : steps) {
        if (step.change != nullptr) tree.AddFile(step.change, "changed or new");
        const Outcome scan = Scan({"--checksums", "SUMS.KRM", "--recurse", "t"});
        EXPECT_EQ(scan.status, step.status) << scan.out << scan.err;
        EXPECT_TRUE(Has(scan.out, step.line)) << scan.out;
        EXPECT_TRUE(Has(scan.out, step.verdict)) << scan.out;
    }
}

TEST_F(Kormscan, DamagedChecksumFile) {
    const std::string damaged = "KORMW32X checksums 1\nnot a record\n";
    tree.AddDirectory("d");
    tree.AddFile("d\\a.com", "one");
    tree.AddFile("d\\SUMS.KRM", damaged);
    const Outcome scan = Scan({"--checksums", "SUMS.KRM", "d"});
    EXPECT_EQ(scan.status, 2u) << scan.out << scan.err;
    EXPECT_TRUE(Has(scan.out, "d\\a.com\tkind 1\tchecksum file damaged\r\n")) << scan.out;
    EXPECT_TRUE(Has(scan.out, "verdict: damaged checksum file\r\n")) << scan.out;

    const Outcome setup = Scan({"--setup", "--checksums", "SUMS.KRM", "d"});
    EXPECT_EQ(setup.status, 4u) << setup.out << setup.err;
    EXPECT_TRUE(Has(setup.out, "d\\a.com\tkind 1\tfailed\tchecksum file damaged\r\n")) << setup.out;
    EXPECT_TRUE(Has(setup.out, "verdict: setup failed\r\n")) << setup.out;
    EXPECT_EQ(Read("d\\SUMS.KRM"), damaged);
}

TEST_F(Kormscan, SignatureFiles) {
    tree.AddDirectory("x");
    tree.AddFile("x\\sample.exe", std::string("MZ..\x01\x02\x03\x04..", 10));
    struct Case {
        const char* content;  // none: the file does not exist
        DWORD status;
        const char* error;  // after "kormscan: x.sig: "; none: a scan ran
    };
    const Case cases[] = {
        {"# one signature\nDemo.Sample=01020304\n", 1, nullptr},
        {"Demo.Sample=01020304\r\n", 1, nullptr},
        {"Demo.Sample=010203\n", 5,
         "signature file damaged at line 1: not 4 to 128 bytes in pairs of hexadecimal digits"},
        {"\r\nDemo.Sample=01020304", 5, "signature file damaged at line 2: too long, a NUL byte, or no line end"},
        {"Demo.Sample\n", 5, "signature file damaged at line 1: no \"=\" between the name and the bytes"},
        {nullptr, 5, "cannot read signature file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content != nullptr ? c.content : "(no file)");
        DeleteFileA(tree.Path("x.sig").c_str());
        if (c.content != nullptr) tree.AddFile("x.sig", c.content);
        const Outcome run = Scan({"--signatures", "x.sig", "x"});
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        if (c.error == nullptr) {
            EXPECT_TRUE(Has(run.out, "x\\sample.exe\tkind 2\tinfected\tDemo.Sample\r\n")) << run.out;
        } else {
            EXPECT_EQ(run.err, std::string("kormscan: x.sig: ") + c.error + "\r\n");
            EXPECT_EQ(run.out, "");
        }
    }
}

TEST_F(Kormscan, TargetListWithCrLfLines) {
    tree.AddDirectory("a");
    tree.AddDirectory("b dir");
    tree.AddFile("a\\one.com", "one");
    tree.AddFile("b dir\\two.com", Eicar());
    tree.AddFile("targets.txt", "a\r\nb dir\r\n");
    const Outcome run = Scan({"--list", "targets.txt"});
    EXPECT_EQ(run.status, 1u) << run.out << run.err;
    EXPECT_TRUE(Has(run.out, "a\\one.com\tkind 1\tclean\r\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "b dir\\two.com\tkind 1\tinfected\tEICAR-Test-File\r\n")) << run.out;

    const Outcome setup = Scan({"--setup", "--checksums", "SUMS.KRM", "--list", "targets.txt"});
    EXPECT_EQ(setup.status, 0u) << setup.out << setup.err;
    EXPECT_NE(Read("a\\SUMS.KRM"), "");
    EXPECT_NE(Read("b dir\\SUMS.KRM"), "");

    for (const char* mode : {"--recurse", "--setup"}) {
        const Outcome missing = Scan({mode, "--checksums", "S", "--list", "missing.txt"});
        EXPECT_EQ(missing.status, 5u) << mode;
        EXPECT_EQ(missing.err, kDemoMessage + "kormscan: missing.txt: cannot read the target list\r\n") << mode;
    }
}

// The log is refused when it is an input, by another spelling too: the list
// is never emptied.
TEST_F(Kormscan, ALogFileThatIsAnInputIsRefusedUntouched) {
    tree.AddDirectory("a");
    tree.AddFile("a\\one.com", "one");
    tree.AddFile("self.lst", "a\r\n");
    for (const char* log : {"self.lst", "A\\..\\SELF.LST"}) {
        const Outcome run = Scan({"-l", log, "--list", "self.lst"});
        EXPECT_EQ(run.status, 5u) << run.out << run.err;
        EXPECT_EQ(run.err, std::string("kormscan: ") + log + ": the log file is an input of this run, not written\r\n");
    }
    EXPECT_EQ(Read("self.lst"), "a\r\n");
}

// A link planted where a setup might write its temporary file: nothing is
// written through it and nothing is moved. Skipped where the system makes
// no symbolic links.
TEST_F(Kormscan, APlantedLinkAtTheTemporaryNameIsNeverWrittenThrough) {
    using CreateLink = BOOLEAN(WINAPI*)(LPCSTR, LPCSTR, DWORD);
    const auto createLink = reinterpret_cast<CreateLink>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateSymbolicLinkA")));
    tree.AddDirectory("t");
    tree.AddFile("t\\a.com", "one");
    tree.AddFile("victim", "precious");
    if (createLink == nullptr ||
        !createLink(tree.Path("t\\SUMS.KRM.tmp").c_str(), tree.Path("victim").c_str(), 0) ||
        (GetFileAttributesA(tree.Path("t\\SUMS.KRM.tmp").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        GTEST_SKIP() << "no symbolic links here";
    }
    const Outcome setup = Scan({"--setup", "--checksums", "SUMS.KRM", "t"});
    EXPECT_EQ(setup.status, 0u) << setup.out << setup.err;
    EXPECT_EQ(Read("victim"), "precious");
    const DWORD attributes = GetFileAttributesA(tree.Path("t\\SUMS.KRM").c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_TRUE(Has(Read("t\\SUMS.KRM"), " a.com\nend 1\n")) << Read("t\\SUMS.KRM");
    EXPECT_EQ(Scan({"--checksums", "SUMS.KRM", "t"}).status, 0u);
}

TEST_F(Kormscan, AChecksumNameWithAScannedExtensionSetsUpAgainAndAgain) {
    tree.AddDirectory("t");
    tree.AddFile("t\\a.com", "one");
    for (int round = 0; round < 2; ++round) {
        const Outcome setup = Scan({"--setup", "--checksums", "SUMS.BIN", "t"});
        EXPECT_EQ(setup.status, 0u) << round << setup.out << setup.err;
        EXPECT_FALSE(Has(setup.out, "SUMS.BIN")) << setup.out;
    }
    // A stale temporary file neither fails a setup nor shows in a scan.
    tree.AddFile("t\\SUMS.BIN.Qx81Za.tmp", "KORMW32X checksums 1\n0123");
    EXPECT_EQ(Scan({"--setup", "--checksums", "SUMS.BIN", "t"}).status, 0u);
    const Outcome scan = Scan({"--all-kinds", "--checksums", "SUMS.BIN", "t"});
    EXPECT_EQ(scan.status, 0u) << scan.out << scan.err;
}

TEST_F(Kormscan, CtrlCEndsWithThePartialVerdict) {
    ASSERT_TRUE(ShareAConsole());
    // Enough output from the first directory to fill the pipe: kormscan
    // then waits inside that directory's walk until the pipe is read. The
    // EICAR file lies in a subdirectory, walked only after the files.
    const std::string longName(60, 'n');
    constexpr int kFiles = 400;
    tree.AddDirectory("big");
    tree.AddDirectory("big\\sub");
    for (int i = 0; i < kFiles; ++i) tree.AddFile("big\\" + longName + std::to_string(i) + ".com", "x");
    tree.AddFile("big\\sub\\eicar.com", Eicar());

    const Child child = Start({"--recurse", "big"}, tree.root());
    ASSERT_TRUE(child.process);
    ASSERT_TRUE(WaitForAFullPipe(child)) << "kormscan ended before its output filled the pipe";
    ASSERT_TRUE(InterruptAndWaitForTheHandler(child));
    const Outcome run = Finish(child);

    EXPECT_EQ(run.status, 130u) << run.err;
    EXPECT_TRUE(Has(run.out, "interrupted\r\nverdict so far: clean\r\n"))
        << run.out.substr(run.out.size() > 200 ? run.out.size() - 200 : 0);
    EXPECT_FALSE(Has(run.out, "eicar.com"));
    EXPECT_FALSE(Has(run.out, std::to_string(kFiles) + " files"));
}

// A loopback listener that takes connections and never answers: a clamd
// that does not answer its PING. Ended with the test.
class SilentListener {
public:
    SilentListener() {
        WSADATA data;
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        listening_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        if (listening_ == INVALID_SOCKET || bind(listening_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listening_, 1) != 0 || getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() {
        Hang();
        if (listening_ != INVALID_SOCKET) closesocket(listening_);
        if (started_) WSACleanup();
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    unsigned port() const { return port_; }
    // Waits for the connection: the client then waits for its answer.
    bool Accept() { return (accepted_ = accept(listening_, nullptr, nullptr)) != INVALID_SOCKET; }
    void Hang() {
        if (accepted_ != INVALID_SOCKET) closesocket(accepted_);
        accepted_ = INVALID_SOCKET;
    }

private:
    bool started_ = false;
    SOCKET listening_ = INVALID_SOCKET;
    SOCKET accepted_ = INVALID_SOCKET;
    unsigned port_ = 0;
};

// Every line written is whole: the output ends with a line end.
bool WholeLines(const std::string& text) {
    return text.empty() || (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0);
}

// A Ctrl-C while the engine opens (here: clamd does not answer its PING)
// finds kormscan's handler, not the system's: no batch runs, and the exit
// status is 130.
TEST_F(Kormscan, CtrlCWhileTheEngineOpensEndsWith130) {
    ASSERT_TRUE(ShareAConsole());
    SilentListener clamd;
    ASSERT_NE(clamd.port(), 0u);
    tree.AddFile("eicar.com", Eicar());
    const Child child = Start({"--clamd", "127.0.0.1:" + std::to_string(clamd.port()), "."}, tree.root());
    ASSERT_TRUE(child.process);
    ASSERT_TRUE(clamd.Accept());
    ASSERT_TRUE(InterruptAndWaitForTheHandler(child));
    clamd.Hang();
    const Outcome run = Finish(child);
    EXPECT_EQ(run.status, 130u) << run.out << run.err;
    EXPECT_FALSE(Has(run.out, "eicar.com")) << run.out;
    EXPECT_TRUE(WholeLines(run.out) && WholeLines(run.err)) << run.out << run.err;
}

// A second Ctrl-C ends kormscan at once, with 130, once the line being
// written is whole; here the first is still pending behind a full pipe.
TEST_F(Kormscan, SecondCtrlCEndsAtOnceWithWholeLines) {
    ASSERT_TRUE(ShareAConsole());
    const std::string longName(60, 'n');
    constexpr int kFiles = 400;
    tree.AddDirectory("big");
    for (int i = 0; i < kFiles; ++i) tree.AddFile("big\\" + longName + std::to_string(i) + ".com", "x");
    const Child child = Start({"big"}, tree.root());
    ASSERT_TRUE(child.process);
    ASSERT_TRUE(WaitForAFullPipe(child)) << "kormscan ended before its output filled the pipe";
    ASSERT_TRUE(InterruptAndWaitForTheHandler(child));
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    // The second handler waits for the line being written; give it time to start.
    Sleep(500);
    const Outcome run = Finish(child);
    EXPECT_EQ(run.status, 130u) << run.err;
    EXPECT_TRUE(WholeLines(run.out)) << run.out.substr(run.out.size() > 200 ? run.out.size() - 200 : 0);
    EXPECT_FALSE(Has(run.out, std::to_string(kFiles) + " files"));
}

TEST_F(Kormscan, NeverCleanForWhatWasNotScanned) {
    tree.AddDirectory("s");
    tree.AddFile("s\\a.com", "one");
    tree.AddFile("list.txt", "s\r\nmissing\r\n");
    struct Case {
        std::vector<std::string> args;
        std::string error;  // on standard error, after "kormscan: "
    };
    const std::string longPath = "s\\" + std::string(300, 'p');
    const Case cases[] = {
        {{"C:\\nonexistent"}, "C:\\nonexistent: no such file or folder, not scanned\r\n"},
        {{"--setup", "--checksums", "C", "s\\nonexistent"}, "s\\nonexistent: no such file or folder, not scanned\r\n"},
        {{longPath}, longPath + ": longer than 259 characters, not scanned\r\n"},
        {{"s*\\a.com"}, "s*\\a.com: a wildcard may stand in the last part only, not scanned\r\n"},
        {{"s/*.zzz"}, "s/*.zzz: nothing matches, not scanned\r\n"},
        {{"--list", "list.txt"}, "list.txt: line 2: missing: no such file or folder, not scanned\r\n"},
        // A device name is a device wherever it stands.
        {{"NUL"}, "NUL: a device, not a file or folder, not scanned\r\n"},
        {{"s\\con.txt"}, "s\\con.txt: a device, not a file or folder, not scanned\r\n"},
        // A pattern selects files; a list may name nothing; a setup takes folders.
        {{"s\\su?"}, "s\\su?: the pattern matches no file (a pattern selects files only), not scanned\r\n"},
        {{"--list", "empty.txt"}, "empty.txt: the list names nothing, not scanned\r\n"},
        {{"--setup", "--checksums", "C", "--list", "files.txt"},
         "files.txt: line 1: s\\a.com: a setup takes folders only, not scanned\r\n"},
    };
    tree.AddDirectory("s\\sub");
    tree.AddFile("empty.txt", "");
    tree.AddFile("files.txt", "s\\a.com\r\ns\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Outcome run = Scan(c.args);
        EXPECT_EQ(run.status, 7u) << run.out << run.err;
        EXPECT_EQ(run.err, kDemoMessage + "kormscan: " + c.error);
        EXPECT_TRUE(Has(run.out, "errors: 1\r\nverdict: nothing found, but not everything was scanned\r\n"))
            << run.out;
    }
}

TEST_F(Kormscan, NamedFilesAndSeveralPaths) {
    tree.AddDirectory("a");
    tree.AddDirectory("n");
    tree.AddFile("a\\one.com", "one");
    tree.AddFile("n\\notes.txt", Eicar());
    const Outcome named = Scan({"--program-files", "n\\notes.txt"});
    EXPECT_EQ(named.status, 1u) << named.out << named.err;
    EXPECT_TRUE(Has(named.out, "n\\notes.txt\tkind 13\tinfected\tEICAR-Test-File\r\n")) << named.out;

    const Outcome several = Scan({"a", "--program-files", "n", "n\\notes.txt", "-l", "scan.log"});
    EXPECT_EQ(several.status, 1u) << several.out << several.err;
    EXPECT_EQ(several.out, "a\\one.com\tkind 1\tclean\r\n"
                           "n\\notes.txt\tkind 13\tinfected\tEICAR-Test-File\r\n" +
                               kDemoEngine + "2 files: 1 infected, 1 clean\r\n"
                           "kinds: programs 1, other 1\r\n"
                           "verdict: infected\r\n");
    EXPECT_EQ(Read("scan.log"), kDemoMessage + several.out);

    const Outcome bare = Scan({"--no-summary", "-i", "a", "n"});
    EXPECT_EQ(bare.out, "n\\notes.txt\tkind 13\tinfected\tEICAR-Test-File\r\n");
    const Outcome version = Scan({"-V"});
    EXPECT_EQ(version.status, 0u);
    EXPECT_EQ(version.out.rfind("kormscan 1.", 0), 0u) << version.out;
    EXPECT_TRUE(Has(version.out, "\r\n" + kDemoEngine)) << version.out;
}

// A name in the ANSI code page that is not UTF-8 comes out as Latin-1 and
// says so; separators and '%' are escaped as JSON and lines need.
TEST_F(Kormscan, JsonAndLinesEscapeNames) {
    tree.AddDirectory("j");
    tree.AddFile("j\\caf\xe9.com", Eicar());
    tree.AddFile("j\\100%.com", "x");
    const Outcome json = Scan({"--json", "j\\caf\xe9.com", "j\\100%.com"});
    EXPECT_EQ(json.status, 1u) << json.err;
    EXPECT_EQ(json.out,
              "{\"type\":\"file\",\"path\":\"j\\\\caf\\u00e9.com\",\"path_encoding\":\"latin-1\",\"kind\":1,"
              "\"result\":6,\"status\":\"infected\",\"virus\":\"EICAR-Test-File\"}\r\n"
              "{\"type\":\"file\",\"path\":\"j\\\\100%.com\",\"kind\":1,\"result\":1,\"status\":\"clean\"}\r\n"
              "{\"type\":\"summary\",\"files\":2,\"results\":{\"infected\":1,\"clean\":1},\"kinds\":{\"programs\":2},"
              "\"errors\":0,\"removed\":0,\"excluded_folders\":0,\"excluded_files\":0,\"interrupted\":false,\"verdict\":6,"
              "\"verdict_text\":\"infected\","
              "\"engine\":\"demo, 1 test signature: not a virus scan\",\"backend\":\"demo\",\"engine_version\":\"\","
              "\"database_version\":0,\"signatures\":1}\r\n");
    const Outcome lines = Scan({"j\\100%.com"});
    EXPECT_TRUE(Has(lines.out, "j\\100%25.com\tkind 1\tclean\r\n")) << lines.out;
}

// Windows names. kormscan prints each path as the library built it; a
// relative one is relative to the folder kormscan ran in.
std::string ReadAt(const std::string& directory, const std::string& path) {
    const bool absolute = path.size() > 1 && (path[1] == ':' || path[0] == '\\');
    const Handle file(CreateFileA((absolute ? path : directory + path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
    return file ? ReadAll(file.get()) : std::string();
}

// The paths of the output lines whose result is this, in order.
std::vector<std::string> PathsWith(const std::string& out, const std::string& result) {
    std::vector<std::string> paths;
    for (size_t start = 0, end; (end = out.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = out.substr(start, end - start);
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const size_t at = line.find(result);
        if (at != std::string::npos && line[at - 1] == '\t' && line.find('\t', tab + 1) + 1 == at) {
            paths.push_back(line.substr(0, tab));
        }
    }
    return paths;
}

// Every infected file is reported once, under a path that opens it.
void ExpectInfectedOpenable(const Outcome& run, const std::string& directory, size_t count) {
    const std::vector<std::string> infected = PathsWith(run.out, "infected");
    EXPECT_EQ(infected.size(), count) << run.out << run.err;
    for (size_t i = 0; i < infected.size(); ++i) {
        EXPECT_EQ(ReadAt(directory, infected[i]), Eicar()) << infected[i];
        for (size_t j = 0; j < i; ++j) EXPECT_NE(infected[i], infected[j]);
    }
}

TEST_F(Kormscan, ForwardSlashesSeparate) {
    tree.AddFile("evil.com", "a clean decoy in the folder kormscan runs in");
    tree.AddDirectory("data");
    tree.AddDirectory("data\\sub");
    tree.AddFile("data\\evil.com", "a clean decoy in the parent folder");
    tree.AddFile("data\\sub\\evil.com", Eicar());
    tree.AddFile("data\\sub\\other.com", "clean");
    std::string slashed = tree.root();
    for (char& c : slashed) {
        if (c == '\\') c = '/';
    }
    const struct {
        std::string target;
        const char* files;
    } cases[] = {
        {slashed + "data/sub/evil.com", "1 file: 1 infected\r\n"},
        {tree.root() + "data\\sub/evil.com", "1 file: 1 infected\r\n"},
        {"data/sub/evil.com", "1 file: 1 infected\r\n"},
        {slashed + "data/sub", "2 files: 1 infected, 1 clean\r\n"},
        {slashed + "data/sub/", "2 files: 1 infected, 1 clean\r\n"},
        {slashed + "data/sub/*.com", "2 files: 1 infected, 1 clean\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const Outcome run = Scan({c.target});
        EXPECT_EQ(run.status, 1u) << run.out << run.err;
        EXPECT_TRUE(Has(run.out, c.files)) << run.out;
        ExpectInfectedOpenable(run, tree.root(), 1);
    }
}

// Drive K: is the name trees' "drive" folder (the set-up maps it).
TEST_F(Kormscan, DriveAloneIsItsRoot) {
    const std::string drive = "K:";
    ASSERT_NE(GetFileAttributesA("K:\\root.com"), INVALID_FILE_ATTRIBUTES) << "drive K: is not mapped";
    tree.AddFile("list.txt", drive + "\r\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{drive}, std::vector<std::string>{"--list", tree.Path("list.txt")}}) {
        SCOPED_TRACE(args.back());
        const Outcome run = Finish(Start(args, "K:\\here"));
        EXPECT_EQ(run.status, 1u) << run.out << run.err;
        EXPECT_EQ(PathsWith(run.out, "infected"), std::vector<std::string>{"K:\\root.com"}) << run.out;
        EXPECT_TRUE(Has(run.out, "1 file: 1 infected\r\n")) << run.out;
    }
}

TEST_F(Kormscan, ChecksumFileWithALongNameIsItself) {
    tree.AddDirectory("d");
    tree.AddFile("d\\a.com", "one");
    ASSERT_EQ(Scan({"--setup", "--checksums", "checksums.dat", "d"}).status, 0u);
    ASSERT_NE(ShortName(tree.Path("d\\checksums.dat")), tree.Path("d\\checksums.dat"));
    const Outcome scan = Scan({"--all-kinds", "--checksums", "checksums.dat", "d"});
    EXPECT_EQ(scan.status, 0u) << scan.out << scan.err;
    EXPECT_FALSE(Has(scan.out, "no record")) << scan.out;
    EXPECT_TRUE(Has(scan.out, "d\\a.com\tkind 1\tclean\r\n")) << scan.out;
}

// Wine makes short names by hashing: these pairs share theirs.
TEST_F(Kormscan, CollidingShortNamesEachKeepTheirOwn) {
    tree.AddDirectory("c");
    tree.AddFile("c\\document-0009.exe", "MZ one");
    tree.AddFile("c\\document-1113.exe", "MZ two");
    if (ShortName(tree.Path("c\\document-0009.exe")) != ShortName(tree.Path("c\\document-1113.exe"))) {
        GTEST_SKIP() << "this system gives the two files different short names";
    }
    EXPECT_EQ(Scan({"--setup", "--checksums", "SUMS.KRM", "c"}).status, 0u);
    const Outcome same = Scan({"--program-files", "--checksums", "SUMS.KRM", "c"});
    EXPECT_EQ(same.status, 0u) << same.out << same.err;
    EXPECT_TRUE(Has(same.out, "2 files: 2 clean\r\n")) << same.out;

    for (const char* infected : {"c\\document-0009.exe", "c\\document-1113.exe"}) {
        SCOPED_TRACE(infected);
        tree.AddFile("c\\document-0009.exe", "MZ one");
        tree.AddFile("c\\document-1113.exe", "MZ two");
        tree.AddFile(infected, Eicar());
        const Outcome scan = Scan({"--program-files", "--checksums", "SUMS.KRM", "c"});
        EXPECT_EQ(scan.status, 1u) << scan.out << scan.err;
        EXPECT_EQ(PathsWith(scan.out, "infected"), std::vector<std::string>{infected}) << scan.out;
        ExpectInfectedOpenable(scan, tree.root(), 1);
        EXPECT_EQ(PathsWith(scan.out, "clean").size(), 1u) << scan.out;
    }

    tree.AddDirectory("f");
    tree.AddDirectory("f\\folder-2196");
    tree.AddDirectory("f\\folder-2836");
    tree.AddFile("f\\folder-2196\\one.com", "one");
    tree.AddFile("f\\folder-2836\\two.com", "two");
    ASSERT_EQ(ShortName(tree.Path("f\\folder-2196")), ShortName(tree.Path("f\\folder-2836")));
    EXPECT_EQ(Scan({"--setup", "--recurse", "--checksums", "SUMS.KRM", "f"}).status, 0u);
    const std::string first = Read("f\\folder-2196\\SUMS.KRM");
    const std::string second = Read("f\\folder-2836\\SUMS.KRM");
    EXPECT_TRUE(Has(first, " one.com\n") && !Has(first, "two.com")) << first;
    EXPECT_TRUE(Has(second, " two.com\n") && !Has(second, "one.com")) << second;
}

// The trees of Linux names that the test set-up makes beside this program.
std::string NameTrees() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path, length < sizeof path ? length : 0);
    return folder.substr(0, folder.find_last_of('\\') + 1) + "name_trees\\";
}

TEST_F(Kormscan, NamesTheAnsiFunctionsCannotCarry) {
    const std::string names = NameTrees() + "names";
    ASSERT_NE(GetFileAttributesA(names.c_str()), INVALID_FILE_ATTRIBUTES) << names;
    const Outcome run = Scan({"--recurse", names});
    EXPECT_EQ(run.status, 1u) << run.out << run.err;
    // The look-alike, the Cyrillic, CJK and emoji names, the trailing dot
    // and space, and the files inside the dot and device folders.
    ExpectInfectedOpenable(run, tree.root(), 10);
    EXPECT_EQ(PathsWith(run.out, "clean"), std::vector<std::string>{names + "\\Omega.exe"}) << run.out;
    // Files named like devices have no 8.3 name: no ANSI path reaches them,
    // and each is told as a file that could not be read.
    const std::vector<std::string> unreadable = {names + "\\devices\\aux", names + "\\devices\\com1.exe",
                                                 names + "\\devices\\NUL.com"};
    EXPECT_EQ(PathsWith(run.out, "unreadable"), unreadable) << run.out;
    EXPECT_TRUE(Has(run.out, "14 files: 10 infected, 3 unreadable, 1 clean\r\n")) << run.out;
    EXPECT_EQ(run.err, kDemoMessage);
}

// Every entry is scanned under a name proven to open it, or reported as a
// file that could not be read; -j 4 and -j 16 say the same as one batch.
TEST_F(Kormscan, EveryEntryScannedOrReported) {
    const std::string trees = NameTrees();
    const struct {
        const char* folder;
        std::vector<std::string> infected;  // below the folder
        std::vector<std::string> unreadable;
        std::vector<std::string> clean;
        DWORD status;
    } cases[] = {
        // The decoy is scanned under its own name, once; the infected file
        // has no name that opens it.
        {"decoy", {}, {"?mega.exe"}, {"_MEG~RVQ.EXE"}, 2},
        // Device names with blanks open through their proven 8.3 names.
        {"blanks", {"COM1~QNK.COM", "CON_~HZH.TXT", "NUL_~XLF.COM"}, {"aux.com"}, {}, 1},
        // Names no Windows path holds; the backslash name is not the file
        // in the folder "back".
        {"linux", {}, {"a*b", "back\\slash.com", "q?x", "x\\y"}, {"back\\slash.com"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = trees + c.folder;
        const auto below = [&folder](const std::vector<std::string>& names) {
            std::vector<std::string> paths;
            for (const std::string& name : names) paths.push_back(folder + "\\" + name);
            return paths;
        };
        const Outcome run = Scan({"--all-kinds", "-r", folder});
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        auto sorted = [](std::vector<std::string> paths) {
            std::sort(paths.begin(), paths.end());
            return paths;
        };
        EXPECT_EQ(sorted(PathsWith(run.out, "infected")), below(c.infected)) << run.out;
        EXPECT_EQ(sorted(PathsWith(run.out, "unreadable")), below(c.unreadable)) << run.out;
        EXPECT_EQ(sorted(PathsWith(run.out, "clean")), below(c.clean)) << run.out;
        ExpectInfectedOpenable(run, tree.root(), c.infected.size());
        for (const char* jobs : {"4", "16"}) {
            korm::test::ExpectSameReport([this](const std::vector<std::string>& args) { return Scan(args); }, jobs,
                                         {"--all-kinds", "-r", folder});
        }
    }
}

// A file that no ANSI path names, whose 8.3 name opens a clean decoy, set
// up while it was clean and then swapped for an infected one: a check by
// that 8.3 name would read the decoy and find it unchanged. The hidden file
// is told as not scanned at the setup and at the check, at -j 4 too.
TEST_F(Kormscan, ASwappedHiddenFileIsNeverUnchanged) {
    tree.AddDirectory("s");
    // The decoy first: made second, its name would open the hidden file.
    tree.AddFile("s\\_MEG~RVQ.EXE", "MZ a clean decoy");
    const std::wstring hidden = Wide(tree.Path("s")) + L"\\\u03a9mega.exe";  // Ωmega.exe
    WriteWide(hidden, "MZ clean at the setup");
    wchar_t alternate[MAX_PATH];
    const DWORD length = GetShortPathNameW(hidden.c_str(), alternate, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || std::wstring(alternate).find(L"\\_MEG~RVQ.EXE") == std::wstring::npos) {
        GTEST_SKIP() << "this system gives the hidden file another short name";
    }
    const std::vector<std::string> hiddenPath = {"s\\?mega.exe"};
    const Outcome setup = Scan({"--setup", "--checksums", "SUMS.KRM", "s"});
    EXPECT_EQ(setup.status, 4u) << setup.out << setup.err;  // a failed setup
    EXPECT_EQ(PathsWith(setup.out, "failed"), hiddenPath) << setup.out;
    EXPECT_TRUE(Has(setup.out, "s\\_MEG~RVQ.EXE\tkind 2\tset up\r\n")) << setup.out;

    WriteWide(hidden, Eicar());
    const std::vector<std::string> check = {"--checksums", "SUMS.KRM", "s"};
    const Outcome run = Scan(check);
    EXPECT_EQ(run.status, 2u) << run.out << run.err;
    EXPECT_EQ(PathsWith(run.out, "unreadable"), hiddenPath) << run.out;
    EXPECT_TRUE(Has(run.out, "s\\_MEG~RVQ.EXE\tkind 2\tclean\r\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "verdict: unreadable files\r\n")) << run.out;
    korm::test::ExpectSameReport([this](const std::vector<std::string>& args) { return Scan(args); }, "4", check);
}

// Paths that the ANSI code page cannot spell reach kormscan wide: a folder
// by its proven 8.3 name, never as a pattern of '?' (which would scan the
// clean "other" instead); a literal "\\?\" path is a path; a name whose 8.3
// form opens another file is refused with a message.
TEST_F(Kormscan, WideArgumentsNameWhatTheyName) {
    const std::wstring folder = Wide(tree.root()) + L"\u043f\u0430\u043f\u043a\u0430";  // папка
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    WriteWide(folder + L"\\e.com", Eicar());
    tree.AddDirectory("other");
    tree.AddFile("other\\c.com", "clean");
    tree.AddDirectory("plain");
    tree.AddFile("plain\\e.com", Eicar());
    const std::vector<std::vector<std::wstring>> cases = {
        {L"-r", folder},
        {folder + L"\\*.com"},
        {L"\\\\?\\" + Wide(tree.root()) + L"plain"},
    };
    for (const auto& args : cases) {
        const Outcome run = Finish(StartWide(args, tree.root()));
        SCOPED_TRACE(run.out);
        EXPECT_EQ(run.status, 1u) << run.err;
        ExpectInfectedOpenable(run, tree.root(), 1);
        EXPECT_FALSE(Has(run.out, "c.com"));
    }
    const Outcome decoy = Finish(StartWide({Wide(NameTrees()) + L"decoy\\\u03a9mega.exe"}, tree.root()));
    EXPECT_EQ(decoy.status, 6u) << decoy.out;
    EXPECT_TRUE(Has(decoy.err, "mega.exe: no path in code page ")) << decoy.err;
    EXPECT_EQ(decoy.out, "");
}

// 2,000 names whose 8.3 forms collide: each is scanned once under a name
// that opens it or told, and the infected one is never clean.
TEST_F(Kormscan, CollidingShortNamesOfAThousandsFolder) {
    const std::string folder = NameTrees() + "many";
    const Outcome run = Scan({folder});
    const size_t infected = PathsWith(run.out, "infected").size();
    const size_t unreadable = PathsWith(run.out, "unreadable").size();
    const size_t clean = PathsWith(run.out, "clean").size();
    EXPECT_EQ(infected + unreadable + clean, 2000u) << run.out.substr(0, 2000);
    EXPECT_GT(unreadable, 0u);
    EXPECT_EQ(run.status, infected == 1 ? 1u : 2u) << run.err;
    ExpectInfectedOpenable(run, tree.root(), infected);
    std::vector<std::string> scanned = PathsWith(run.out, "clean");
    std::sort(scanned.begin(), scanned.end());
    EXPECT_EQ(std::adjacent_find(scanned.begin(), scanned.end()), scanned.end()) << "a file scanned twice";
}

// Run by the code page 932 test (LANG=ja_JP.UTF-8).
TEST(CodePage932, TrailBytesThatLookLikeSeparators) {
    if (GetACP() != 932) {
        GTEST_SKIP() << "the ANSI code page is " << GetACP()
                     << ", not 932: the ja_JP.UTF-8 locale could not be made, or this is not the code page 932 run";
    }
    const std::string root = NameTrees() + "cp932";
    const std::string folder = root + "\\\x95\x5C";  // 表
    const struct {
        std::vector<std::string> args;
        size_t infected;
    } cases[] = {
        {{"--program-files", "--recurse", root}, 2},
        {{"--program-files", folder}, 1},
        {{"--program-files", folder + "/"}, 1},
        {{folder + "\\\x95\x5Cx.exe"}, 1},
        {{root + "\\\x95\x5C.com"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const Outcome run = Finish(Start(c.args, root));
        EXPECT_EQ(run.status, 1u) << run.out << run.err;
        ExpectInfectedOpenable(run, root + "\\", c.infected);
    }
    // Bytes of code page 932 that look like UTF-8 are no UTF-8 to --json.
    const Outcome json = Finish(Start({"--json", "--no-summary", "\xC3\xA9.com"}, NameTrees() + "cp932json"));
    EXPECT_EQ(json.out, "{\"type\":\"file\",\"path\":\"\\u00c3\\u00a9.com\",\"path_encoding\":\"latin-1\",\"kind\":1,"
                        "\"result\":6,\"status\":\"infected\",\"virus\":\"EICAR-Test-File\"}\r\n")
        << json.err;
    // Each folder keeps its own checksum file and every file its record.
    const Outcome setup = Finish(Start({"--setup", "--recurse", "--checksums", "SUMS.KRM", root}, root));
    EXPECT_EQ(setup.status, 0u) << setup.out << setup.err;
    EXPECT_TRUE(Has(setup.out, "3 files: 3 set up\r\n")) << setup.out;
    const Outcome scan = Finish(Start({"--program-files", "--recurse", "--checksums", "SUMS.KRM", root}, root));
    EXPECT_EQ(scan.status, 1u) << scan.out << scan.err;
    EXPECT_FALSE(Has(scan.out, "no record")) << scan.out;
    EXPECT_TRUE(Has(scan.out, "3 files: 2 infected, 1 clean\r\n")) << scan.out;
}

TEST_F(Kormscan, WithoutAUsableEngineSaysSoAndExits5) {
    tree.AddDirectory("app");
    const std::string program = tree.Path("app\\kormscan.exe");
    ASSERT_TRUE(CopyFileA(KormscanPath().c_str(), program.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(WindowsPath(KORMW32_PATH).c_str(), tree.Path("app\\KORMW32.DLL").c_str(), FALSE));
    const struct {
        const char* what;
        const char* engine;  // copied beside the program; none: no engine
    } cases[] = {
        {"no engine", nullptr},
        {"an engine that refuses", REFUSING_ENGINE_PATH},
        {"an engine without its dispatch routine", PARTIAL_ENGINE_PATH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA(tree.Path("app\\KORMW32X.DLL").c_str());
        if (c.engine != nullptr) {
            ASSERT_TRUE(CopyFileA(WindowsPath(c.engine).c_str(), tree.Path("app\\KORMW32X.DLL").c_str(), FALSE));
        }
        const Outcome run = Finish(Start({"."}, tree.root(), 0, program));
        EXPECT_EQ(run.status, 5u) << run.out << run.err;
        EXPECT_EQ(run.err, "kormscan: the library could not load its engine KORMW32X.DLL\r\n");
        EXPECT_EQ(run.out, "");
    }
}

// kormscan.exe -j 4 on one tree of folders of uneven depth, with findings,
// a hidden and a system folder and a checksum file in every folder: the
// same lines, summary and status as one batch.
class ParallelKormscan : public Kormscan {
protected:
    void SetUp() override {
        const int files = korm::test::MakeUnevenTree(
            "t", '\\', {20, 20, 2, 2, 4, 61}, [this](const std::string& folder) { tree.AddDirectory(folder); },
            [this](const std::string& name, bool infected, int index) {
                tree.AddFile(name, infected ? Eicar() : "file " + std::to_string(index));
            });
        ASSERT_GT(files, 300);
        for (const char* folder : {"t\\hid", "t\\d0\\sys"}) {
            tree.AddDirectory(folder);
            tree.AddFile(std::string(folder) + "\\eicar.com", Eicar());
        }
        tree.SetAttributes("t\\hid", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
        tree.SetAttributes("t\\d0\\sys", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM);
    }

    void ExpectSameReport(const std::vector<std::string>& args) {
        korm::test::ExpectSameReport([this](const std::vector<std::string>& run) { return Scan(run); }, "4", args);
    }
};

TEST_F(ParallelKormscan, FourBatchesReportWhatOneReports) {
    ExpectSameReport({"-r", "t"});
    const Outcome setup = Scan({"-j", "4", "--setup", "--checksums", "SUMS.KRM", "-r", "t"});
    EXPECT_EQ(setup.status, 0u) << setup.out.substr(0, 300) << setup.err;
    EXPECT_EQ(Read("t\\d0\\sys\\SUMS.KRM").rfind("KORMW32X checksums 1\n", 0), 0u) << "a system folder is set up too";
    tree.AddFile("t\\d1\\f0.com", "changed after the setup");
    ExpectSameReport({"--checksums", "SUMS.KRM", "-r", "t"});
    const Outcome scan = Scan({"-j", "4", "-i", "--checksums", "SUMS.KRM", "-r", "t"});
    EXPECT_TRUE(Has(scan.out, "t\\d1\\f0.com\t")) << scan.out;
    EXPECT_TRUE(Has(scan.out, "t\\hid\\eicar.com\tkind 1\tinfected")) << scan.out;
}

// Batch threads make their windows at the same moment: every one of them
// must get a window, or its batches' lines go missing. Ten rounds give a
// race between their first windows of the process many chances to show.
TEST_F(ParallelKormscan, EveryBatchThreadHasItsWindow) {
    tree.AddDirectory("small");
    tree.AddDirectory("small\\sub");
    tree.AddFile("small\\clean.exe", "MZ");
    tree.AddFile("small\\sub\\eicar.com", Eicar());
    for (int round = 0; round < 10; ++round) {
        const Outcome parallel = Scan({"-j", "16", "-r", "small"});
        ASSERT_TRUE(Has(parallel.out, "2 files: 1 infected, 1 clean\r\n")) << "round " << round << ": " << parallel.out;
    }
}

// What is piped to "-" is scanned as "stdin", or read as the list of
// --list -, through a private copy in the temporary folder, which is gone
// afterwards.
TEST_F(Kormscan, StandardInputIsScannedAsStdinOrReadAsAList) {
    tree.AddDirectory("g");
    tree.AddFile("g\\eicar.com", Eicar());
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string line;
    } cases[] = {
        {{"-"}, Eicar(), "stdin\tkind 13\tinfected\tEICAR-Test-File\r\n"},
        {{"--list", "-"}, "g\r\n", "g\\eicar.com\tkind 1\tinfected\tEICAR-Test-File\r\n"},
    };
    for (const auto& c : cases) {
        Pipe in;
        ASSERT_TRUE(in.read);
        SetHandleInformation(in.read.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        SetHandleInformation(in.write.get(), HANDLE_FLAG_INHERIT, 0);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(in.write.get(), c.input.data(), static_cast<DWORD>(c.input.size()), &written, nullptr));
        in.write = Handle();
        const Outcome run = Finish(Start(c.args, tree.root(), 0, KormscanPath(), in.read.get()));
        EXPECT_EQ(run.status, 1u) << run.out << run.err;
        EXPECT_TRUE(Has(run.out, c.line)) << run.out;
        EXPECT_FALSE(Has(run.out + run.err, "kormscan-")) << run.out << run.err;
    }
}

// The engine's cache of clean results: a second scan is served from it, a
// file whose content changed with its size and last-write time put back is
// read again, and a finding is never kept.
TEST_F(Kormscan, TheCacheServesOnlyUnchangedCleanFiles) {
    tree.AddDirectory("t");
    tree.AddFile("t\\a.com", std::string(Eicar().size(), 'c'));
    tree.AddFile("t\\b.com", "clean");
    tree.AddFile("t\\eicar.com", Eicar());
    // Older than the engine's settling time: kept when found clean.
    Sleep(150);
    const std::string cache = tree.Path("cache");
    const Outcome first = Scan({"--cache", cache, "t"});
    EXPECT_EQ(first.status, 1u) << first.out << first.err;
    EXPECT_TRUE(Has(first.out, "cached 0 of 3\r\n")) << first.out;
    // The folder made for it lets in its user and the system alone, none
    // of its parent's rules (Wine keeps no "protected" mark to look at).
    PACL rules = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoA(cache.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &rules,
                                    nullptr, &descriptor),
              DWORD{ERROR_SUCCESS});
    EXPECT_EQ(rules != nullptr ? rules->AceCount : 0, 2u);
    LocalFree(descriptor);
    for (const char* jobs : {"1", "4"}) {
        const Outcome second = Scan({"--cache", cache, "-j", jobs, "t"});
        EXPECT_EQ(second.status, 1u) << second.out << second.err;
        EXPECT_TRUE(Has(second.out, "t\\eicar.com\tkind 1\tinfected\tEICAR-Test-File\r\n")) << second.out;
        EXPECT_TRUE(Has(second.out, "cached 2 of 3\r\n")) << second.out;
    }
    const Outcome version = Scan({"--cache", cache, "-V"});
    EXPECT_TRUE(Has(version.out, "\ncache: " + cache + "\\clean.cache, 2 clean results, 112 bytes")) << version.out;

    {
        const Handle file(CreateFileA(tree.Path("t\\a.com").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file);
        FILETIME written;
        ASSERT_TRUE(GetFileTime(file.get(), nullptr, nullptr, &written));
        const std::string eicar = Eicar();
        DWORD wrote = 0;
        ASSERT_TRUE(WriteFile(file.get(), eicar.data(), static_cast<DWORD>(eicar.size()), &wrote, nullptr));
        ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &written));
    }
    const Outcome changed = Scan({"--cache", cache, "t"});
    EXPECT_EQ(changed.status, 1u) << changed.out << changed.err;
    EXPECT_TRUE(Has(changed.out, "t\\a.com\tkind 1\tinfected\tEICAR-Test-File\r\n")) << changed.out;
    EXPECT_TRUE(Has(changed.out, "cached 1 of 3\r\n")) << changed.out;
    EXPECT_TRUE(Has(Scan({"--no-cache", "t"}).out, "3 files: 2 infected, 1 clean\r\n"));

    // A damaged file is set aside and none of it trusted; a folder that is
    // a link is not used.
    {
        const Handle file(CreateFileA((cache + "\\clean.cache").c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                      0, nullptr));
        DWORD wrote = 0;
        ASSERT_TRUE(file && WriteFile(file.get(), "garbage", 7, &wrote, nullptr));
    }
    EXPECT_TRUE(Has(Scan({"--cache", cache, "t"}).out, "cached 0 of 3\r\n"));
    EXPECT_NE(GetFileAttributesA((cache + "\\clean.cache.damaged").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(Has(Scan({"--cache", cache, "t"}).out, "cached 1 of 3\r\n"));
    if (tree.AddDirectoryLink("linked", "cache")) {
        const Outcome linked = Scan({"--cache", tree.Path("linked"), "-V"});
        EXPECT_TRUE(Has(linked.out, "\ncache: not used: ")) << linked.out;
    }
}

// The rules of the file or folder at path, in SDDL, read and set through a
// handle, so nothing inside a folder takes them on. Null: no rules at all.
Handle OpenForRules(const std::string& path) {
    return Handle(CreateFileA(path.c_str(), READ_CONTROL | WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE |
                              FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::string RulesOf(const std::string& path) {
    const Handle object = OpenForRules(path);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!object || GetSecurityInfo(object.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                   nullptr, &descriptor) != ERROR_SUCCESS) {
        return {};
    }
    char* text = nullptr;
    std::string rules;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
        rules = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return rules;
}

bool SetRules(const std::string& path, const char* rules) {
    const Handle object = OpenForRules(path);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL list = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    if (!object || (rules != nullptr && (!ConvertStringSecurityDescriptorToSecurityDescriptorA(
                                             rules, SDDL_REVISION_1, &descriptor, nullptr) ||
                                         !GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted)))) {
        return false;
    }
    const DWORD set = SetSecurityInfo(object.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      list, nullptr);
    LocalFree(descriptor);
    return set == ERROR_SUCCESS;
}

// A cache that anyone else may write is never trusted: such a file is set
// aside and built anew, such a folder is not used and left as it is;
// reading is not writing. Wine keeps of the rules set what its Unix modes
// can say (everyone's reading and writing; no rules at all reads back as
// everyone's writing), so the rules are read back before they are relied on.
TEST_F(Kormscan, ACacheOthersMayWriteIsNeverTrusted) {
    tree.AddDirectory("t");
    tree.AddFile("t\\a.com", "clean a");
    tree.AddFile("t\\b.com", "clean b");
    Sleep(150);
    const std::string cache = tree.Path("cache");
    const std::string file = cache + "\\clean.cache";
    const std::string setAside = cache + "\\clean.cache.damaged";
    ASSERT_TRUE(Has(Scan({"--cache", cache, "t"}).out, "cached 0 of 2\r\n"));
    // What the cache makes is its user's and the system's alone.
    const std::string made = RulesOf(file);
    EXPECT_EQ(made.find(";WD)"), std::string::npos) << made;
    const struct {
        const char* name;
        const char* added;  // null: no rules at all
        bool trusted;
    } cases[] = {
        {"everyone may read", "(A;;FR;;;WD)", true},
        {"everyone may write", "(A;;FW;;;WD)", false},
        {"no rules at all", nullptr, false},
    };
    for (const auto& c : cases) {
        // The file: left alone when trusted, else set aside and rebuilt.
        DeleteFileA(setAside.c_str());
        const std::string fileRules = RulesOf(file);
        ASSERT_FALSE(fileRules.empty()) << c.name;
        ASSERT_TRUE(SetRules(file, c.added != nullptr ? (fileRules + c.added).c_str() : nullptr)) << c.name;
        ASSERT_NE(RulesOf(file), fileRules) << c.name;
        const Outcome first = Scan({"--cache", cache, "t"});
        EXPECT_EQ(first.status, 0u) << c.name << first.out << first.err;
        EXPECT_TRUE(Has(first.out, c.trusted ? "cached 2 of 2\r\n" : "cached 0 of 2\r\n")) << c.name << first.out;
        EXPECT_EQ(GetFileAttributesA(setAside.c_str()) != INVALID_FILE_ATTRIBUTES, !c.trusted) << c.name;
        EXPECT_TRUE(Has(Scan({"--cache", cache, "t"}).out, "cached 2 of 2\r\n")) << c.name;
        if (!c.trusted) {
            EXPECT_EQ(RulesOf(file), made) << c.name;
        }

        // The folder: not used and nothing in it changed, until its rules are put back.
        const std::string folderRules = RulesOf(cache);
        const std::string bytes = Read("cache\\clean.cache");
        DeleteFileA(setAside.c_str());
        ASSERT_TRUE(SetRules(cache, c.added != nullptr ? (folderRules + c.added).c_str() : nullptr)) << c.name;
        ASSERT_NE(RulesOf(cache), folderRules) << c.name;
        for (int scan = 0; scan < 2; ++scan) {
            const Outcome run = Scan({"--cache", cache, "t"});
            EXPECT_EQ(run.status, 0u) << c.name << run.out << run.err;
            EXPECT_EQ(Has(run.out, "cached 2 of 2\r\n"), c.trusted) << c.name << run.out;
        }
        EXPECT_EQ(Has(Scan({"--cache", cache, "-V"}).out, "\ncache: not used: "), !c.trusted) << c.name;
        EXPECT_EQ(Read("cache\\clean.cache"), bytes) << c.name;
        EXPECT_EQ(GetFileAttributesA(setAside.c_str()), INVALID_FILE_ATTRIBUTES) << c.name;
        ASSERT_TRUE(SetRules(cache, folderRules.c_str())) << c.name;
    }
}

// Patterns match the Windows path the walk holds, backslashes and all; a
// folder left out is not walked, with one batch and with several alike.
TEST_F(Kormscan, PatternsLeaveOutFilesAndFolders) {
    tree.AddDirectory("t");
    tree.AddDirectory("t\\cache");
    tree.AddDirectory("t\\sub");
    tree.AddFile("t\\keep.com", "clean");
    tree.AddFile("t\\cache\\hidden.com", Eicar());
    tree.AddFile("t\\sub\\disk.iso", Eicar());
    for (const char* jobs : {"1", "4"}) {
        const Outcome run = Scan({"-r", "-j", jobs, "--exclude-dir", "\\\\cache$", "--exclude", "\\.iso$", "t"});
        EXPECT_EQ(run.status, 0u) << run.out << run.err;
        EXPECT_TRUE(Has(run.out, "1 file: 1 clean\r\n")) << run.out;
        EXPECT_TRUE(Has(run.out, "excluded: 1 folder, 1 file\r\n")) << run.out;
    }
}

// An infected file moved into quarantine and put back with its bytes, its
// attributes and its last-write time.
TEST_F(Kormscan, QuarantineMovesAndRestores) {
    tree.AddDirectory("t");
    tree.AddFile("t\\e.com", Eicar());
    tree.AddFile("t\\clean.com", "clean");
    const std::string original = tree.Path("t\\e.com");
    FILETIME written = {0x12345678, 0x01d5a000};
    {
        const Handle file(CreateFileA(original.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file && SetFileTime(file.get(), nullptr, nullptr, &written));
    }
    ASSERT_TRUE(SetFileAttributesA(original.c_str(), FILE_ATTRIBUTE_READONLY));
    const Outcome moved = Scan({"--move", tree.Path("q"), "t"});
    EXPECT_EQ(moved.status, 1u) << moved.out << moved.err;
    EXPECT_TRUE(Has(moved.err, "t\\e.com: moved to " + tree.Path("q") + "\\e.com")) << moved.err;
    EXPECT_EQ(GetFileAttributesA(original.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA(tree.Path("t\\clean.com").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Read("q\\e.com"), Eicar());

    const Outcome restored = Scan({"--restore", tree.Path("q\\e.com")});
    EXPECT_EQ(restored.status, 0u) << restored.err;
    EXPECT_EQ(Read("t\\e.com"), Eicar());
    EXPECT_EQ(GetFileAttributesA(original.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY});
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ASSERT_TRUE(GetFileAttributesExA(original.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, written.dwLowDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, written.dwHighDateTime);
    EXPECT_EQ(GetFileAttributesA(tree.Path("q\\e.com").c_str()), INVALID_FILE_ATTRIBUTES);
    SetFileAttributesA(original.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
