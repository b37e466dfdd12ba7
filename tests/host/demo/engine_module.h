// The built demo engine module, loaded once per test program, and one
// wrapper per request.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "kormw32_reports.h"
#include "kormw32_engine.h"
#include "test_files.h"

namespace korm::demo::test {

// Loads the engine's shared library and sends it requests through one dispatch function. Each
// wrapper below builds a zeroed block, copies its text in, passes it to Call with a request code
// and returns the engine's result, copying any report out of the block. The module stays loaded
// across tests, so checksum files left open would carry over from one test to the next; the
// fixture checks their count after each.
class EngineModule {
public:
    static EngineModule& Get() {
        // Built on the first call; C++ makes this initialization safe when several threads arrive
        // at once, so they all share one module.
        static EngineModule module;
        return module;
    }

    // Calls the pointer unchecked: Loaded() must be true first.
    uint32_t Dispatch(void* block, uint32_t code) const { return dispatch_(block, code); }
    uint32_t Init() const { return init_(nullptr, nullptr); }
    bool Loaded() const { return dispatch_ != nullptr && init_ != nullptr; }

private:
    EngineModule() {
        // Never the user's own cache of clean results.
        setenv("KORMW32X_CACHE", "off", 0);
        // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a test. On
        // failure both function pointers stay null, which Loaded() reports.
        handle_ = dlopen(KORM_DEMO_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) return;
        init_ = reinterpret_cast<decltype(init_)>(dlsym(handle_, "KormEngineInit"));
        dispatch_ = reinterpret_cast<decltype(dispatch_)>(dlsym(handle_, "KormEngineDispatch"));
        if (init_ != nullptr) init_(nullptr, nullptr);
    }

    void* handle_ = nullptr;
    uint32_t (*init_)(void*, void*) = nullptr;
    uint32_t (*dispatch_)(void*, uint32_t) = nullptr;
};

inline uint32_t Call(void* block, uint32_t code) { return EngineModule::Get().Dispatch(block, code); }

template <std::size_t N>
void SetText(char (&field)[N], const std::string& text) {
    // Clearing first and copying at most N - 1 bytes keeps the field terminated: ten letters in a
    // field of 8 leave seven and a zero. Longer text is cut silently.
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

inline uint32_t OpenLib(const std::string& signatureFile) {
    KORM_OpenBlock block = {};
    SetText(block.params.path, signatureFile);
    return Call(&block, KORM_REQ_OPEN);
}

inline uint32_t Kind(const std::string& path, const std::string& kindText = "") {
    KORM_FileKindBlock block = {};
    SetText(block.path, path);
    // Unlike SetText this may fill the whole field, leaving no terminator; shorter text is
    // followed by the block's zeros.
    std::memcpy(block.kindText, kindText.data(), std::min(kindText.size(), sizeof block.kindText));
    return Call(&block, KORM_REQ_FILE_KIND);
}

inline uint32_t Scan(const std::string& path, KORMX_ScanReport& report) {
    KORM_ScanFileBlock block = {};
    SetText(block.file.file.path, path);
    // A report byte the engine leaves unwritten reads as 0xEE, not as a plausible zero.
    std::memset(&block.report, 0xEE, sizeof block.report);
    const uint32_t result = Call(&block, KORM_REQ_SCAN_FILE);
    std::memcpy(&report, &block.report, sizeof report);
    return result;
}

inline uint32_t Scan(const std::string& path) {
    KORMX_ScanReport report;
    return Scan(path, report);
}

inline uint32_t SetUpFile(const std::string& path, KORMX_SetupReport& report, uint16_t date = 0x5A21,
                      uint16_t time = 0x6000) {
    KORM_SetupFileBlock block = {};
    SetText(block.file.path, path);
    block.file.date = date;
    block.file.time = time;
    std::memset(&block.report, 0xEE, sizeof block.report);
    const uint32_t result = Call(&block, KORM_REQ_SETUP_FILE);
    std::memcpy(&report, &block.report, sizeof report);
    return result;
}

inline uint32_t SetUpFile(const std::string& path) {
    KORMX_SetupReport report;
    return SetUpFile(path, report);
}

inline uint32_t Checksums(uint32_t code, const std::string& directory, const std::string& name) {
    KORM_ChecksumFileBlock block = {};
    SetText(block.path, directory);
    SetText(block.name, name);
    return Call(&block, code);
}
inline uint32_t OpenSums(const std::string& directory, const std::string& name) {
    return Checksums(KORM_REQ_OPEN_CHECKSUMS, directory, name);
}
inline uint32_t CloseSums(const std::string& directory, const std::string& name) {
    return Checksums(KORM_REQ_CLOSE_CHECKSUMS, directory, name);
}

inline KORMX_EngineInfo Info() {
    KORMX_EngineInfo info;
    // The call's result is dropped, so an unanswered request shows as 0xEE bytes and cannot pass
    // TearDown's check for zero.
    std::memset(&info, 0xEE, sizeof info);
    Call(&info, KORM_REQ_GET_INFO);
    return info;
}

// A test of the engine on a temporary tree of its own: the library opened
// with the built-in signatures, and no checksum file left open at its end.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(EngineModule::Get().Loaded()) << KORM_DEMO_ENGINE_PATH;
        ASSERT_EQ(OpenLib(""), uint32_t{KORMX_OPEN_DONE});
    }
    void TearDown() override { EXPECT_EQ(Info().openChecksumFiles, 0); }

    // A folder of the tree (the root by default), ending with its separator.
    std::string Dir(const std::string& sub = "") const {
        // Tests append file names directly to this, so the separator must stay.
        return (sub.empty() ? tree.root() : tree / sub).string() + "/";
    }
    std::string At(const std::string& name) const { return (tree / name).string(); }

    TempTree tree;
};

}  // namespace korm::demo::test
