// A library attached to the fake engine, a temporary tree, and a real host
// window that records every progress message; engine calls read back as a
// list of events with the tree's root shown as "~".
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "deep_tree.h"
#include "fake_engine/fake_engine_api.h"
#include "kormw32.h"
#include "kormw32_engine.h"

namespace korm::test {

namespace fs = std::filesystem;

using Strings = std::vector<std::string>;

// Search order is the file system's: compare sets of events sorted.
inline Strings Sorted(Strings strings) {
    // The list came in by value, so a caller's own list keeps its order.
    std::sort(strings.begin(), strings.end());
    return strings;
}

// One progress message as a test sees it. wParam tells which of the four records Procedure filled;
// the other three stay zeroed. path() has to choose by the same rule as Procedure, with setup as
// the case for every other wParam.
struct Message {
    uintptr_t wParam = 0;
    KORM_ScanProgress scan{};
    KORM_SetupProgress setup{};
    KORM_SkippedRecord skipped{};
    KORM_ChecksumChange change{};
    std::string path() const {
        if (wParam == KORM_PROGRESS_SKIPPED) return skipped.path;
        if (wParam == KORM_PROGRESS_CHECKSUM_CHANGE) return change.path;
        return wParam == KORM_PROGRESS_SCAN ? scan.file.file.path : setup.file.path;
    }
};

// The current directory for the life of the object.
class InDirectory {
public:
    // The old directory is saved before the change, since the destructor has only this text to go
    // back by. The current directory belongs to the whole process, so nested objects must end in
    // reverse order.
    explicit InDirectory(const std::string& path) {
        EXPECT_NE(::getcwd(previous_, sizeof previous_), nullptr);
        EXPECT_EQ(::chdir(path.c_str()), 0) << path;
    }
    ~InDirectory() { EXPECT_EQ(::chdir(previous_), 0); }
    // A copy would change the directory back a second time, at a moment of its own.
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    char previous_[4096] = {};
};

// A test builds a tree with File and Dir, fills a request with Scan or Setup and passes it to the
// library. What happened is then read from two records: the engine's call log, through Events, and
// messages_, which Procedure fills.
class WalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(KORM_HostEntry(&module_, 1, nullptr), 1u);
        engine_.Reset();
        engine_.SetResult(KORM_REQ_FILE_KIND, 1);
        engine_.SetResult(KORM_REQ_SCAN_FILE, 1);
        engine_.SetResult(KORM_REQ_SETUP_FILE, 1);
        // The process id and the test's name keep test processes that run side by side out of each
        // other's trees; a folder left under the same name is removed first.
        root_ = fs::temp_directory_path() /
                ("korm-walk-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        // This must follow the creation, because canonical fails on a path that does not exist.
        // With links in the temporary folder's path resolved, Relative still finds the root in
        // paths that come back resolved.
        root_ = fs::canonical(root_);
        window_ = KORM_HostCreateWindow(&WalkTest::Procedure, this);
        message_ = KORM_HostRegisterWindowMessage(KORM_BANNER);
    }

    void TearDown() override {
        // The window holds a plain pointer to this object, so it must be gone before the object
        // is.
        KORM_HostDestroyWindow(window_);
        KORM_HostEntry(&module_, 0, nullptr);
        RemoveDeepTree(root_.string());
    }

    // Creates a file (and its folders) below the root, at any depth.
    void File(const std::string& relative, const std::string& content = "x") {
        // A failed ASSERT returns from this helper only: the test is marked failed, but its body
        // goes on.
        ASSERT_TRUE(WriteDeepFile(Path(relative), content)) << relative;
    }
    void Dir(const std::string& relative) { ASSERT_TRUE(MakeDeepFolders(Path(relative))) << relative; }
    std::string Path(const std::string& relative = "") const {
        // The empty case is apart because joining an empty path would add a slash at the end. The
        // argument must not begin with a slash, or the join would drop the root.
        return relative.empty() ? root_.string() : (root_ / relative).string();
    }

    KORM_ScanRequest Scan(const std::string& path, uint32_t options = 0, const char* checksums = "",
                          const char* kindText = "") const {
        KORM_ScanRequest request{};
        // snprintf ends the text with a zero byte and cuts what does not fit without an error, so
        // a path longer than the field arrives here as a shorter one.
        std::snprintf(request.path, sizeof request.path, "%s", path.c_str());
        std::snprintf(request.checksumName, sizeof request.checksumName, "%s", checksums);
        std::snprintf(request.kindText, sizeof request.kindText, "%s", kindText);
        request.options = options;
        request.window = window_;
        return request;
    }

    KORM_SetupRequest Setup(const std::string& path, uint32_t options = 0,
                            const char* checksums = "CHECKSUM.CRC") const {
        KORM_SetupRequest request{};
        std::snprintf(request.path, sizeof request.path, "%s", path.c_str());
        std::snprintf(request.checksumName, sizeof request.checksumName, "%s", checksums);
        request.options = options;
        request.window = window_;
        return request;
    }

