/*
 * Turns non-blocking system calls into waits with an end. Connect comes first, since it stores the
 * timeout and the probe that later calls use; without a handle those fail at once. Each operation
 * sets one deadline at its start and passes it to Ready, which polls in slices and asks the probe
 * before each. A failed send or receive leaves the handle open for the caller to close.
 */
#include "engine/backends/clamd/socket.h"

#include <algorithm>
#include <thread>

namespace korm::clamd {
namespace {

// A listener whose queue is full is asked again this often.
constexpr std::chrono::milliseconds kBusyPause{20};

// The time left, held between 0 and 100 ms: 250 left gives 100, 40 gives 40, a past deadline gives
// 0. A negative value would make poll wait without end.
int SliceUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp(left, std::chrono::milliseconds{0}, kAbortSlice).count());
}

}  // namespace

Wait Socket::Connect(const char* address, uint32_t timeoutSeconds, AbortProbe abort) {
    Close();
    timeout_ = std::chrono::seconds{timeoutSeconds};
    abort_ = abort;
    // One deadline for all addresses, so a name with several does not multiply the timeout.
    const Clock::time_point deadline = Deadline();
    Wait last = Wait::Failed;
    for (unsigned attempt = 0;; ++attempt) {
        Started started = StartConnect(address, attempt);
        // No handle ends the loop; last is then the result of the address before, or Failed when
        // there was none.
        if (started.handle == kNoSocket) return last;
        handle_ = started.handle;
        while (started.state == Connecting::Busy) {
            if (abort_ != nullptr && abort_()) {
                Close();
                return Wait::Interrupted;
            }
            if (Clock::now() >= deadline) {
                Close();
                return Wait::TimedOut;
            }
            std::this_thread::sleep_for(kBusyPause);
            started.state = RetryConnect(handle_, address);
        }
        if (started.state == Connecting::Made) return Wait::Done;
        if (started.state == Connecting::Pending) {
            last = Ready(true, deadline);
            // Ready to send does not mean connected, as a refused connection gets ready too. Done
            // becomes Failed below, so that last cannot report a success once the addresses run
            // out.
            if (last == Wait::Done && ConnectResult(handle_) == Step::Done) return Wait::Done;
            if (last == Wait::Done) last = Wait::Failed;
        }
        Close();
        // Past the deadline, or stopped: no other address is tried.
        if (last == Wait::TimedOut || last == Wait::Interrupted) return last;
    }
}

Wait Socket::Ready(bool send, Clock::time_point deadline) const {
    for (;;) {
        if (abort_ != nullptr && abort_()) return Wait::Interrupted;
        const int slice = SliceUntil(deadline);
        const int ready = WaitReady(handle_, send, slice);
        if (ready > 0) return Wait::Done;
        if (ready < 0) return Wait::Failed;
        // With less than 1 ms left the slice rounds down to 0: that poll was the last look.
        if (slice == 0 || Clock::now() >= deadline) return Wait::TimedOut;
    }
}

Wait Socket::SendAll(const void* bytes, std::size_t size) {
    if (handle_ == kNoSocket) return Wait::Failed;
    const Clock::time_point deadline = Deadline();
    const auto* at = static_cast<const char*>(bytes);
    while (size > 0) {
        std::size_t sent = 0;
        const Step step = SendSome(handle_, at, size, sent);
        if (step == Step::Failed) return Wait::Failed;
        at += sent;
        size -= sent;
        // Again may follow a partial send: of 100 bytes with 60 taken, the next call starts at
        // byte 60.
        if (step == Step::Again) {
            const Wait ready = Ready(true, deadline);
            if (ready != Wait::Done) return ready;
        }
    }
    return Wait::Done;
}

Wait Socket::SendOpenFile(int file) {
    if (handle_ == kNoSocket) return Wait::Failed;
    const Clock::time_point deadline = Deadline();
    for (;;) {
        const Step step = SendFile(handle_, file);
        // There is just one byte to send, so a repeat starts from nothing sent.
        if (step != Step::Again) return step == Step::Done ? Wait::Done : Wait::Failed;
        const Wait ready = Ready(true, deadline);
        if (ready != Wait::Done) return ready;
    }
}

Wait Socket::Receive(void* bytes, std::size_t size, std::size_t& got) {
    got = 0;
    if (handle_ == kNoSocket) return Wait::Failed;
    // An answer follows a scan: waiting first saves a call that would
    // find nothing (two round trips to the server under Wine).
    const Clock::time_point deadline = Deadline();
    for (;;) {
        const Wait ready = Ready(false, deadline);
        if (ready != Wait::Done) return ready;
        const Step step = ReceiveSome(handle_, bytes, size, got);
        if (step == Step::Done) return Wait::Done;
        if (step == Step::Failed) return Wait::Failed;
    }
}

void Socket::Close() {
    if (handle_ != kNoSocket) CloseSocket(handle_);
    handle_ = kNoSocket;
}

}  // namespace korm::clamd
