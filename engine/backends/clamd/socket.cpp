#include "engine/backends/clamd/socket.h"

namespace korm::clamd {

bool Socket::Connect(const char* address, uint32_t timeoutSeconds) {
    Close();
    handle_ = ConnectTo(address, timeoutSeconds);
    return handle_ != kNone;
}

bool Socket::SendAll(const void* bytes, std::size_t size) {
    const auto* at = static_cast<const char*>(bytes);
    while (size > 0 && handle_ != kNone) {
        const long sent = SendSome(handle_, at, size);
        if (sent <= 0) return false;
        at += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return size == 0;
}

std::size_t Socket::Receive(void* bytes, std::size_t size) {
    if (handle_ == kNone) return 0;
    const long got = ReceiveSome(handle_, bytes, size);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

void Socket::Close() {
    if (handle_ != kNone) CloseSocket(handle_);
    handle_ = kNone;
}

}  // namespace korm::clamd