    // Engine calls in order: "use", "forget", "open DIR", "close DIR",
    // "kind PATH" (the host asks about the full path), "scan PATH", "setup PATH"; anything else as "code N".
    std::vector<std::string> Events() const {
        std::vector<std::string> events;
        for (uint32_t i = 0; i < engine_.CallCount(); ++i) {
            const FakeCall* call = engine_.Call(i);
            if (call == nullptr) break;
            // Only a cast: the bytes are read as text just in the cases that show a path, so other
            // calls may carry anything.
            const char* path = reinterpret_cast<const char*>(call->bytes);
            switch (call->code) {
                case KORM_REQ_USE_EMU_SEG: events.push_back("use"); break;
                case KORM_REQ_FORGET_EMU_SEG: events.push_back("forget"); break;
                case KORM_REQ_OPEN_CHECKSUMS: events.push_back("open " + Relative(path)); break;
                case KORM_REQ_CLOSE_CHECKSUMS: events.push_back("close " + Relative(path)); break;
                case KORM_REQ_FILE_KIND: events.push_back("kind " + Relative(path)); break;
                case KORM_REQ_SCAN_FILE: events.push_back("scan " + Relative(path)); break;
                case KORM_REQ_SETUP_FILE: events.push_back("setup " + Relative(path)); break;
                case KORM_REQ_CHECKSUM_CHANGE: events.push_back("changes " + Relative(path)); break;
                default: events.push_back("code " + std::to_string(call->code)); break;
            }
        }
        return events;
    }

    // Only the events that begin with the given word.
    std::vector<std::string> Events(const std::string& word) const {
        std::vector<std::string> picked;
        for (const std::string& event : Events()) {
            // Matches at position 0 only, and as a prefix, not a whole word: "c" would pick
            // "close", "changes" and "code" alike.
            if (event.rfind(word, 0) == 0) picked.push_back(event);
        }
        return picked;
    }

    std::string Relative(const std::string& path) const {
        // With the root /tmp/r, "/tmp/r/d/a.exe" becomes "~/d/a.exe" and the root itself "~"; a
        // path that does not begin with the root, such as "/proc/stat", comes back unchanged.
        const std::string root = root_.string();
        return path.rfind(root, 0) == 0 ? "~" + path.substr(root.size()) : path;
    }

    // Every path that reached the engine fits its field and names something
    // that exists: nothing was cut into another path. An empty directory
    // text is the current directory.
    void ExpectOnlyWholePaths() const {
        for (uint32_t i = 0; i < engine_.CallCount(); ++i) {
            const FakeCall* call = engine_.Call(i);
            if (call->code != KORM_REQ_SCAN_FILE && call->code != KORM_REQ_SETUP_FILE &&
                call->code != KORM_REQ_OPEN_CHECKSUMS && call->code != KORM_REQ_CLOSE_CHECKSUMS) {
                continue;
            }
            const char* path = reinterpret_cast<const char*>(call->bytes);
            // This has to be an ASSERT: without a zero byte inside the field, the check below
            // would read on past it.
            ASSERT_NE(std::memchr(path, '\0', KORM_PATH_SIZE), nullptr);
            EXPECT_TRUE(DeepExists(*path == '\0' ? "." : path)) << path;
        }
    }

    std::vector<std::string> MessagePaths() const {
        std::vector<std::string> paths;
        // Kept in order of arrival, which follows the file system's search order; sort before
        // comparing sets.
        for (const Message& message : messages_) paths.push_back(Relative(message.path()));
        return paths;
    }

    static intptr_t Procedure(uint32_t, uint32_t message, uintptr_t wParam, intptr_t lParam,
                              void* context) {
        // The context is the this pointer that SetUp gave to the window, which is how a static
        // function reaches the running test.
        auto* self = static_cast<WalkTest*>(context);
        if (message != self->message_) return 0;
        Message received;
        received.wParam = wParam;
        if (wParam == KORM_PROGRESS_SCAN) {
            // The record is copied whole, so a test can read it after the walk, whatever becomes
            // of the sender's memory.
            std::memcpy(&received.scan, reinterpret_cast<const void*>(lParam), sizeof received.scan);
        } else if (wParam == KORM_PROGRESS_SKIPPED) {
            std::memcpy(&received.skipped, reinterpret_cast<const void*>(lParam), sizeof received.skipped);
        } else if (wParam == KORM_PROGRESS_CHECKSUM_CHANGE) {
            std::memcpy(&received.change, reinterpret_cast<const void*>(lParam), sizeof received.change);
        } else {
            std::memcpy(&received.setup, reinterpret_cast<const void*>(lParam), sizeof received.setup);
        }
        self->messages_.push_back(received);
        // The hook runs after the message is stored, so it finds it last in messages_, and before
        // the procedure returns, so the sender waits for it. It gets the local copy, which stays
        // valid even if the hook clears the list.
        if (self->onMessage_) self->onMessage_(received);
        return 0;
    }

    // Only its address is used: attaching and detaching must pass the same one.
    static inline int module_ = 0;
    FakeEngineApi engine_;
    fs::path root_;
    uint32_t window_ = 0;
    uint32_t message_ = 0;
    // Resetting the engine does not empty this; a test that walks more than once clears it itself
    // if it counts messages per walk.
    std::vector<Message> messages_;
    std::function<void(const Message&)> onMessage_;
};

}  // namespace korm::test
