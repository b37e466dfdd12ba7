#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <mutex>
#include <string>

#include "engine/backends/clamd/socket.h"

namespace korm::clamd {
namespace {

// Winsock stays started for the life of the module.
bool StartWinsock() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return started;
}

bool Waits(int error) { return error == WSAEWOULDBLOCK || error == WSAEINTR || error == WSAEINPROGRESS; }

// A stream's send (a chunk with its length, the command or the end beside
// it) goes in one call.
constexpr std::size_t kMostPerCall = 1 << 20;
int Chunk(std::size_t size) { return static_cast<int>(size < kMostPerCall ? size : kMostPerCall); }

}  // namespace

// The attempt-th of the addresses that the host's name gives.
Started StartConnect(const char* address, unsigned attempt) {
    const char* const colon = std::strrchr(address, ':');
    if (colon == nullptr || !StartWinsock()) return {};
    const std::string host(address, colon);
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), colon + 1, &hints, &found) != 0) return {};
    const addrinfo* at = found;
    for (unsigned skipped = 0; at != nullptr && skipped < attempt; ++skipped) at = at->ai_next;
    Started started;
    if (at != nullptr) {
        const SOCKET fd = socket(at->ai_family, at->ai_socktype, at->ai_protocol);
        u_long nonBlocking = 1;
        if (fd != INVALID_SOCKET && ioctlsocket(fd, FIONBIO, &nonBlocking) != 0) {
            closesocket(fd);
        } else if (fd != INVALID_SOCKET) {
            // Each chunk's length goes ahead of it: no waiting for a delayed ACK.
            const BOOL on = TRUE;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
            started.handle = static_cast<intptr_t>(fd);
            if (connect(fd, at->ai_addr, static_cast<int>(at->ai_addrlen)) == 0) started.state = Connecting::Made;
            else if (Waits(WSAGetLastError())) started.state = Connecting::Pending;
        }
    }
    freeaddrinfo(found);
    return started;
}

// A TCP listener with a full queue lets the connection wait: never busy.
Connecting RetryConnect(intptr_t, const char*) { return Connecting::Failed; }

Step ConnectResult(intptr_t handle) {
    int error = 0;
    int length = sizeof error;
    if (getsockopt(static_cast<SOCKET>(handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
        return Step::Failed;
    }
    return error == 0 ? Step::Done : Step::Failed;
}

int WaitReady(intptr_t handle, bool send, int milliseconds) {
    const SOCKET fd = static_cast<SOCKET>(handle);
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(fd, &ready);
    FD_SET(fd, &failed);
    timeval wait = {milliseconds / 1000, (milliseconds % 1000) * 1000};
    const int count = select(0, send ? nullptr : &ready, send ? &ready : nullptr, &failed, &wait);
    if (count == SOCKET_ERROR) return -1;
    // A connection refused shows in the failed set; the result says how.
    return count > 0 ? 1 : 0;
}

Step SendSome(intptr_t handle, const void* bytes, std::size_t size, std::size_t& moved) {
    moved = 0;
    const int sent = send(static_cast<SOCKET>(handle), static_cast<const char*>(bytes), Chunk(size), 0);
    if (sent == SOCKET_ERROR) return Waits(WSAGetLastError()) ? Step::Again : Step::Failed;
    moved = static_cast<std::size_t>(sent);
    return moved == size ? Step::Done : Step::Again;
}

Step ReceiveSome(intptr_t handle, void* bytes, std::size_t size, std::size_t& moved) {
    moved = 0;
    const int got = recv(static_cast<SOCKET>(handle), static_cast<char*>(bytes), Chunk(size), 0);
    if (got == SOCKET_ERROR) return Waits(WSAGetLastError()) ? Step::Again : Step::Failed;
    if (got == 0) return Step::Failed;
    moved = static_cast<std::size_t>(got);
    return Step::Done;
}

// Windows passes no open files over a socket.
Step SendFile(intptr_t, int) { return Step::Failed; }

void CloseSocket(intptr_t handle) { closesocket(static_cast<SOCKET>(handle)); }

}  // namespace korm::clamd
