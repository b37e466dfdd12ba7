/*
 * Carries a byte stream to the daemon over a Unix socket or TCP, on POSIX systems. Connect picks
 * the transport from the form of the address, sets the timeouts and keeps the descriptor in
 * handle_, which SendAll and Receive then use until Close resets it.
 */
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/clamd/socket.h"

namespace korm::clamd {
namespace {

int ConnectUnix(const char* path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The path has to fit with its terminator, so a path as long as sun_path is turned down before
    // the copy.
    if (std::strlen(path) >= sizeof address.sun_path) return -1;
    std::strcpy(address.sun_path, path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int ConnectTcp(const std::string& host, const std::string& port) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    // Tries the resolved addresses in order until one connects. Resetting fd to -1 after a failure
    // is what keeps the loop going.
    for (const addrinfo* at = found; at != nullptr && fd < 0; at = at->ai_next) {
        fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (fd >= 0 && connect(fd, at->ai_addr, at->ai_addrlen) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    // Each chunk's length goes ahead of it: no waiting for a delayed ACK.
    const int on = 1;
    if (fd >= 0) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

}  // namespace

bool Socket::Connect(const char* address, uint32_t timeoutSeconds) {
    Close();
    const char* const colon = std::strrchr(address, ':');
    // A leading '/' or '.' marks a path even if it holds a colon. "localhost:3310" is split at its
    // last colon into host and port.
    const int fd = address[0] == '/' || address[0] == '.' || colon == nullptr
                       ? ConnectUnix(address)
                       : ConnectTcp(std::string(address, colon), colon + 1);
    if (fd < 0) return false;
    timeval timeout = {};
    timeout.tv_sec = static_cast<time_t>(timeoutSeconds);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    handle_ = fd;
    return true;
}

// send may take only part of the data, so the loop moves on by what was sent. A failure leaves the
// handle open for the caller to close.
bool Socket::SendAll(const void* bytes, std::size_t size) {
    const auto* at = static_cast<const char*>(bytes);
    while (size > 0 && handle_ != kNone) {
        // A daemon that went away must not end the client by SIGPIPE.
        const ssize_t sent = send(static_cast<int>(handle_), at, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        at += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return size == 0;
}

std::size_t Socket::Receive(void* bytes, std::size_t size) {
    if (handle_ == kNone) return 0;
    const ssize_t got = recv(static_cast<int>(handle_), bytes, size, 0);
    // The end of the stream, an error and a timeout all come back as 0.
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

void Socket::Close() {
    if (handle_ != kNone) close(static_cast<int>(handle_));
    // Resetting the handle makes a second Close harmless, as when the destructor follows an
    // explicit one.
    handle_ = kNone;
}

}  // namespace korm::clamd
