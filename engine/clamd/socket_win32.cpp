/*
 * Carries a byte stream to the daemon over TCP through Winsock. Connect starts Winsock if needed,
 * resolves host:port, sets the timeouts and keeps the socket in handle_, which SendAll and Receive
 * then use until Close resets it.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <mutex>
#include <string>

#include "engine/clamd/socket.h"

namespace korm::clamd {
namespace {

// Winsock stays started for the life of the module.
bool StartWinsock() {
    // Several threads may connect for the first time together: call_once lets one of them start
    // Winsock while the others wait, and all then read the same result.
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return started;
}

}  // namespace

bool Socket::Connect(const char* address, uint32_t timeoutSeconds) {
    Close();
    const char* const colon = std::strrchr(address, ':');
    // Without a colon there is no port to split off, so a bare path fails here.
    if (colon == nullptr || !StartWinsock()) return false;
    const std::string host(address, colon);
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), colon + 1, &hints, &found) != 0) return false;
    SOCKET fd = INVALID_SOCKET;
    // INVALID_SOCKET doubles as the sign to try the next address, so a socket that failed to
    // connect is closed and reset to it.
    for (const addrinfo* at = found; at != nullptr && fd == INVALID_SOCKET; at = at->ai_next) {
        fd = socket(at->ai_family, at->ai_socktype, at->ai_protocol);
        if (fd != INVALID_SOCKET && connect(fd, at->ai_addr, static_cast<int>(at->ai_addrlen)) != 0) {
            closesocket(fd);
            fd = INVALID_SOCKET;
        }
    }
    freeaddrinfo(found);
    if (fd == INVALID_SOCKET) return false;
    // Each chunk's length goes ahead of it: no waiting for a delayed ACK.
    const BOOL on = TRUE;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // Winsock takes these timeouts in milliseconds, not as a timeval: 30 seconds become 30000.
    const DWORD timeout = timeoutSeconds * 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    handle_ = static_cast<intptr_t>(fd);
    return true;
}

bool Socket::SendAll(const void* bytes, std::size_t size) {
    const auto* at = static_cast<const char*>(bytes);
    while (size > 0 && handle_ != kNone) {
        // send takes its length as an int, so larger data goes in pieces: 150000 bytes become
        // 65536, 65536 and 18928 when each call takes its whole piece.
        const int chunk = size > 0x10000 ? 0x10000 : static_cast<int>(size);
        const int sent = send(static_cast<SOCKET>(handle_), at, chunk, 0);
        if (sent <= 0) return false;
        at += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return size == 0;
}

std::size_t Socket::Receive(void* bytes, std::size_t size) {
    if (handle_ == kNone) return 0;
    // One call returns at most 65536 bytes, even into a larger buffer, so the caller has to go on
    // reading until it gets 0 or has what it needs.
    const int chunk = size > 0x10000 ? 0x10000 : static_cast<int>(size);
    const int got = recv(static_cast<SOCKET>(handle_), static_cast<char*>(bytes), chunk, 0);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

void Socket::Close() {
    if (handle_ != kNone) closesocket(static_cast<SOCKET>(handle_));
    handle_ = kNone;
}

}  // namespace korm::clamd
