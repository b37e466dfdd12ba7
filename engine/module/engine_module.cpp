// The engine module KORMW32X.DLL: its two routines and the requests it
// serves. Requests it does not serve answer KORMX_NOT_SUPPORTED and zero
// their output areas.
#include <atomic>
#include <cstring>
#include <mutex>

#include "kormw32_reports.h"
#include "engine/module/engine_state.h"
#include "engine/module/file_kind.h"
#include "engine/system/system.h"
#include "kormw32_engine.h"

namespace korm::engine {
namespace {

EngineState g_state;
// The library's answers, where it gave a way to ask.
std::atomic<KormLibraryCallback> g_library{nullptr};
// The library does not serialise its callers; the engine's state is shared.
std::mutex g_lock;

uint32_t Kind(KORM_FileKindBlock& block) {
    if (!IsTerminated(block.path, sizeof block.path)) return KORMX_KIND_OTHER;
    // The checksum file and its temporary files are never scanned or set up.
    if (g_state.checksums.IsOpenChecksumFile(block.path)) return KORMX_KIND_OTHER;
    // Its state for the cache, then its first bytes: one reach of a long path.
    const ReachOnce reach;
    return FileKind(block.path, block.kindText, sizeof block.kindText, g_state.cache);
}

uint32_t OpenChecksums(KORM_ChecksumFileBlock& block) {
    if (!IsTerminated(block.path, sizeof block.path)) return KORMX_CHECKSUMS_REFUSED;
    return g_state.checksums.Open(block.path, block.name);
}

uint32_t CloseChecksums(KORM_ChecksumFileBlock& block) {
    if (!IsTerminated(block.path, sizeof block.path)) return KORMX_CHECKSUMS_NOT_OPEN;
    return g_state.checksums.Close(block.path, block.name);
}

uint32_t Dispatch(void* block, uint32_t code, std::unique_lock<std::mutex>& lock) {
    // An open or close while batches run (which the interface forbids) waits
    // for the reads under way, and every request waits for it.
    EngineTraffic& traffic = g_state.traffic;
    traffic.AwaitChange(lock);
    switch (code) {
        case KORM_REQ_CLOSE: return traffic.Change(lock, [] { return CloseLibrary(); });
        // No emulation segment to keep: nothing to do, done.
        case KORM_REQ_USE_EMU_SEG:
        case KORM_REQ_FORGET_EMU_SEG: return 1;
        default: break;
    }
    if (block == nullptr) return KORMX_NOT_SUPPORTED;
    switch (code) {
        case KORM_REQ_OPEN:
            return traffic.Change(lock, [block] { return OpenLibrary(*static_cast<KORM_OpenBlock*>(block)); });
        case KORM_REQ_FIRST_VIRUS: return FirstVirus(*static_cast<KORM_FirstVirusBlock*>(block));
        case KORM_REQ_NEXT_VIRUS: return NextVirus(*static_cast<KORM_VirusEntry*>(block));
        case KORM_REQ_FILE_KIND: return Kind(*static_cast<KORM_FileKindBlock*>(block));
        case KORM_REQ_SCAN_FILE: return ScanFile(*static_cast<KORM_ScanFileBlock*>(block), lock);
        case KORM_REQ_SETUP_FILE: return SetupFile(*static_cast<KORM_SetupFileBlock*>(block), lock);
        case KORM_REQ_OPEN_CHECKSUMS: return OpenChecksums(*static_cast<KORM_ChecksumFileBlock*>(block));
        case KORM_REQ_CLOSE_CHECKSUMS: return CloseChecksums(*static_cast<KORM_ChecksumFileBlock*>(block));
        case KORM_REQ_CHECKSUM_CHANGE: return ChecksumChange(*static_cast<KORM_ChecksumChangeBlock*>(block));
        case KORM_REQ_AFTER_FORK: return AfterFork(*static_cast<const KORM_AfterForkBlock*>(block));
        case KORM_REQ_GET_INFO: return GetInfo(block);
        case KORM_REQ_SCAN_BOOT: return ScanBoot(*static_cast<KORM_BootBlock*>(block));
        case KORM_REQ_SCAN_RAM: return ScanRam(*static_cast<KORM_RamBlock*>(block));
        // The drive requests, the checksum record check and the OLE2 clean
        // have no output area the engine owns.
        default: return KORMX_NOT_SUPPORTED;
    }
}

}  // namespace

EngineState& State() { return g_state; }

bool AbortAsked() {
    const KormLibraryCallback library = g_library.load(std::memory_order_relaxed);
    return library != nullptr && library(nullptr, KORM_ASK_ABORT) != 0;
}

}  // namespace korm::engine

extern "C" uint32_t KORM_API KormEngineInit(void* callback, void* /*buffer*/) {
    const std::lock_guard<std::mutex> lock(korm::engine::g_lock);
    korm::engine::g_library.store(reinterpret_cast<KormLibraryCallback>(callback), std::memory_order_relaxed);
    if (!korm::engine::StartCrypto()) return 0;
    korm::engine::ResetBackend();
    return 1;
}

extern "C" uint32_t KORM_API KormEngineDispatch(void* block, uint32_t code) {
    std::unique_lock<std::mutex> lock(korm::engine::g_lock);
    return korm::engine::Dispatch(block, code, lock);
}

// Every backend opens the path it is given as it stands.
extern "C" uint32_t KORM_API KormEngineLongPaths() { return 1; }
