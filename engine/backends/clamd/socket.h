// One stream connection to the daemon: a Unix socket path or host:port.
// Every wait on it (connecting, sending, each answer) is bounded by the
// timeout and ends within kAbortSlice once the abort probe says so. The
// rules are in socket.cpp; the system calls under them in one source per
// build: socket_posix.cpp, socket_win32.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace korm::clamd {

// How a wait ended. Interrupted is the caller's own stop: never the
// daemon's failure.
enum class Wait { Done, Failed, TimedOut, Interrupted };

using AbortProbe = bool (*)();
using Clock = std::chrono::steady_clock;
// The longest a wait goes without asking the abort probe.
inline constexpr std::chrono::milliseconds kAbortSlice{100};

// The system's side, on non-blocking handles.
inline constexpr intptr_t kNoSocket = -1;
enum class Step { Done, Again, Failed };
// Made, under way (Pending: wait until it can send, then ask the result),
// or Busy: the listener's queue is full, ask again later (Unix sockets).
enum class Connecting { Made, Pending, Busy, Failed };
struct Started {
    intptr_t handle = kNoSocket;
    Connecting state = Connecting::Failed;
};
// A new handle for the attempt-th address that the text names; Failed with
// no handle past the last one.
Started StartConnect(const char* address, unsigned attempt);
Connecting RetryConnect(intptr_t handle, const char* address);
Step ConnectResult(intptr_t handle);
// Whether the handle can send (or receive) within milliseconds: 1 yes,
// 0 not yet, -1 failed.
int WaitReady(intptr_t handle, bool send, int milliseconds);
// Bytes moved; 0 with Again when the call would wait; Failed when the
// connection ended or failed.
Step SendSome(intptr_t handle, const void* bytes, std::size_t size, std::size_t& moved);
Step ReceiveSome(intptr_t handle, void* bytes, std::size_t size, std::size_t& moved);
// One byte with an open file beside it (SCM_RIGHTS): Unix sockets only.
Step SendFile(intptr_t handle, int file);
void CloseSocket(intptr_t handle);

class Socket {
public:
    Socket() = default;
    ~Socket() { Close(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Replaces any connection by a new one. Every later wait on it lasts at
    // most timeoutSeconds and asks abort at least every kAbortSlice.
    Wait Connect(const char* address, uint32_t timeoutSeconds, AbortProbe abort);
    Wait SendAll(const void* bytes, std::size_t size);
    Wait SendOpenFile(int file);
    // Some bytes, at least one.
    Wait Receive(void* bytes, std::size_t size, std::size_t& got);
    void Close();
    bool IsOpen() const { return handle_ != kNoSocket; }

private:
    Wait Ready(bool send, Clock::time_point deadline) const;
    Clock::time_point Deadline() const { return Clock::now() + timeout_; }

    intptr_t handle_ = kNoSocket;
    std::chrono::seconds timeout_{0};
    AbortProbe abort_ = nullptr;
};

}  // namespace korm::clamd
