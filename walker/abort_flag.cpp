#include "walker/abort_flag.h"

#include <atomic>

#include "kormw32.h"

namespace korm::walker {
namespace {

// Written from any thread or from the progress window procedure while a
// batch runs: every access is one atomic byte access.
std::atomic<unsigned char> g_abort{0};
static_assert(std::atomic<unsigned char>::is_always_lock_free);
std::atomic<unsigned> g_batches{0};

}  // namespace

void ClearAbort() { g_abort.store(0, std::memory_order_relaxed); }
void RequestAbort() { g_abort.store(1, std::memory_order_relaxed); }
bool AbortRequested() { return g_abort.load(std::memory_order_relaxed) != 0; }

OutermostBatch::OutermostBatch() {
    ClearAbort();
    g_batches.fetch_add(1, std::memory_order_relaxed);
}

OutermostBatch::~OutermostBatch() { g_batches.fetch_sub(1, std::memory_order_relaxed); }

bool BatchAbortRequested() { return AbortRequested() && g_batches.load(std::memory_order_relaxed) != 0; }

}  // namespace korm::walker

extern "C" {

void KORM_API KORM_AbortScan(void) { korm::walker::RequestAbort(); }
void KORM_API KORM_AbortSetup(void) { korm::walker::RequestAbort(); }

}
