// One IDSESSION on one daemon: its socket, the count of its answers and the
// buffer its streams are read into, and the exchange of one command.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/backends/clamd/socket.h"

namespace korm::clamd {

inline constexpr std::size_t kChunk = 64 * 1024;
inline constexpr std::size_t kReplySize = 1024;
// A stream's send: "zINSTREAM" and its NUL in front of the first chunk,
// each chunk's 4-byte length, and the empty chunk that ends the stream
// behind the last, so a file of one chunk goes in one send.
inline constexpr char kStreamCommand[] = "zINSTREAM";
inline constexpr std::size_t kLengthAt = sizeof kStreamCommand;
inline constexpr std::size_t kDataAt = kLengthAt + 4;
using ReplyText = char[kReplySize];

struct Session {
    Socket socket;
    std::size_t daemon = 0;
    unsigned generation = 0;
    unsigned long replies = 0;
    bool local = false;  // on a Unix socket: files go as descriptors
    bool kept = false;   // it answered a request before this one
    uint8_t buffer[kDataAt + kChunk + 4];
};

// One answer, up to its NUL, without the session's "<id>: " in front.
Wait Reply(Session& session, ReplyText& reply);
// Sends a command (with its NUL) and reads its answer.
Wait Command(Session& session, const char* command, ReplyText& reply);

}  // namespace korm::clamd
