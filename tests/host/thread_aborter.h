// Another thread that calls KORM_AbortScan when it is told to.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "kormw32.h"

namespace korm::test {

// It aborts on its own time: a walk goes on meanwhile unless it waits.
class ThreadAborter {
public:
    ThreadAborter() : thread_([this] { Run(); }) {}
    ~ThreadAborter() {
        {
            const std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void Tell() {
        {
            const std::lock_guard lock(mutex_);
            told_ = true;
        }
        wake_.notify_all();
    }

    // Until the abort has been requested.
    void AwaitAbort() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return aborted_; });
    }

    void Rearm() {
        const std::lock_guard lock(mutex_);
        told_ = false;
        aborted_ = false;
    }

    // Has the other thread abort, and waits until it has.
    void AbortNow() {
        Rearm();
        Tell();
        AwaitAbort();
    }

private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return told_ || quit_; });
            if (quit_) return;
            told_ = false;
            lock.unlock();
            KORM_AbortScan();
            lock.lock();
            aborted_ = true;
            wake_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool told_ = false;
    bool aborted_ = false;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace korm::test
