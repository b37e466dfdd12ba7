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

}  // namespace

intptr_t ConnectTo(const char* address, uint32_t timeoutSeconds) {
    const char* const colon = std::strrchr(address, ':');
    if (colon == nullptr || !StartWinsock()) return kNoSocket;
    const std::string host(address, colon);
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), colon + 1, &hints, &found) != 0) return kNoSocket;
    SOCKET fd = INVALID_SOCKET;
    for (const addrinfo* at = found; at != nullptr && fd == INVALID_SOCKET; at = at->ai_next) {
        fd = socket(at->ai_family, at->ai_socktype, at->ai_protocol);
        if (fd != INVALID_SOCKET && connect(fd, at->ai_addr, static_cast<int>(at->ai_addrlen)) != 0) {
            closesocket(fd);
            fd = INVALID_SOCKET;
        }
    }
    freeaddrinfo(found);
    if (fd == INVALID_SOCKET) return kNoSocket;
    // Each chunk's length goes ahead of it: no waiting for a delayed ACK.
    const BOOL on = TRUE;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    const DWORD timeout = timeoutSeconds * 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    return static_cast<intptr_t>(fd);
}

long SendSome(intptr_t handle, const void* bytes, std::size_t size) {
    const int chunk = size > 0x10000 ? 0x10000 : static_cast<int>(size);
    return send(static_cast<SOCKET>(handle), static_cast<const char*>(bytes), chunk, 0);
}

long ReceiveSome(intptr_t handle, void* bytes, std::size_t size) {
    const int chunk = size > 0x10000 ? 0x10000 : static_cast<int>(size);
    return recv(static_cast<SOCKET>(handle), static_cast<char*>(bytes), chunk, 0);
}

void CloseSocket(intptr_t handle) { closesocket(static_cast<SOCKET>(handle)); }

}  // namespace korm::clamd
