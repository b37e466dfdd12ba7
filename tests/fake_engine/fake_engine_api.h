// The controls of the fake engine that the library has loaded, resolved by
// name. A test holds one while it uses the engine, so the module stays
// loaded even when the library lets it go.
#pragma once

#include "fake_engine.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string_view>
#endif

struct FakeEngineApi {
    decltype(&FakeEngine_BlockSize) BlockSize = nullptr;
    decltype(&FakeEngine_Reset) Reset = nullptr;
    decltype(&FakeEngine_RefuseInit) RefuseInit = nullptr;
    decltype(&FakeEngine_InitCount) InitCount = nullptr;
    decltype(&FakeEngine_SetResult) SetResult = nullptr;
    decltype(&FakeEngine_SetOutput) SetOutput = nullptr;
    decltype(&FakeEngine_SetNameResult) SetNameResult = nullptr;
    decltype(&FakeEngine_SetRecording) SetRecording = nullptr;
    decltype(&FakeEngine_CallCount) CallCount = nullptr;
    decltype(&FakeEngine_Call) Call = nullptr;
    decltype(&FakeEngine_SetHook) SetHook = nullptr;

    FakeEngineApi() : module_(Open()) {
        if (module_ == nullptr) {
            return;
        }
        Bind(BlockSize, "FakeEngine_BlockSize");
        Bind(Reset, "FakeEngine_Reset");
        Bind(RefuseInit, "FakeEngine_RefuseInit");
        Bind(InitCount, "FakeEngine_InitCount");
        Bind(SetResult, "FakeEngine_SetResult");
        Bind(SetOutput, "FakeEngine_SetOutput");
        Bind(SetNameResult, "FakeEngine_SetNameResult");
        Bind(SetRecording, "FakeEngine_SetRecording");
        Bind(CallCount, "FakeEngine_CallCount");
        Bind(Call, "FakeEngine_Call");
        Bind(SetHook, "FakeEngine_SetHook");
    }
    ~FakeEngineApi() { Close(module_); }
    FakeEngineApi(const FakeEngineApi&) = delete;
    FakeEngineApi& operator=(const FakeEngineApi&) = delete;

    // Every control was found.
    bool Loaded() const {
        return BlockSize && Reset && RefuseInit && InitCount && SetResult && SetOutput &&
               SetNameResult && SetRecording && CallCount && Call && SetHook;
    }

private:
#if defined(_WIN32)
    using Module = HMODULE;

    // The library loaded it already; otherwise load it ourselves, so the
    // counts start here and the library gets the same module.
    static Module Open() { return LoadLibraryA("KORMW32X.DLL"); }
    static void Close(Module module) {
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }
    void* Symbol(const char* name) const {
        return reinterpret_cast<void*>(GetProcAddress(module_, name));
    }
#else
    using Module = void*;

    // The same file the thunk layer loads first: the same object.
    static Module Open() {
        static constexpr char kName[] = "KORMW32X.DLL";
        char path[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
        if (length <= 0 || static_cast<size_t>(length) >= sizeof path) {
            return nullptr;
        }
        const size_t slash = std::string_view(path, static_cast<size_t>(length)).rfind('/');
        if (slash == std::string_view::npos || slash + 1 + sizeof kName > sizeof path) {
            return nullptr;
        }
        std::memcpy(path + slash + 1, kName, sizeof kName);
        return dlopen(path, RTLD_NOW | RTLD_LOCAL);
    }
    static void Close(Module module) {
        if (module != nullptr) {
            dlclose(module);
        }
    }
    void* Symbol(const char* name) const { return dlsym(module_, name); }
#endif

    template <typename Routine>
    void Bind(Routine& routine, const char* name) {
        routine = reinterpret_cast<Routine>(Symbol(name));
    }

    Module module_;
};
