// Every allocation of this module, its static C++ and thread runtime
// included, comes from a heap of the module's own that goes when the module
// is unloaded. That runtime keeps memory for the module's life and frees none
// of it at unload (the emergency exception pool, the record of each thread
// that used it, its lists of them): on the C runtime's heap each load and
// unload would cost about 19 KB per module.
//
// The functions below take the names of the C runtime's allocation functions
// and of their import slots, so every call of the module, direct or through
// the slot, comes here, and nothing of the module imports them. A block of
// the C runtime's own heap must never come here to be freed: the module
// imports no function that returns one (a test reads its import table).
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "platform/win32/runtime_release.h"

namespace {

std::atomic<HANDLE> g_heap{nullptr};
std::atomic<bool> g_destroyed{false};

HANDLE Heap() {
    if (const HANDLE heap = g_heap.load(std::memory_order_acquire)) return heap;
    // What comes after the heap went (nothing should) takes the process's
    // heap, and free leaves it there.
    if (g_destroyed.load()) return GetProcessHeap();
    const HANDLE made = HeapCreate(0, 0, 0);
    if (made == nullptr) return nullptr;
    HANDLE none = nullptr;
    if (g_heap.compare_exchange_strong(none, made, std::memory_order_acq_rel)) return made;
    HeapDestroy(made);  // another thread made it first
    return none;
}

void* Allocated(void* block) {
    if (block == nullptr) errno = ENOMEM;
    return block;
}

}  // namespace

extern "C" void* ModuleMalloc(std::size_t size) __asm__("_malloc");
extern "C" void* ModuleCalloc(std::size_t count, std::size_t size) __asm__("_calloc");
extern "C" void* ModuleRealloc(void* block, std::size_t size) __asm__("_realloc");
extern "C" void ModuleFree(void* block) __asm__("_free");
extern "C" char* ModuleStrdup(const char* text) __asm__("__strdup");
extern "C" char* ModulePosixStrdup(const char* text) __asm__("_strdup");  // winpthreads' name

extern "C" void* ModuleMalloc(std::size_t size) {
    const HANDLE heap = Heap();
    return Allocated(heap != nullptr ? HeapAlloc(heap, 0, size) : nullptr);
}

extern "C" void* ModuleCalloc(std::size_t count, std::size_t size) {
    const HANDLE heap = Heap();
    if (heap == nullptr || (size != 0 && count > static_cast<std::size_t>(-1) / size)) return Allocated(nullptr);
    return Allocated(HeapAlloc(heap, HEAP_ZERO_MEMORY, count * size));
}

extern "C" void ModuleFree(void* block) {
    const HANDLE heap = g_heap.load(std::memory_order_acquire);
    if (block != nullptr && heap != nullptr) HeapFree(heap, 0, block);
}

// As the C runtime's: no block is malloc, size 0 frees and gives none.
extern "C" void* ModuleRealloc(void* block, std::size_t size) {
    if (block == nullptr) return ModuleMalloc(size);
    if (size == 0) {
        ModuleFree(block);
        return nullptr;
    }
    const HANDLE heap = g_heap.load(std::memory_order_acquire);
    return Allocated(heap != nullptr ? HeapReAlloc(heap, 0, block, size) : nullptr);
}

extern "C" char* ModuleStrdup(const char* text) {
    if (text == nullptr) return nullptr;
    const std::size_t size = lstrlenA(text) + std::size_t{1};
    char* const copy = static_cast<char*>(ModuleMalloc(size));
    if (copy != nullptr) CopyMemory(copy, text, size);
    return copy;
}

extern "C" char* ModulePosixStrdup(const char* text) { return ModuleStrdup(text); }

// What "call *__imp__malloc" and the like read.
extern "C" void* const korm_malloc_import __asm__("__imp__malloc") = reinterpret_cast<void*>(&ModuleMalloc);
extern "C" void* const korm_calloc_import __asm__("__imp__calloc") = reinterpret_cast<void*>(&ModuleCalloc);
extern "C" void* const korm_realloc_import __asm__("__imp__realloc") = reinterpret_cast<void*>(&ModuleRealloc);
extern "C" void* const korm_free_import __asm__("__imp__free") = reinterpret_cast<void*>(&ModuleFree);
extern "C" void* const korm_strdup_import __asm__("__imp___strdup") = reinterpret_cast<void*>(&ModuleStrdup);
extern "C" void* const korm_posix_strdup_import __asm__("__imp__strdup") = reinterpret_cast<void*>(&ModulePosixStrdup);

namespace korm::platform::win32 {

void DestroyRuntimeHeap() {
    g_destroyed = true;
    if (const HANDLE heap = g_heap.exchange(nullptr)) HeapDestroy(heap);
}

}  // namespace korm::platform::win32
