// The signature list: the built-in signatures, then those of the optional
// signature file named when the library is opened.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/backends/demo/signature_automaton.h"
#include "kormw32_reports.h"

namespace korm::demo {

inline constexpr std::size_t kMinSignature = 4;
inline constexpr std::size_t kMaxSignature = 128;
inline constexpr std::size_t kMaxSignatures = 256;

static_assert(SignatureAutomaton::kMaxStates >= kMaxSignatures * kMaxSignature + 1);

struct Signature {
    char name[KORMX_NAME_SIZE];
    uint8_t bytes[kMaxSignature];
    uint16_t length;
    bool fromFile;
};

// One line of a signature file, "name=hex", its CR and LF removed: what is
// wrong with it (KORMX_SIGNATURES_*), or OK with the signature, or with
// blank set for an empty line or a '#' comment.
uint8_t ParseSignatureLine(const char* line, std::size_t length, Signature& signature, bool& blank);

// Whether the file at path reads as a signature file: its first line that
// is neither empty nor a comment is a signature. No ClamAV database's is.
bool IsSignatureFile(const char* path);

class SignatureList {
public:
    // The built-in signatures only, and no damaged line.
    void Reset();
    // Replaces the file signatures by those of path: KORMX_OPEN_*. A damaged
    // file adds none of its signatures and leaves its line and what is wrong.
    uint32_t LoadFile(const char* path);
    uint16_t ErrorLine() const { return errorLine_; }
    uint8_t Error() const { return error_; }

    std::size_t Count() const { return count_; }
    std::size_t FileCount() const { return count_ - builtIn_; }
    const Signature& At(std::size_t index) const { return list_[index]; }
    // Matches them all in one pass; rebuilt whenever the list changes.
    const SignatureAutomaton& Automaton() const { return automaton_; }

private:
    // KORMX_SIGNATURES_OK, or what is wrong with the line.
    uint8_t AddLine(const char* line, std::size_t length);

    Signature list_[kMaxSignatures] = {};
    SignatureAutomaton automaton_;
    std::size_t count_ = 0;
    std::size_t builtIn_ = 0;
    uint16_t errorLine_ = 0;
    uint8_t error_ = KORMX_SIGNATURES_OK;
};

}  // namespace korm::demo
