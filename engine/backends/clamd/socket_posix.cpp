#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/backends/clamd/socket.h"

namespace korm::clamd {
namespace {

int ConnectUnix(const char* path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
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

intptr_t ConnectTo(const char* address, uint32_t timeoutSeconds) {
    const char* const colon = std::strrchr(address, ':');
    const int fd = address[0] == '/' || address[0] == '.' || colon == nullptr
                       ? ConnectUnix(address)
                       : ConnectTcp(std::string(address, colon), colon + 1);
    if (fd < 0) return kNoSocket;
    timeval timeout = {};
    timeout.tv_sec = static_cast<time_t>(timeoutSeconds);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    return fd;
}

// A daemon that went away must not end the client by SIGPIPE.
long SendSome(intptr_t handle, const void* bytes, std::size_t size) {
    return static_cast<long>(send(static_cast<int>(handle), bytes, size, MSG_NOSIGNAL));
}

long ReceiveSome(intptr_t handle, void* bytes, std::size_t size) {
    return static_cast<long>(recv(static_cast<int>(handle), bytes, size, 0));
}

void CloseSocket(intptr_t handle) { close(static_cast<int>(handle)); }

}  // namespace korm::clamd
