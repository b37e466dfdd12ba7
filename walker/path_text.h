// Bounded path building for the walkers: nothing is ever truncated into
// another path. An operation whose result does not fit its 260-byte field
// reports false and leaves the field as it was.
#pragma once

#include <cstddef>
#include <cstring>

#include "bridge/bounded_copy.h"
#include "kormw32.h"
#include "platform/platform.h"

namespace korm::walker {

inline constexpr std::size_t kPathSize = KORM_PATH_SIZE;
using bridge::PathField;

// "%s%s" into a path field: false, field untouched, when it does not fit.
inline bool JoinInto(PathField& field, const char* head, std::size_t headLength, const char* tail) {
    const std::size_t tailLength = std::strlen(tail);
    if (headLength + tailLength >= kPathSize) return false;
    std::memmove(field, head, headLength);
    std::memcpy(field + headLength, tail, tailLength + 1);
    return true;
}

// Where the last part of a text begins: just after its last separator, or 0.
// A double-byte character is stepped over whole, so its second byte never
// passes for a separator.
inline std::size_t LastPartStart(const char* text, std::size_t length) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (platform::IsLeadByte(text[i])) {
            ++i;
        } else if (platform::IsSeparator(text[i])) {
            start = i + 1;
        }
    }
    return start;
}

// The directory text of a walk: the part that precedes every name.
class DirectoryText {
public:
    // "%s" of a request's path field; false when it is not terminated there.
    bool Assign(const PathField& path) {
        const std::size_t length = bridge::BoundedLength(path, kPathSize);
        if (length == kPathSize) return false;
        std::memcpy(text_, path, length + 1);
        length_ = length;
        return true;
    }

    // Makes the text end with a separator (an empty text stays empty: the
    // current directory). A drive alone ("C:") becomes its root, as an old
    // "scan drive C:" caller means it. False when the separator does not fit.
    bool EndWithSeparator() {
        if (length_ == 0 || LastPartStart(text_, length_) == length_) {
            return true;
        }
        if (length_ + 1 >= kPathSize) return false;
        text_[length_++] = platform::kSeparator;
        text_[length_] = '\0';
        return true;
    }

    // Keeps the text up to and including its last separator; without one,
    // only a drive part ("C:") stays where there are drives, so a file named
    // as "C:NAME" keeps its drive.
    void CutToDirectory() {
        std::size_t keep = LastPartStart(text_, length_);
        if (platform::kHasDrives && keep == 0 && length_ >= 2 && text_[1] == ':') keep = 2;
        length_ = keep;
        text_[length_] = '\0';
    }

    // Only the last part can be a pattern: a "\\?\" or "\\.\" prefix and
    // a folder whose name holds '?' or '*' are plain text.
    bool LastPartHasWildcard() const { return std::strpbrk(text_ + LastPartStart(text_, length_), "*?") != nullptr; }

    // Adds a name (or a pattern) to the text; false, the text as it was,
    // when it does not fit.
    bool Append(const char* name) {
        const std::size_t nameLength = std::strlen(name);
        if (length_ + nameLength >= kPathSize) return false;
        std::memcpy(text_ + length_, name, nameLength + 1);
        length_ += nameLength;
        return true;
    }

    // Back to the first length bytes, as the text was before an Append.
    void CutTo(std::size_t length) {
        length_ = length;
        text_[length_] = '\0';
    }

    // "%s%s": the text followed by a name, into a path field.
    bool JoinInto(PathField& field, const char* name) const {
        return walker::JoinInto(field, text_, length_, name);
    }

    const char* c_str() const { return text_; }
    std::size_t length() const { return length_; }

private:
    PathField text_ = {};
    std::size_t length_ = 0;
};

}  // namespace korm::walker
