// Reads a fuzzer's input front to back; past its end every read gives zero
// bytes, so any input is a whole case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace korm::fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    void Bytes(void* target, size_t count) {
        const size_t have = count < Left() ? count : Left();
        if (have != 0) std::memcpy(target, data_ + at_, have);
        std::memset(static_cast<uint8_t*>(target) + have, 0, count - have);
        at_ += have;
    }

    template <class T>
    T Value() {
        T value;
        Bytes(&value, sizeof value);
        return value;
    }

    uint8_t Byte() { return Value<uint8_t>(); }

    // Up to limit bytes, ending early at a 0xFF byte (which is consumed);
    // NUL bytes stay in the text.
    std::string Text(size_t limit) {
        std::string text;
        while (text.size() < limit && Left() != 0) {
            const uint8_t byte = data_[at_++];
            if (byte == 0xFF) break;
            text.push_back(static_cast<char>(byte));
        }
        return text;
    }

    // Every byte that is left, 0xFF included.
    std::string Rest() {
        std::string text(reinterpret_cast<const char*>(data_ + at_), Left());
        at_ = size_;
        return text;
    }

    size_t Left() const { return size_ - at_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A broken promise is a finding: report it and stop, so libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

inline void Check(bool holds, const char* what) {
    if (!holds) Fail(what);
}

}  // namespace korm::fuzz
