// One stream connection to the daemon: a Unix socket path or host:port.
// The connection's rules are in socket.cpp; the system calls under them in
// one source per build: socket_posix.cpp, socket_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korm::clamd {

// The system's side: a connected handle or kNoSocket; bytes moved, 0 or less
// when the connection ended or failed.
inline constexpr intptr_t kNoSocket = -1;
intptr_t ConnectTo(const char* address, uint32_t timeoutSeconds);
long SendSome(intptr_t handle, const void* bytes, std::size_t size);
long ReceiveSome(intptr_t handle, void* bytes, std::size_t size);
void CloseSocket(intptr_t handle);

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
    static constexpr intptr_t kNone = kNoSocket;
    intptr_t handle_ = kNone;
};

}  // namespace korm::clamd
