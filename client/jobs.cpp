#include "client/jobs.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "kormw32.h"
#include "kormw32_reports.h"

namespace kormscan {
namespace {

// While batches run after a Ctrl-C, the abort is asked this often: a batch
// that started just after it has cleared it.
constexpr std::chrono::milliseconds kAbortAgain{10};

class Pool {
public:
    Pool(const std::vector<Unit>& units, const Jobs& jobs) : units_(units), jobs_(jobs) {}

    uint16_t Run() {
        std::vector<std::thread> threads;
        threads.reserve(jobs_.workers);
        for (unsigned i = 0; i < jobs_.workers; ++i) threads.emplace_back(&Pool::Work, this);
        WaitForWorkers();
        for (std::thread& thread : threads) thread.join();
        // A thread that could make no window takes no unit (its batches
        // would report nothing): what is left runs here.
        if (!Interrupted()) RunUnits();
        return verdict_;
    }

private:
    bool Interrupted() const { return jobs_.interrupted->load(); }

    void Work() {
        KeepInterruptsOffThisThread();
        RunUnits();
        const std::lock_guard lock(lock_);
        ++ended_;
        allEnded_.notify_one();
    }

    void RunUnits() {
        ProgressWindow window(&Pool::Progress, this);
        if (window.Handle() == 0) return;
        for (;;) {
            const std::size_t next = next_.fetch_add(1);
            if (next >= units_.size() || Interrupted()) break;
            const uint16_t batch = jobs_.batch(units_[next], window.Handle(), jobs_.batchContext);
            const std::lock_guard lock(lock_);
            if (jobs_.batchEnded != nullptr) jobs_.batchEnded(jobs_.progressContext);
            verdict_ = jobs_.setup ? KORM_FoldSetupVerdict(verdict_, batch)
                                   : KORM_FoldScanVerdict(verdict_, batch);
        }
    }

    static void Progress(uint32_t form, const void* record, void* context) {
        auto& pool = *static_cast<Pool*>(context);
        const std::lock_guard lock(pool.lock_);
        pool.jobs_.progress(form, record, pool.jobs_.progressContext);
    }

    void WaitForWorkers() {
        std::unique_lock lock(lock_);
        while (ended_ < jobs_.workers) {
            if (Interrupted()) {
                allEnded_.wait_for(lock, kAbortAgain);
                if (ended_ < jobs_.workers) KORM_AbortScan();
            } else {
                // A Ctrl-C sets a flag only: look at it now and then.
                allEnded_.wait_for(lock, kAbortAgain * 10);
            }
        }
    }

    const std::vector<Unit>& units_;
    const Jobs& jobs_;
    std::atomic<std::size_t> next_{0};
    std::mutex lock_;  // the report and the verdict
    std::condition_variable allEnded_;
    unsigned ended_ = 0;
    uint16_t verdict_ = KORMX_SCAN_CLEAN;
};

}  // namespace

uint16_t RunUnits(const std::vector<Unit>& units, const Jobs& jobs) { return Pool(units, jobs).Run(); }

unsigned ProcessorJobs() {
    const unsigned processors = std::thread::hardware_concurrency();
    if (processors == 0) return 1;
    return processors < kMaxJobs ? processors : kMaxJobs;
}

}  // namespace kormscan
