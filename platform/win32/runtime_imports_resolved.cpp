// The system thunk variant runs on Windows 9x, whose kernel32 lacks some
// functions that the static thread runtime (winpthreads) and the C runtime's
// multibyte code import. Those imports come here instead, through the import
// slots the linker binds them to (as runtime_slots.cpp does for TlsAlloc):
// each calls the system's function where it has one, else stands in for it.
#include <atomic>

#include "platform/win32/system_function.h"

namespace {

using korm::platform::win32::IsStub;
using korm::platform::win32::SystemFunction;

SystemFunction<ULONGLONG(WINAPI*)()> g_tickCount64{"kernel32.dll", "GetTickCount64"};
SystemFunction<PVOID(WINAPI*)(ULONG, PVECTORED_EXCEPTION_HANDLER)> g_addHandler{"kernel32.dll",
                                                                                "AddVectoredExceptionHandler"};
SystemFunction<ULONG(WINAPI*)(PVOID)> g_removeHandler{"kernel32.dll", "RemoveVectoredExceptionHandler"};
SystemFunction<BOOL(WINAPI*)()> g_debuggerPresent{"kernel32.dll", "IsDebuggerPresent"};
SystemFunction<BOOL(WINAPI*)(LPCRITICAL_SECTION)> g_tryEnter{"kernel32.dll", "TryEnterCriticalSection"};
SystemFunction<BOOL(WINAPI*)(HANDLE, LPDWORD)> g_handleInformation{"kernel32.dll", "GetHandleInformation"};
SystemFunction<BOOL(WINAPI*)(HANDLE, PDWORD_PTR, PDWORD_PTR)> g_getAffinity{"kernel32.dll", "GetProcessAffinityMask"};
SystemFunction<BOOL(WINAPI*)(HANDLE, DWORD_PTR)> g_setAffinity{"kernel32.dll", "SetProcessAffinityMask"};
SystemFunction<BOOL(WINAPI*)(UINT, BYTE)> g_leadByte{"kernel32.dll", "IsDBCSLeadByteEx"};
SystemFunction<HMODULE(WINAPI*)(LPCWSTR)> g_moduleHandle{"kernel32.dll", "GetModuleHandleW"};
SystemFunction<HMODULE(WINAPI*)(LPCWSTR)> g_loadLibrary{"kernel32.dll", "LoadLibraryW"};

// The 32-bit count, with the wraps (every 49.7 days) counted since the
// first call; the runtime only takes differences within a wait.
std::atomic<ULONGLONG> g_lastTick{0};

ULONGLONG WINAPI TickCount64() {
    if (const auto system = g_tickCount64.get()) return system();
    ULONGLONG last = g_lastTick.load();
    for (;;) {
        ULONGLONG now = (last & ~0xFFFFFFFFull) | GetTickCount();
        if (now < last) now += 0x100000000ull;
        if (g_lastTick.compare_exchange_weak(last, now)) return now;
    }
}

// Thread names for a debugger: none to attach to.
PVOID WINAPI AddHandler(ULONG first, PVECTORED_EXCEPTION_HANDLER handler) {
    const auto system = g_addHandler.get();
    return system != nullptr ? system(first, handler) : nullptr;
}

ULONG WINAPI RemoveHandler(PVOID handler) {
    const auto system = g_removeHandler.get();
    return system != nullptr ? system(handler) : 0;
}

BOOL WINAPI DebuggerPresent() {
    const auto system = g_debuggerPresent.get();
    return system != nullptr ? system() : FALSE;
}

// The thread runtime's condition variables try a critical section and,
// when that fails, give way (a signal may hold the section while it waits
// for what the waiter holds). Windows 9x cannot try one. There every
// critical section of the module is a mutex of the system's instead, which
// can: all of them, since each is made, entered, tried, left and deleted
// through these functions, decided once for the process.
SystemFunction<void(WINAPI*)(LPCRITICAL_SECTION)> g_initialize{"kernel32.dll", "InitializeCriticalSection"};
SystemFunction<void(WINAPI*)(LPCRITICAL_SECTION)> g_enter{"kernel32.dll", "EnterCriticalSection"};
SystemFunction<void(WINAPI*)(LPCRITICAL_SECTION)> g_leave{"kernel32.dll", "LeaveCriticalSection"};
SystemFunction<void(WINAPI*)(LPCRITICAL_SECTION)> g_delete{"kernel32.dll", "DeleteCriticalSection"};

enum class Sections { unknown, system, mutexes };
std::atomic<Sections> g_sections{Sections::unknown};

bool SystemSections() {
    Sections sections = g_sections.load();
    if (sections == Sections::unknown) {
        // A stub fails even on a free section.
        CRITICAL_SECTION probe;
        const auto tryEnter = g_tryEnter.get();
        g_initialize.get()(&probe);
        const bool tried = tryEnter != nullptr && tryEnter(&probe);
        if (tried) g_leave.get()(&probe);
        g_delete.get()(&probe);
        sections = tried ? Sections::system : Sections::mutexes;
        g_sections.store(sections);
    }
    return sections == Sections::system;
}

// A section's mutex, made at its first use where its initialisation could
// not make one (the system is out of handles or memory); null when it still
// cannot be made. Never waited on while null: a wait on no handle returns at
// once and would let every thread in.
HANDLE MutexOf(LPCRITICAL_SECTION section) {
    auto* const slot = reinterpret_cast<PVOID volatile*>(&section->LockSemaphore);
    if (const HANDLE mutex = InterlockedCompareExchangePointer(slot, nullptr, nullptr)) return mutex;
    const HANDLE made = CreateMutexA(nullptr, FALSE, nullptr);
    if (made == nullptr) return nullptr;
    if (const HANDLE first = InterlockedCompareExchangePointer(slot, made, nullptr)) {
        CloseHandle(made);
        return first;
    }
    return made;
}

void WINAPI InitializeSection(LPCRITICAL_SECTION section) {
    if (SystemSections()) return g_initialize.get()(section);
    *section = {};
    MutexOf(section);
}

// Entering cannot fail: without a mutex it waits until one can be made.
void WINAPI EnterSection(LPCRITICAL_SECTION section) {
    if (SystemSections()) return g_enter.get()(section);
    HANDLE mutex;
    while ((mutex = MutexOf(section)) == nullptr) Sleep(1);
    WaitForSingleObject(mutex, INFINITE);
}

// Without a mutex the try fails, as on a section held by another thread.
BOOL WINAPI TryEnter(LPCRITICAL_SECTION section) {
    if (SystemSections()) return g_tryEnter.get()(section);
    const HANDLE mutex = MutexOf(section);
    return mutex != nullptr && WaitForSingleObject(mutex, 0) == WAIT_OBJECT_0;
}

// Only a section entered is left: its mutex is there.
void WINAPI LeaveSection(LPCRITICAL_SECTION section) {
    if (SystemSections()) return g_leave.get()(section);
    ReleaseMutex(section->LockSemaphore);
}

void WINAPI DeleteSection(LPCRITICAL_SECTION section) {
    if (SystemSections()) return g_delete.get()(section);
    if (section->LockSemaphore != nullptr) CloseHandle(section->LockSemaphore);
    section->LockSemaphore = nullptr;
}

// The runtime asks it to see that a thread's handle is still open.
BOOL WINAPI HandleInformation(HANDLE handle, LPDWORD flags) {
    if (const auto system = g_handleInformation.get()) {
        if (system(handle, flags)) return TRUE;
        if (!IsStub()) return FALSE;
    }
    *flags = 0;
    return TRUE;
}

BOOL WINAPI GetAffinity(HANDLE process, PDWORD_PTR processMask, PDWORD_PTR systemMask) {
    if (const auto system = g_getAffinity.get()) {
        if (system(process, processMask, systemMask)) return TRUE;
        if (!IsStub()) return FALSE;
    }
    *processMask = *systemMask = 1;  // one processor
    return TRUE;
}

BOOL WINAPI SetAffinity(HANDLE process, DWORD_PTR mask) {
    if (const auto system = g_setAffinity.get()) return system(process, mask);
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

// From the code page's lead-byte ranges.
BOOL WINAPI LeadByte(UINT codePage, BYTE c) {
    if (const auto system = g_leadByte.get()) return system(codePage, c);
    CPINFO information;
    if (!GetCPInfo(codePage, &information)) return FALSE;
    for (int at = 0; at + 1 < MAX_LEADBYTES && information.LeadByte[at] != 0; at += 2) {
        if (c >= information.LeadByte[at] && c <= information.LeadByte[at + 1]) return TRUE;
    }
    return FALSE;
}

// The C runtime looks up system modules by their wide names (all ASCII),
// which Windows 9x only takes in ANSI form.
template <typename Wide, typename Ansi>
HMODULE Module(SystemFunction<Wide>& wide, Ansi ansi, LPCWSTR name) {
    if (const auto system = wide.get()) {
        if (const HMODULE module = system(name); module != nullptr || !IsStub()) return module;
    }
    char narrow[MAX_PATH];
    if (name == nullptr) return ansi(nullptr);
    if (WideCharToMultiByte(CP_ACP, 0, name, -1, narrow, MAX_PATH, nullptr, nullptr) == 0) return nullptr;
    return ansi(narrow);
}

HMODULE WINAPI WideNamedHandle(LPCWSTR name) { return Module(g_moduleHandle, &GetModuleHandleA, name); }

HMODULE WINAPI LoadWideNamed(LPCWSTR name) { return Module(g_loadLibrary, &LoadLibraryA, name); }

}  // namespace

// What the runtime's "call *__imp__GetTickCount64@0" and the like read.
extern "C" void* const korm_tick_count64_import __asm__("__imp__GetTickCount64@0") =
    reinterpret_cast<void*>(&TickCount64);
extern "C" void* const korm_add_handler_import __asm__("__imp__AddVectoredExceptionHandler@8") =
    reinterpret_cast<void*>(&AddHandler);
extern "C" void* const korm_remove_handler_import __asm__("__imp__RemoveVectoredExceptionHandler@4") =
    reinterpret_cast<void*>(&RemoveHandler);
extern "C" void* const korm_debugger_present_import __asm__("__imp__IsDebuggerPresent@0") =
    reinterpret_cast<void*>(&DebuggerPresent);
extern "C" void* const korm_initialize_section_import __asm__("__imp__InitializeCriticalSection@4") =
    reinterpret_cast<void*>(&InitializeSection);
extern "C" void* const korm_enter_section_import __asm__("__imp__EnterCriticalSection@4") =
    reinterpret_cast<void*>(&EnterSection);
extern "C" void* const korm_try_enter_import __asm__("__imp__TryEnterCriticalSection@4") =
    reinterpret_cast<void*>(&TryEnter);
extern "C" void* const korm_leave_section_import __asm__("__imp__LeaveCriticalSection@4") =
    reinterpret_cast<void*>(&LeaveSection);
extern "C" void* const korm_delete_section_import __asm__("__imp__DeleteCriticalSection@4") =
    reinterpret_cast<void*>(&DeleteSection);
extern "C" void* const korm_handle_information_import __asm__("__imp__GetHandleInformation@8") =
    reinterpret_cast<void*>(&HandleInformation);
extern "C" void* const korm_get_affinity_import __asm__("__imp__GetProcessAffinityMask@12") =
    reinterpret_cast<void*>(&GetAffinity);
extern "C" void* const korm_set_affinity_import __asm__("__imp__SetProcessAffinityMask@8") =
    reinterpret_cast<void*>(&SetAffinity);
extern "C" void* const korm_lead_byte_import __asm__("__imp__IsDBCSLeadByteEx@8") = reinterpret_cast<void*>(&LeadByte);
extern "C" void* const korm_module_handle_import __asm__("__imp__GetModuleHandleW@4") =
    reinterpret_cast<void*>(&WideNamedHandle);
extern "C" void* const korm_load_library_import __asm__("__imp__LoadLibraryW@4") =
    reinterpret_cast<void*>(&LoadWideNamed);
