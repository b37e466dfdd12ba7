#include <cstdio>
#include <cstring>
#include <new>

#include "engine/checksums/checksum_file.h"
#include "kormw32_reports.h"

namespace korm::engine {
namespace {

// The directory as the slot keeps it: with a final separator unless empty,
// so "dir" and "dir/" are one directory.
bool NormalDirectory(const char* directory, char (&normal)[KORM_PATH_SIZE + 1]) {
    const std::size_t length = strnlen(directory, KORM_PATH_SIZE);
    if (length == KORM_PATH_SIZE) return false;
    std::memcpy(normal, directory, length);
    std::size_t end = length;
    normal[end] = '\0';
    // The last byte may be the second of a double-byte character.
    if (end != 0 && DirectoryLength(normal) != end) normal[end++] = kSeparator;
    normal[end] = '\0';
    return true;
}

bool UsableName(const char* name, char (&copy)[kChecksumNameSize]) {
    const std::size_t length = strnlen(name, kChecksumNameSize);
    if (length == 0 || length == kChecksumNameSize) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (IsSeparator(name[i])) return false;
    }
    std::memcpy(copy, name, length + 1);
    return true;
}

uint32_t OpenResult(SlotState state) {
    switch (state) {
        case SlotState::Loaded: return KORMX_CHECKSUMS_LOADED;
        case SlotState::New: return KORMX_CHECKSUMS_NEW;
        case SlotState::Damaged: break;
    }
    return KORMX_CHECKSUMS_DAMAGED;
}

// The calling thread's last refused open, until its close: a walk holds
// one checksum file at a time, so one is enough.
struct RefusedOpen {
    bool set = false;
    char directory[KORM_PATH_SIZE + 1];
    char name[kChecksumNameSize];
};
thread_local RefusedOpen t_refused;

uint32_t Refuse(const char* normal, const char* name) {
    t_refused.set = true;
    std::memcpy(t_refused.directory, normal, sizeof t_refused.directory);
    std::memcpy(t_refused.name, name, sizeof t_refused.name);
    return KORMX_CHECKSUMS_REFUSED;
}

bool NameIs(const char* name, std::size_t length, const char* text) {
    return std::strlen(text) == length && std::memcmp(name, text, length) == 0;
}

}  // namespace

