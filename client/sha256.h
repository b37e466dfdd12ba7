// SHA-256 of what a quarantine copies, from the system's own library
// (libcrypto on the host, CNG on Windows).
#pragma once

#include <cstddef>
#include <string>

namespace kormscan {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    bool Ok() const { return state_ != nullptr; }
    void Update(const void* bytes, std::size_t size);
    // The digest as 64 lowercase hexadecimal digits; empty when it failed.
    std::string Hex();

private:
    void* state_ = nullptr;
    bool failed_ = false;
};

// Bytes as lowercase hexadecimal digits.
inline std::string HexOf(const unsigned char* bytes, std::size_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) {
        hex += kHex[bytes[i] >> 4];
        hex += kHex[bytes[i] & 0x0F];
    }
    return hex;
}

}  // namespace kormscan
