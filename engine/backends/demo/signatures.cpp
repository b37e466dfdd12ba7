/*
 * Turns lines of the form name=hex into byte patterns and keeps them in a fixed array behind one
 * built-in entry. LoadFile begins with Reset and hands lines to AddLine, which leaves the format
 * checks to ParseSignatureLine; IsSignatureFile uses the same parser to judge a file by its first
 * meaningful line. A load is all or nothing: a failure drops the count back to the built-in entry.
 * The automaton matches what the array holds, so it is built again once the count is final.
 */
#include "engine/backends/demo/signatures.h"

#include <cstdio>
#include <cstring>

#include "engine/system/system.h"
#include "engine/system/text_lines.h"

namespace korm::demo {
namespace {

// The EICAR anti-malware test string, each byte XOR 0x5A: kept encoded so
// that no scanner flags this module or its source for holding it.
constexpr uint8_t kEicarKey = 0x5A;
constexpr uint8_t kEicarEncoded[] = {
    0x02, 0x6f, 0x15, 0x7b, 0x0a, 0x7f, 0x1a, 0x1b, 0x0a, 0x01, 0x6e, 0x06, 0x0a, 0x00, 0x02, 0x6f,
    0x6e, 0x72, 0x0a, 0x04, 0x73, 0x6d, 0x19, 0x19, 0x73, 0x6d, 0x27, 0x7e, 0x1f, 0x13, 0x19, 0x1b,
    0x08, 0x77, 0x09, 0x0e, 0x1b, 0x14, 0x1e, 0x1b, 0x08, 0x1e, 0x77, 0x1b, 0x14, 0x0e, 0x13, 0x0c,
    0x13, 0x08, 0x0f, 0x09, 0x77, 0x0e, 0x1f, 0x09, 0x0e, 0x77, 0x1c, 0x13, 0x16, 0x1f, 0x7b, 0x7e,
    0x12, 0x71, 0x12, 0x70};
static_assert(sizeof kEicarEncoded == 68);
constexpr char kEicarName[] = "EICAR-Test-File";

// A line "name=hex" fits: 63 name bytes, "=", 256 hex digits.
constexpr std::size_t kLineSize = KORMX_NAME_SIZE + 1 + 2 * kMaxSignature + 1;

bool IsNameByte(char c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

// The signature is written only after name and length have passed, and may be half filled on
// KORMX_SIGNATURES_BAD_HEX, so callers use it only on OK with blank false.
uint8_t ParseSignatureLine(const char* line, std::size_t length, Signature& signature, bool& blank) {
    if (length != 0 && line[length - 1] == '\r') --length;
    blank = length == 0 || line[0] == '#';
    if (blank) return KORMX_SIGNATURES_OK;
    const char* equals = static_cast<const char*>(std::memchr(line, '=', length));
    if (equals == nullptr) return KORMX_SIGNATURES_NO_EQUALS;
    const std::size_t nameLength = static_cast<std::size_t>(equals - line);
    const std::size_t hexLength = length - nameLength - 1;
    // A name as long as KORMX_NAME_SIZE is refused too: the zeroed array must keep a zero after
    // the name.
    if (nameLength == 0 || nameLength >= KORMX_NAME_SIZE) return KORMX_SIGNATURES_BAD_NAME;
    for (std::size_t i = 0; i < nameLength; ++i) {
        if (!IsNameByte(line[i])) return KORMX_SIGNATURES_BAD_NAME;
    }
    // 4 to 128 bytes are 8 to 256 digits, two a byte, so 6 or 9 digits are refused. This comes
    // before ParseHex because the array it fills holds only kMaxSignature bytes.
    if (hexLength < 2 * kMinSignature || hexLength > 2 * kMaxSignature || hexLength % 2 != 0) {
        return KORMX_SIGNATURES_BAD_LENGTH;
    }
    // Callers pass an uninitialised struct. The demo backend's VerdictKey takes the whole name
    // array, so stray bytes behind the name would give one list differing keys.
    signature = Signature{};
    if (!engine::ParseHex(equals + 1, hexLength, signature.bytes)) return KORMX_SIGNATURES_BAD_HEX;
    std::memcpy(signature.name, line, nameLength);
    signature.length = static_cast<uint16_t>(hexLength / 2);
    signature.fromFile = true;
    return KORMX_SIGNATURES_OK;
}

bool IsSignatureFile(const char* path) {
    std::FILE* const file = engine::OpenRegularFile(path);
    if (file == nullptr) return false;
    char line[kLineSize];
    bool signatures = false;
    for (;;) {
        std::size_t length = 0;
        if (engine::ReadLine(file, line, sizeof line, length) != engine::LineRead::Line) break;
        Signature signature;
        bool blank = false;
        const uint8_t error = ParseSignatureLine(line, length, signature, blank);
        if (blank) continue;
        signatures = error == KORMX_SIGNATURES_OK;
        break;
    }
    std::fclose(file);
    return signatures;
}

void SignatureList::Reset() {
    Signature& eicar = list_[0];
    eicar = Signature{};
    std::memcpy(eicar.name, kEicarName, sizeof kEicarName);
    for (std::size_t i = 0; i < sizeof kEicarEncoded; ++i) {
        eicar.bytes[i] = static_cast<uint8_t>(kEicarEncoded[i] ^ kEicarKey);
    }
    eicar.length = sizeof kEicarEncoded;
    builtIn_ = count_ = 1;
    automaton_.Build(list_, count_);
    // An open that fails before reading a signature file names no line of an earlier one.
    errorLine_ = 0;
    error_ = KORMX_SIGNATURES_OK;
}

// The limit of 256 counts the built-in entry, which leaves 255 for the file. Blank lines return
// before that test, so they may still follow a full list.
uint8_t SignatureList::AddLine(const char* line, std::size_t length) {
    Signature signature;
    bool blank = false;
    const uint8_t error = ParseSignatureLine(line, length, signature, blank);
    if (error != KORMX_SIGNATURES_OK || blank) return error;
    if (count_ == kMaxSignatures) return KORMX_SIGNATURES_TOO_MANY;
    list_[count_++] = signature;
    return KORMX_SIGNATURES_OK;
}

uint32_t SignatureList::LoadFile(const char* path) {
    Reset();
    if (path == nullptr || path[0] == '\0') return KORMX_OPEN_DONE;
    std::FILE* const file = engine::OpenRegularFile(path);
    if (file == nullptr) return KORMX_OPEN_UNREADABLE;
    char line[kLineSize];
    uint32_t result = KORMX_OPEN_DONE;
    for (uint32_t number = 1;; ++number) {
        std::size_t length = 0;
        const engine::LineRead read = engine::ReadLine(file, line, sizeof line, length);
        if (read == engine::LineRead::End) break;
        if (read == engine::LineRead::Error) {
            result = KORMX_OPEN_UNREADABLE;
            break;
        }
        const uint8_t error =
            read == engine::LineRead::Damaged ? uint8_t{KORMX_SIGNATURES_BAD_LINE} : AddLine(line, length);
        if (error != KORMX_SIGNATURES_OK) {
            // Numbers start at 1 and count blank lines and comments as well; a line past 65535 is
            // reported as 65535.
            errorLine_ = static_cast<uint16_t>(number < 0xFFFF ? number : 0xFFFF);
            error_ = error;
            result = KORMX_OPEN_DAMAGED;
            break;
        }
    }
    std::fclose(file);
    // Entries added before the failure stay in the array but lie beyond the count, so the build
    // that follows leaves them out.
    if (result != KORMX_OPEN_DONE) count_ = builtIn_;
    automaton_.Build(list_, count_);
    return result;
}

}  // namespace korm::demo