bool IsChecksumFileName(const char* checksumName, const char* name) {
    if (SameName(checksumName, name)) return true;
    const std::size_t base = std::strlen(checksumName);
    char prefix[kChecksumNameSize];
    const std::size_t length = std::strlen(name);
    if (base >= sizeof prefix || length <= base || name[base] != '.') return false;
    std::memcpy(prefix, name, base);
    prefix[base] = '\0';
    if (!SameName(prefix, checksumName)) return false;
    const char* const rest = name + base;  // ".lck", ".tmp", ".XXXXXX.tmp"
    const std::size_t restLength = length - base;
    const std::size_t suffix = sizeof kTemporarySuffix - 1;
    char lowered[32] = {};
    if (restLength >= sizeof lowered) return false;
    for (std::size_t i = 0; i < restLength; ++i) {
        const char c = rest[i];
        lowered[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (NameIs(lowered, restLength, kLockSuffix) || NameIs(lowered, restLength, kTemporarySuffix)) return true;
    return restLength == 1 + kTemporaryRandomLength + suffix &&
           std::memcmp(lowered + 1 + kTemporaryRandomLength, kTemporarySuffix, suffix) == 0;
}

const ChecksumRecord* ChecksumRecords::Find(const char* fileName) const {
    for (std::size_t i = 0; i < count; ++i) {
        if (SameName(records[i].name, fileName)) return &records[i];
    }
    return nullptr;
}

bool ChecksumRecords::Store(const ChecksumRecord& record) {
    ChecksumRecord* target = const_cast<ChecksumRecord*>(Find(record.name));
    if (target == nullptr) {
        if (count == kMaxRecords) return false;
        target = &records[count++];
    }
    *target = record;
    return true;
}

std::size_t DirectoryLength(const char* path) {
    std::size_t length = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i) {
        if (IsLeadByte(path[i]) && path[i + 1] != '\0') {
            ++i;
        } else if (IsSeparator(path[i])) {
            length = i + 1;
        }
    }
    return length;
}

ChecksumSlot* ChecksumFiles::Lookup(const char* directory, const char* name) {
    const ThreadKey thread = CurrentThread();
    for (const std::unique_ptr<ChecksumSlot>& slot : slots_) {
        if (slot && slot->thread == thread && SameName(slot->directory, directory) &&
            SameName(slot->name, name)) {
            return slot.get();
        }
    }
    return nullptr;
}

uint32_t ChecksumFiles::Open(const char* directory, const char* name) {
    char normal[KORM_PATH_SIZE + 1];
    char usableName[kChecksumNameSize] = {};
    if (!NormalDirectory(directory, normal)) return KORMX_CHECKSUMS_REFUSED;
    if (!UsableName(name, usableName)) return Refuse(normal, usableName);
    {
        const std::lock_guard lock(lock_);
        if (ChecksumSlot* open = Lookup(normal, usableName)) {
            ++open->opens;
            return OpenResult(open->state);
        }
        if (OpenCountLocked() == kMaxChecksumFiles) return Refuse(normal, usableName);
    }
    // Read outside the lock: only this thread can open this slot.
    std::unique_ptr<ChecksumSlot> slot(new (std::nothrow) ChecksumSlot);
    if (!slot) return Refuse(normal, usableName);
    std::memcpy(slot->directory, normal, sizeof normal);
    std::memcpy(slot->name, usableName, sizeof usableName);
    char path[kChecksumPathSize];
    std::snprintf(path, sizeof path, "%s%s", slot->directory, slot->name);
    slot->thread = CurrentThread();
    slot->opens = 1;
    slot->state = ReadChecksumFile(path, slot->table);
    // A scan names the checksum file by its short form when it has one.
    ShortLastPart(path, slot->shortName, sizeof slot->shortName);
    const uint32_t result = OpenResult(slot->state);
    const std::lock_guard lock(lock_);
    for (std::unique_ptr<ChecksumSlot>& free : slots_) {
        if (free) continue;
        free = std::move(slot);
        return result;
    }
    return Refuse(normal, usableName);
}

uint32_t ChecksumFiles::Close(const char* directory, const char* name) {
    char normal[KORM_PATH_SIZE + 1];
    char usableName[kChecksumNameSize] = {};
    if (!NormalDirectory(directory, normal)) return KORMX_CHECKSUMS_NOT_OPEN;
    const bool usable = UsableName(name, usableName);
    if (t_refused.set && SameName(t_refused.directory, normal) && SameName(t_refused.name, usableName)) {
        t_refused.set = false;
    }
    std::unique_ptr<ChecksumSlot> closed;
    {
        const std::lock_guard lock(lock_);
        ChecksumSlot* const slot = usable ? Lookup(normal, usableName) : nullptr;
        if (slot == nullptr) return KORMX_CHECKSUMS_NOT_OPEN;
        if (--slot->opens != 0) return KORMX_CHECKSUMS_CLOSED;
        for (std::unique_ptr<ChecksumSlot>& held : slots_) {
            if (held.get() == slot) closed = std::move(held);
        }
    }
    // Written outside the lock: the file's own lock keeps writers apart.
    const WriteFailure failure = closed->changed ? WriteChecksumFile(*closed) : WriteFailure::None;
    if (failure == WriteFailure::None) return KORMX_CHECKSUMS_CLOSED;
    return KORMX_CHECKSUMS_WRITE_FAILED | (static_cast<uint32_t>(failure) << 16);
}

ChecksumLookup ChecksumFiles::ForFile(const char* path) {
    ChecksumLookup found;
    const std::size_t length = DirectoryLength(path);
    if (length > KORM_PATH_SIZE) return found;
    char directory[KORM_PATH_SIZE + 1];
    std::memcpy(directory, path, length);
    directory[length] = '\0';
    const ThreadKey thread = CurrentThread();
    const std::lock_guard lock(lock_);
    for (const std::unique_ptr<ChecksumSlot>& slot : slots_) {
        if (slot && slot->thread == thread && SameName(slot->directory, directory)) {
            found.slot = slot.get();
            return found;
        }
    }
    // A directory may reach the engine in its short form and its files in
    // their long one (a short form that another file shares is not used).
    for (const std::unique_ptr<ChecksumSlot>& slot : slots_) {
        if (slot && slot->thread == thread && SameDirectory(slot->directory, directory)) {
            found.slot = slot.get();
            return found;
        }
    }
    found.refused = t_refused.set && SameName(t_refused.directory, directory);
    return found;
}

bool ChecksumFiles::IsOpenChecksumFileNamed(const char* directory, const char* name) const {
    const ThreadKey thread = CurrentThread();
    const std::lock_guard lock(lock_);
    for (const std::unique_ptr<ChecksumSlot>& slot : slots_) {
        if (!slot || slot->thread != thread) continue;
        const bool named = IsChecksumFileName(slot->name, name) ||
                           (slot->shortName[0] != '\0' && SameName(slot->shortName, name));
        if (named && (directory[0] == '\0' || SameName(slot->directory, directory) ||
                      SameDirectory(slot->directory, directory))) {
            return true;
        }
    }
    return false;
}

bool ChecksumFiles::IsOpenChecksumFile(const char* path) const {
    const std::size_t length = DirectoryLength(path);
    if (length > KORM_PATH_SIZE) return false;
    char directory[KORM_PATH_SIZE + 1];
    std::memcpy(directory, path, length);
    directory[length] = '\0';
    const char* const name = path + length;
    if (IsOpenChecksumFileNamed(directory, name)) return true;
    // A temporary or lock file may come in its short form, in a folder in
    // its short form too: only an alias holds a '~', so only then is the
    // long name looked up, and compared in the folder as given.
    char longPath[KORM_PATH_SIZE + kChecksumNameSize + 16];
    return std::strchr(name, '~') != nullptr && LongPathOf(path, longPath, sizeof longPath) &&
           IsOpenChecksumFileNamed(directory, longPath + DirectoryLength(longPath));
}

std::size_t ChecksumFiles::OpenCount() const {
    const std::lock_guard lock(lock_);
    return OpenCountLocked();
}

std::size_t ChecksumFiles::OpenCountLocked() const {
    std::size_t open = 0;
    for (const std::unique_ptr<ChecksumSlot>& slot : slots_) open += slot ? 1 : 0;
    return open;
}

}  // namespace korm::engine
