/*
 * Accepts an answer only when both its closing NUL and its number are right. Command sends a
 * request with its NUL and leaves the reading to Reply. After any result but Done, the stream and
 * the session's count may be out of step.
 */
#include "engine/backends/clamd/session.h"

#include <cstdlib>
#include <cstring>

namespace korm::clamd {

// The daemon says nothing unasked, so nothing may follow the NUL, and the
// answers count up from 1.
Wait Reply(Session& session, ReplyText& reply) {
    std::size_t length = 0;
    for (;;) {
        std::size_t got = 0;
        const Wait wait = session.socket.Receive(reply + length, sizeof reply - 1 - length, got);
        if (wait != Wait::Done) return wait;
        const void* const end = std::memchr(reply + length, '\0', got);
        length += got;
        if (end != nullptr) {
            if (static_cast<const char*>(end) != reply + length - 1) return Wait::Failed;
            break;
        }
        // After 1023 bytes without a NUL the next Receive would ask for 0 bytes.
        if (length + 1 >= sizeof reply) return Wait::Failed;
    }
    ++session.replies;
    char* const colon = std::strstr(reply, ": ");
    char* end = nullptr;
    // In the third answer, "3: OK", strtoul must give 3 and stop right at the colon.
    if (colon == nullptr || std::strtoul(reply, &end, 10) != session.replies || end != colon) return Wait::Failed;
    std::memmove(reply, colon + 2, std::strlen(colon + 2) + 1);
    return Wait::Done;
}

Wait Command(Session& session, const char* command, ReplyText& reply) {
    const Wait sent = session.socket.SendAll(command, std::strlen(command) + 1);
    return sent == Wait::Done ? Reply(session, reply) : sent;
}

}  // namespace korm::clamd
