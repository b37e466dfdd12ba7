// What every Win32 test starts from: the real library loaded by the loader,
// the fake engine it connected to, and helpers to read what the engine saw.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "fake_engine/fake_engine_api.h"
#include "korm_library.h"
#include "kormw32_engine.h"
#include "progress_window.h"
#include "temp_tree.h"

// The path field at the start of a request block, never read past the field.
inline std::string BlockPath(const FakeCall& call) {
    const char* const path = reinterpret_cast<const char*>(call.bytes);
    return std::string(path, strnlen(path, KORM_PATH_SIZE));
}

inline KORM_ScanRequest ScanRequest(const std::string& path, const char* checksumName,
                                    uint32_t options, uint32_t window) {
    KORM_ScanRequest request = {};
    path.copy(request.path, sizeof request.path - 1);
    std::strncpy(request.checksumName, checksumName, sizeof request.checksumName - 1);
    request.options = options;
    request.window = window;
    return request;
}

inline KORM_SetupRequest SetupRequest(const std::string& path, const char* checksumName,
                                      uint32_t options, uint32_t window) {
    KORM_SetupRequest request = {};
    path.copy(request.path, sizeof request.path - 1);
    std::strncpy(request.checksumName, checksumName, sizeof request.checksumName - 1);
    request.options = options;
    request.window = window;
    return request;
}

class Win32Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(library_.module(), nullptr) << "KORMW32.DLL did not load: " << GetLastError();
        ASSERT_TRUE(engine_.Loaded());
        engine_.Reset();
    }

    // Every recorded engine call, in order.
    std::vector<FakeCall> Calls() const {
        std::vector<FakeCall> calls;
        for (uint32_t index = 0; const FakeCall* call = engine_.Call(index); ++index) {
            calls.push_back(*call);
        }
        return calls;
    }

    // The codes of the recorded calls that are among codes, in order.
    std::vector<uint32_t> CodesAmong(std::initializer_list<uint32_t> codes) const {
        std::vector<uint32_t> seen;
        for (const FakeCall& call : Calls()) {
            for (const uint32_t code : codes) {
                if (call.code == code) seen.push_back(code);
            }
        }
        return seen;
    }

    // The block paths of the recorded calls with this code, in order.
    std::vector<std::string> PathsOf(uint32_t code) const {
        std::vector<std::string> paths;
        for (const FakeCall& call : Calls()) {
            if (call.code == code) paths.push_back(BlockPath(call));
        }
        return paths;
    }

    KormLibrary library_;
    FakeEngineApi engine_;
};
