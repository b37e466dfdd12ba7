/*
 * Makes the POSIX calls and turns errno into the few states that the waiting loops act on.
 * StartConnect opens one non-blocking descriptor per attempt, for a Unix path or a TCP address. A
 * Pending connect is waited for with WaitReady and settled by ConnectResult; a Busy one is
 * repeated by RetryConnect on the same descriptor. The caller owns a returned handle even when its
 * state is Failed, and ends it with CloseSocket.
 */
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/backends/settings.h"
#include "engine/backends/clamd/socket.h"

namespace korm::clamd {
namespace {

bool Waits(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// Reads errno, so no other call may come between connect and this one. A connect broken off by a
// signal goes on in the background, so EINTR is waited for like EINPROGRESS.
Connecting Connected(int result, bool unix) {
    if (result == 0) return Connecting::Made;
    if (errno == EINPROGRESS || errno == EINTR) return Connecting::Pending;
    // A Unix listener with a full queue refuses a non-blocking connect at once.
    if (unix && errno == EAGAIN) return Connecting::Busy;
    return Connecting::Failed;
}

bool UnixAddress(const char* path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // A path exactly as long as sun_path is refused too, because strcpy also writes the NUL.
    if (std::strlen(path) >= sizeof address.sun_path) return false;
    std::strcpy(address.sun_path, path);
    return true;
}

Started StartUnix(const char* path) {
    sockaddr_un address;
    if (!UnixAddress(path, address)) return {};
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return {};
    // The descriptor goes back even when connect failed: the caller closes it, while a result
    // without a handle would mean that there was nothing to try.
    return {fd, Connected(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), true)};
}

// The attempt-th of the addresses that the host's name gives.
Started StartTcp(const std::string& host, const std::string& port, unsigned attempt) {
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return {};
    const addrinfo* at = found;
    // The name is looked up again for each attempt; attempt 2 skips two entries and takes the
    // third, and a list of two then gives no handle.
    for (unsigned skipped = 0; at != nullptr && skipped < attempt; ++skipped) at = at->ai_next;
    Started started;
    if (at != nullptr) {
        const int fd = socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol);
        if (fd >= 0) {
            // Each chunk's length goes ahead of it: no waiting for a delayed ACK.
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            started = {fd, Connected(connect(fd, at->ai_addr, at->ai_addrlen), false)};
        }
    }
    // Freed only after connect, which reads the address out of this list.
    freeaddrinfo(found);
    return started;
}

}  // namespace

Started StartConnect(const char* address, unsigned attempt) {
    // A path names a single address, so attempt 1 returns no handle and ends the caller's loop.
    if (engine::IsSocketPath(address)) return attempt == 0 ? StartUnix(address) : Started{};
    // The last colon parts host and port, so "::1:3310" gives "::1" and "3310".
    const char* const colon = std::strrchr(address, ':');
    return StartTcp(std::string(address, colon), colon + 1, attempt);
}

// Busy is reported for Unix sockets only, so the address is a path here.
Connecting RetryConnect(intptr_t handle, const char* address) {
    sockaddr_un unix;
    if (!UnixAddress(address, unix)) return Connecting::Failed;
    return Connected(connect(static_cast<int>(handle), reinterpret_cast<const sockaddr*>(&unix), sizeof unix), true);
}

// Reading SO_ERROR also clears it, so the result is to be asked once per connect.
Step ConnectResult(intptr_t handle) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(static_cast<int>(handle), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return Step::Failed;
    return error == 0 ? Step::Done : Step::Failed;
}

int WaitReady(intptr_t handle, bool send, int milliseconds) {
    pollfd wanted = {static_cast<int>(handle), static_cast<short>(send ? POLLOUT : POLLIN), 0};
    const int ready = poll(&wanted, 1, milliseconds);
    // A signal counts as not ready yet; the caller works out its slice again and polls on.
    if (ready < 0) return errno == EINTR ? 0 : -1;
    // An ended or failed connection is ready: the call that follows says how.
    return ready;
}

// A daemon that went away must not end the client by SIGPIPE.
Step SendSome(intptr_t handle, const void* bytes, std::size_t size, std::size_t& moved) {
    moved = 0;
    const ssize_t sent = send(static_cast<int>(handle), bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) return Waits(errno) ? Step::Again : Step::Failed;
    moved = static_cast<std::size_t>(sent);
    // A partial send is Again with moved above 0: 4 of 10 bytes taken gives moved 4, and the
    // caller must step on by that much.
    return moved == size ? Step::Done : Step::Again;
}

Step ReceiveSome(intptr_t handle, void* bytes, std::size_t size, std::size_t& moved) {
    moved = 0;
    const ssize_t got = recv(static_cast<int>(handle), bytes, size, MSG_DONTWAIT);
    if (got < 0) return Waits(errno) ? Step::Again : Step::Failed;
    // 0 bytes means that the peer ended the stream. A size of 0 would look the same, so callers
    // must ask for at least one byte.
    if (got == 0) return Step::Failed;
    moved = static_cast<std::size_t>(got);
    return Step::Done;
}

// The descriptor needs a data byte to travel with. The receiver gets a descriptor of its own, and
// the caller still owns file.
Step SendFile(intptr_t handle, int file) {
    char byte = 0;
    iovec data = {&byte, 1};
    // Aligned because the header is written in place in this buffer; CMSG_SPACE counts the padding
    // behind the data, CMSG_LEN below does not.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message = {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* const header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &file, sizeof file);
    const ssize_t sent = sendmsg(static_cast<int>(handle), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) return Waits(errno) ? Step::Again : Step::Failed;
    return sent == 1 ? Step::Done : Step::Failed;
}

void CloseSocket(intptr_t handle) { close(static_cast<int>(handle)); }

}  // namespace korm::clamd
