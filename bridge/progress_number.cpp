#include <atomic>

#include "bridge/progress.h"

namespace korm::bridge {
namespace {

// Rewritten at every entry-point call, possibly while a walker on another
// thread reads it; the value never changes, so relaxed order suffices.
std::atomic<uint32_t> g_progressMessage{0};

}  // namespace

uint32_t ProgressMessageNumber() {
    return g_progressMessage.load(std::memory_order_relaxed);
}

void StoreProgressMessageNumber(uint32_t number) {
    g_progressMessage.store(number, std::memory_order_relaxed);
}

}  // namespace korm::bridge
