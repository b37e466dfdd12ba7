/*
 * Keeps a set of slots, one for each open checksum file, found by its normalised directory plus
 * its file name. Opening a pair for the first time claims a free slot and reads the file into it;
 * opening it again only raises a count. Store marks the slot changed, and the Close that brings
 * the count to zero writes the file if it was changed, then frees the slot. Open and Close must
 * bring their input to the same normal form, or a Close would not find what Open made. ForFile
 * instead goes from the path of a file to a slot for its directory.
 */
#include <cstring>

#include "engine/demo/checksum_file.h"
#include "kormw32_reports.h"

namespace korm::demo {
namespace {

// The directory as the slot keeps it: with a final separator unless empty,
// so "dir" and "dir/" are one directory.
bool NormalDirectory(const char* directory, char (&normal)[KORM_PATH_SIZE + 1]) {
    const std::size_t length = strnlen(directory, KORM_PATH_SIZE);
    // No terminator within the field means refusal. The longest text left, KORM_PATH_SIZE - 1
    // bytes, still has room in normal for a separator and the terminator.
    if (length == KORM_PATH_SIZE) return false;
    std::memcpy(normal, directory, length);
    std::size_t end = length;
    normal[end] = '\0';
    // The last byte may be the second of a double-byte character.
    if (end != 0 && DirectoryLength(normal) != end) normal[end++] = kSeparator;
    normal[end] = '\0';
    return true;
}

// Accepts a bare file name only: empty names, names without a terminator within kChecksumNameSize,
// and names holding a separator are refused, so a name cannot lead out of its directory.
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

}  // namespace

const ChecksumRecord* ChecksumSlot::Find(const char* fileName) const {
    for (std::size_t i = 0; i < count; ++i) {
        if (SameName(records[i].name, fileName)) return &records[i];
    }
    return nullptr;
}

bool ChecksumSlot::Store(const ChecksumRecord& record) {
    // Find is const and so returns a const pointer; the cast only gives back the write access that
    // this non-const method already has to its own records.
    ChecksumRecord* target = const_cast<ChecksumRecord*>(Find(record.name));
    if (target == nullptr) {
        // A full table refuses new names only; a record whose name is already present is still
        // replaced in place.
        if (count == kMaxRecords) return false;
        target = &records[count++];
    }
    *target = record;
    // Without this mark the last Close would free the slot and not write the record out.
    changed = true;
    return true;
}

// Counts the bytes up to and including the last separator: "a/b.txt" gives 2, "b.txt" gives 0. A
// double-byte character is stepped over whole, so a second byte that equals a separator does not
// count as one.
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

namespace {

// A scan names the checksum file by its short form when it has one.
void RememberShortName(ChecksumSlot& slot) {
    char path[KORM_PATH_SIZE + kChecksumNameSize + 8];
    // Emptied first, so that a path that does not fit leaves no short name from the slot's earlier
    // use.
    slot.shortName[0] = '\0';
    if (ChecksumPath(slot, "", path, sizeof path)) ShortLastPart(path, slot.shortName, sizeof slot.shortName);
}

}  // namespace

ChecksumSlot* ChecksumFiles::Lookup(const char* directory, const char* name) {
    for (ChecksumSlot& slot : slots_) {
        if (slot.used && SameName(slot.directory, directory) && SameName(slot.name, name)) {
            return &slot;
        }
    }
    return nullptr;
}

uint32_t ChecksumFiles::Open(const char* directory, const char* name) {
    char normal[KORM_PATH_SIZE + 1];
    char usableName[kChecksumNameSize];
    if (!NormalDirectory(directory, normal) || !UsableName(name, usableName)) {
        return KORMX_CHECKSUMS_REFUSED;
    }
    if (ChecksumSlot* open = Lookup(normal, usableName)) {
        // Each repeated Open needs its own Close; the file is not read again, so records stored
        // since the first Open stay.
        ++open->opens;
        return OpenResult(open->state);
    }
    for (ChecksumSlot& slot : slots_) {
        if (slot.used) continue;
        char probe[KORM_PATH_SIZE + kChecksumNameSize + 8];
        std::memcpy(slot.directory, normal, sizeof normal);
        std::memcpy(slot.name, usableName, sizeof usableName);
        // The path with the temporary suffix is tried before the slot is claimed: a file that
        // could be read but later not written for want of room is refused now, and the slot stays
        // free.
        if (!ChecksumPath(slot, kTemporarySuffix, probe, sizeof probe)) return KORMX_CHECKSUMS_REFUSED;
        slot.used = true;
        slot.opens = 1;
        slot.changed = false;
        slot.state = ReadChecksumFile(slot);
        RememberShortName(slot);
        return OpenResult(slot.state);
    }
    return KORMX_CHECKSUMS_REFUSED;
}

uint32_t ChecksumFiles::Close(const char* directory, const char* name) {
    char normal[KORM_PATH_SIZE + 1];
    char usableName[kChecksumNameSize];
    if (!NormalDirectory(directory, normal) || !UsableName(name, usableName)) {
        return KORMX_CHECKSUMS_NOT_OPEN;
    }
    ChecksumSlot* const slot = Lookup(normal, usableName);
    if (slot == nullptr) return KORMX_CHECKSUMS_NOT_OPEN;
    // With two opens, the first Close takes the count to 1 and returns here without writing.
    if (--slot->opens != 0) return KORMX_CHECKSUMS_CLOSED;
    const bool written = !slot->changed || WriteChecksumFile(*slot);
    // The slot is freed even when the write failed; the caller learns of it from the result, and a
    // second Close finds nothing to retry.
    slot->used = false;
    slot->count = 0;
    return written ? KORMX_CHECKSUMS_CLOSED : KORMX_CHECKSUMS_WRITE_FAILED;
}

// Exact directory texts are tried over all slots before the looser comparison, so an exact match
// wins wherever it stands. With two checksum files open in one directory, the first slot in order
// is returned.
ChecksumSlot* ChecksumFiles::ForFile(const char* path) {
    const std::size_t length = DirectoryLength(path);
    if (length > KORM_PATH_SIZE) return nullptr;
    char directory[KORM_PATH_SIZE + 1];
    std::memcpy(directory, path, length);
    directory[length] = '\0';
    for (ChecksumSlot& slot : slots_) {
        if (slot.used && SameName(slot.directory, directory)) return &slot;
    }
    // A directory may reach the engine in its short form and its files in
    // their long one (a short form that another file shares is not used).
    for (ChecksumSlot& slot : slots_) {
        if (slot.used && SameDirectory(slot.directory, directory)) return &slot;
    }
    return nullptr;
}

std::size_t ChecksumFiles::OpenCount() const {
    std::size_t open = 0;
    for (const ChecksumSlot& slot : slots_) open += slot.used ? 1 : 0;
    return open;
}

}  // namespace korm::demo
