// The bytes that keys are made of: numbers little-endian, a file's state
// field by field, and their SHA-256.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/cache/file_state.h"
#include "engine/system/system.h"

namespace korm::cache {

// Bytes: a std::string, or the FixedBytes below where a key is made per file.
template <class Bytes>
void AppendNumber(Bytes& bytes, uint64_t value, std::size_t width = 8) {
    for (std::size_t at = 0; at < width; ++at) bytes.push_back(static_cast<char>((value >> (8 * at)) & 0xFF));
}

inline uint64_t ReadNumber(const void* from, std::size_t width = 8) {
    const auto* const bytes = static_cast<const uint8_t*>(from);
    uint64_t value = 0;
    for (std::size_t at = width; at > 0; --at) value = (value << 8) | bytes[at - 1];
    return value;
}

// Every field but the file system's class, which decides whether a state is trusted at all.
template <class Bytes>
void AppendState(Bytes& bytes, const FileState& state) {
    AppendNumber(bytes, state.device);
    AppendNumber(bytes, state.index);
    AppendNumber(bytes, state.size);
    AppendNumber(bytes, static_cast<uint64_t>(state.modified));
    AppendNumber(bytes, static_cast<uint64_t>(state.changed));
}

inline constexpr std::size_t kStateBytes = 5 * 8;  // what AppendState appends

// The bytes of a key made per file, on the stack: a lookup allocates
// nothing. Capacity is the exact size of what is appended: a caller checks
// that size() came to it, since more is not kept.
template <std::size_t Capacity>
class FixedBytes {
public:
    void push_back(char c) {
        if (size_ < Capacity) bytes_[size_++] = c;
    }
    void append(const void* bytes, std::size_t size) {
        for (std::size_t at = 0; at < size; ++at) push_back(static_cast<const char*>(bytes)[at]);
    }
    const char* data() const { return bytes_; }
    std::size_t size() const { return size_; }

private:
    char bytes_[Capacity] = {};
    std::size_t size_ = 0;
};

inline bool Sha256Of(const char* bytes, std::size_t size, engine::Sha256Digest& digest) {
    if (!engine::BeginSha256()) return false;
    engine::UpdateSha256(reinterpret_cast<const uint8_t*>(bytes), size);
    return engine::FinishSha256(digest);
}
template <class Bytes>
bool Sha256Of(const Bytes& bytes, engine::Sha256Digest& digest) {
    return Sha256Of(bytes.data(), bytes.size(), digest);
}

}  // namespace korm::cache
