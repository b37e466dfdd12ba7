// One stream connection to the daemon: a Unix socket path or host:port.
// One source per build: socket_posix.cpp, socket_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korm::clamd {

class Socket {
public:
    Socket() = default;
    ~Socket() { Close(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Replaces any connection by a new one; every send and receive then
    // waits at most timeoutSeconds.
    bool Connect(const char* address, uint32_t timeoutSeconds);
    bool SendAll(const void* bytes, std::size_t size);
    // Some bytes, at least one; 0 when the connection ended or failed.
    std::size_t Receive(void* bytes, std::size_t size);
    void Close();
    bool IsOpen() const { return handle_ != kNone; }

private:
    static constexpr intptr_t kNone = -1;
    intptr_t handle_ = kNone;
};

}  // namespace korm::clamd
