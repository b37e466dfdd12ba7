/*
 * Keeps a table of open checksum files, each tied to a folder and to the thread that opened it.
 * Open normalizes the folder, reads the file into a slot and publishes the slot; ForFile maps a
 * path to a slot and takes a hold on it; Close unpublishes the slot at its last open and writes it
 * back if it changed. A failed open whose folder fits the buffer is counted as a refusal, so a
 * lookup can tell it from a folder with nothing open. One lock guards the table, the refusals and
 * the counters, and methods ending in Locked rely on the caller holding it.
 */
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
    // At most KORM_PATH_SIZE - 1 characters pass, which leaves room for an added separator and the
    // terminator.
    if (length == KORM_PATH_SIZE) return false;
    std::memcpy(normal, directory, length);
    std::size_t end = length;
    // DirectoryLength needs a terminated string, so the copy is ended before it is measured: "dir"
    // gives 0, not 3, and gains a separator, while "dir/" gives 4 and stays as it is.
    normal[end] = '\0';
    // The last byte may be the second of a double-byte character.
    if (end != 0 && DirectoryLength(normal) != end) normal[end++] = kSeparator;
    normal[end] = '\0';
    return true;
}

// Writes the copy only after all checks pass, so on failure the caller's buffer keeps what it
// held. A name of kChecksumNameSize characters is already too long, since its terminator would not
// fit.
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

// An empty entry yields 0, but the matchers used on slots_ turn empty entries down before their
// thread is asked for.
ThreadKey EntryThread(const std::unique_ptr<ChecksumSlot>& slot) { return slot ? slot->thread : 0; }
ThreadKey EntryThread(const RefusedOpen& refused) { return refused.thread; }

bool NameIs(const char* name, std::size_t length, const char* text) {
    return std::strlen(text) == length && std::memcmp(name, text, length) == 0;
}

}  // namespace

// Accepts the checksum file itself, then its companions: the same base name followed by a lock or
// temporary suffix. For "sums", both "sums.lck" and "sums.tmp" pass and "sums.txt" does not.
bool IsChecksumFileName(const char* checksumName, const char* name) {
    if (SameName(checksumName, name)) return true;
    const std::size_t base = std::strlen(checksumName);
    char prefix[kChecksumNameSize];
    const std::size_t length = std::strlen(name);
    if (base >= sizeof prefix || length <= base || name[base] != '.') return false;
    // SameName compares whole strings, so the base has to be cut out into a string of its own
    // first.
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
    // The random part is judged by its length alone: ".a1b2c3.tmp" is 1 + 6 + 4 = 11 characters.
    // The length test comes first, which keeps the comparison inside the tail.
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
    // Searching before checking for room lets a known name be replaced even in a full table; only
    // a new name can fail.
    ChecksumRecord* target = const_cast<ChecksumRecord*>(Find(record.name));
    if (target == nullptr) {
        if (count == kMaxRecords) return false;
        target = &records[count++];
    }
    *target = record;
    return true;
}

bool RecordPath(const char* directory, const char* name, char (&path)[kRecordPathSize]) {
    const int length = std::snprintf(path, sizeof path, "%s%s", directory, name);
    // snprintf returns the length it wanted to write, so a result equal to the buffer size already
    // means a cut path.
    return length >= 0 && static_cast<std::size_t>(length) < sizeof path;
}

// Walks from the start because a byte can be judged only after those before it: the second byte of
// a double-byte character may look like a separator. The result is the offset just past the last
// separator, 0 without one: "dir/sub/x" gives 8.
std::size_t DirectoryLength(const char* path) {
    std::size_t length = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i) {
        // A lead byte right before the terminator is not taken as a pair, or the loop would step
        // over the end of the string.
        if (IsLeadByte(path[i]) && path[i + 1] != '\0') {
            ++i;
        } else if (IsSeparator(path[i])) {
            length = i + 1;
        }
    }
    return length;
}

// Prefers what the calling thread opened: two batches may each hold a
// checksum file of their own for one folder.
template <class Entry, class Matches>
Entry* Find(Entry* entries, std::size_t count, Matches matches) {
    // With matches opened by threads 7 and 9, in that order, thread 9 gets the second entry and
    // thread 5 gets the first.
    const ThreadKey thread = CurrentThread();
    Entry* any = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        if (!matches(entries[i])) continue;
        if (EntryThread(entries[i]) == thread) return &entries[i];
        if (any == nullptr) any = &entries[i];
    }
    return any;
}

ChecksumSlot* ChecksumFiles::LookupLocked(const char* directory, const char* name, bool ownOnly) const {
    const ThreadKey thread = CurrentThread();
    const std::unique_ptr<ChecksumSlot>* const found =
        Find(slots_, kMaxChecksumFiles, [&](const std::unique_ptr<ChecksumSlot>& slot) {
            return slot && (!ownOnly || slot->thread == thread) && SameName(slot->directory, directory) &&
                   SameName(slot->name, name);
        });
    return found != nullptr ? found->get() : nullptr;
}

// A slot in the table has at least one open, so dropping a hold never deletes what slots_ still
// owns. After the last close, whoever drops the last hold deletes the slot.
void ChecksumFiles::Release(ChecksumSlot* slot) const {
    const std::lock_guard lock(lock_);
    if (--slot->holds == 0 && slot->opens == 0) delete slot;
}

RefusedOpen* ChecksumFiles::RefusedLocked(const char* directory, const char* name, bool ownOnly) {
    const ThreadKey thread = CurrentThread();
    return Find(refused_, kMaxChecksumFiles, [&](const RefusedOpen& refused) {
        // An entry with no opens is free but keeps its old folder and name, so the count must be
        // tested before they are compared.
        return refused.opens != 0 && (!ownOnly || refused.thread == thread) &&
               SameName(refused.directory, directory) && SameName(refused.name, name);
    });
}

// Remembered until its close, so that no thread takes its folder for one
// with no checksum file.
uint32_t ChecksumFiles::Refuse(const char* directory, const char* name) {
    const std::lock_guard lock(lock_);
    RefusedOpen* entry = RefusedLocked(directory, name, true);
    if (entry == nullptr) {
        entry = Find(refused_, kMaxChecksumFiles, [](const RefusedOpen& refused) { return refused.opens == 0; });
        if (entry == nullptr) {
            // With no free entry the refusal survives only as a number without a folder. While it
            // is not zero, ForFile reports a refusal for every folder that has no slot.
            ++untracked_;
            return KORMX_CHECKSUMS_REFUSED;
        }
        entry->thread = CurrentThread();
        std::memcpy(entry->directory, directory, sizeof entry->directory);
        std::memcpy(entry->name, name, sizeof entry->name);
    }
    ++entry->opens;
    ++refusedOpens_;
    return KORMX_CHECKSUMS_REFUSED;
}

uint32_t ChecksumFiles::Open(const char* directory, const char* name) {
    char normal[KORM_PATH_SIZE + 1];
    char usableName[kChecksumNameSize] = {};
    // This refusal is not counted anywhere; Close turns the same folder down before it touches a
    // counter, so the two stay in step.
    if (!NormalDirectory(directory, normal)) return KORMX_CHECKSUMS_REFUSED;
    if (!UsableName(name, usableName)) return Refuse(normal, usableName);
    bool full = false;
    {
        const std::lock_guard lock(lock_);
        // A second open by the same thread shares the slot and its records, while another thread
        // gets a slot of its own.
        if (ChecksumSlot* const open = LookupLocked(normal, usableName, true)) {
            ++open->opens;
            return OpenResult(open->state);
        }
        // This is only an early answer: other threads may fill the table while the file is being
        // read, so the loop below looks for a free entry again and ends in Refuse if there is
        // none.
        full = OpenCountLocked() == kMaxChecksumFiles;
    }
    std::unique_ptr<ChecksumSlot> slot(full ? nullptr : new (std::nothrow) ChecksumSlot);
    if (!slot) return Refuse(normal, usableName);
    // Read outside the lock: only this thread can open this slot.
    std::memcpy(slot->directory, normal, sizeof normal);
    std::memcpy(slot->name, usableName, sizeof usableName);
    char path[kChecksumPathSize];
    std::snprintf(path, sizeof path, "%s%s", slot->directory, slot->name);
    slot->thread = CurrentThread();
    // The count must be set before the slot is published, because Release deletes a slot that has
    // neither opens nor holds.
    slot->opens = 1;
    bool missing = false;
    if (slot->folder.Open(slot->directory, &missing)) {
        slot->state = ReadChecksumFile(*slot, slot->table);
    } else {
        // A folder that does not exist yet counts as a new checksum file; a folder that fails to
        // open otherwise counts as damaged.
        slot->state = missing ? SlotState::New : SlotState::Damaged;
    }
    // A scan names the checksum file by its short form when it has one.
    ShortLastPart(path, slot->shortName, sizeof slot->shortName);
    {
        const std::lock_guard lock(lock_);
        for (std::unique_ptr<ChecksumSlot>& free : slots_) {
            if (free) continue;
            free = std::move(slot);
            ++openSlots_;
            return OpenResult(free->state);
        }
    }
    return Refuse(normal, usableName);
}

uint32_t ChecksumFiles::Close(const char* directory, const char* name) {
    char normal[KORM_PATH_SIZE + 1];
    char usableName[kChecksumNameSize] = {};
    if (!NormalDirectory(directory, normal)) return KORMX_CHECKSUMS_NOT_OPEN;
    const bool usable = UsableName(name, usableName);
    ChecksumSlot* closed = nullptr;
    {
        const std::lock_guard lock(lock_);
        // The calling thread's own open first, a slot or a refusal.
        ChecksumSlot* slot = nullptr;
        RefusedOpen* refused = nullptr;
        // The first pass looks only at the calling thread's entries, the second at those of all
        // threads. A refusal of its own is therefore closed before a slot that another thread
        // opened.
        for (const bool ownOnly : {true, false}) {
            if (slot != nullptr || refused != nullptr) break;
            slot = usable ? LookupLocked(normal, usableName, ownOnly) : nullptr;
            if (slot == nullptr) refused = RefusedLocked(normal, usableName, ownOnly);
        }
        if (refused != nullptr) {
            --refused->opens;
            --refusedOpens_;
            return KORMX_CHECKSUMS_NOT_OPEN;
        }
        if (slot == nullptr) {
            // A close that matches neither a slot nor a refusal is charged to the refusals that
            // found no entry.
            if (untracked_ != 0) --untracked_;
            return KORMX_CHECKSUMS_NOT_OPEN;
        }
        if (--slot->opens != 0) return KORMX_CHECKSUMS_CLOSED;
        for (std::unique_ptr<ChecksumSlot>& held : slots_) {
            // Ownership passes from the table to the raw pointer, so new lookups no longer find
            // the slot while earlier holders can go on using it.
            if (held.get() == slot) closed = held.release();
        }
        --openSlots_;
        // This hold keeps the slot alive during the write. If a scan holds it too, the count is 2,
        // and the scan's Release leaves 1 instead of deleting the slot being written.
        ++closed->holds;
    }
    // Written outside the lock: the file's own lock keeps writers apart.
    const WriteFailure failure = closed->changed ? WriteChecksumFile(*closed) : WriteFailure::None;
    Release(closed);
    if (failure == WriteFailure::None) return KORMX_CHECKSUMS_CLOSED;
    // The reason travels above the low 16 bits: a failure of value 2 adds 0x20000 to the result.
    return KORMX_CHECKSUMS_WRITE_FAILED | (static_cast<uint32_t>(failure) << 16);
}

ChecksumLookup ChecksumFiles::ForFile(const char* path) const {
    const ThreadKey thread = CurrentThread();
    const std::lock_guard lock(lock_);
    // A scan that compares with no checksum file asks this of every file.
    if (NothingOpenLocked()) return {};
    const std::size_t length = DirectoryLength(path);
    if (length > KORM_PATH_SIZE) return {};
    char directory[KORM_PATH_SIZE + 1];
    std::memcpy(directory, path, length);
    directory[length] = '\0';
    // A directory may reach the engine in its short form and its files in
    // their long one (a short form that another file shares is not used).
    const auto slotIn = [&](bool exact) {
        return Find(slots_, kMaxChecksumFiles, [&](const std::unique_ptr<ChecksumSlot>& slot) {
            return slot && (exact ? SameName(slot->directory, directory) : SameDirectory(slot->directory, directory));
        });
    };
    // A slot whose directory matches as written wins over one that matches only as the same
    // directory under another form.
    const std::unique_ptr<ChecksumSlot>* found = slotIn(true);
    if (found == nullptr) found = slotIn(false);
    ChecksumSlot* const slot = found != nullptr ? found->get() : nullptr;
    const RefusedOpen* const refused = Find(refused_, kMaxChecksumFiles, [&](const RefusedOpen& entry) {
        return entry.opens != 0 && SameName(entry.directory, directory);
    });
    // The calling thread's own refusal is its answer, whatever another
    // thread has open there.
    const bool ownSlot = slot != nullptr && slot->thread == thread;
    if (refused != nullptr && refused->thread == thread && !ownSlot) return {this, nullptr, true};
    // Without a slot, a refusal by any thread still shows in the answer, so the caller does not
    // take the folder for one without a checksum file.
    if (slot == nullptr) return {this, nullptr, refused != nullptr || untracked_ != 0};
    // Taken under the lock, so a Close on another thread cannot delete the slot before the caller
    // has finished with it.
    ++slot->holds;
    return {this, slot, false};
}

bool ChecksumFiles::IsOpenChecksumFileNamed(const char* directory, const char* name) const {
    const std::lock_guard lock(lock_);
    for (const std::unique_ptr<ChecksumSlot>& slot : slots_) {
        if (!slot) continue;
        const bool named = IsChecksumFileName(slot->name, name) ||
                           (slot->shortName[0] != '\0' && SameName(slot->shortName, name));
        // An empty directory matches by name alone, whatever folder the slot belongs to.
        if (named && (directory[0] == '\0' || SameName(slot->directory, directory) ||
                      SameDirectory(slot->directory, directory))) {
            return true;
        }
    }
    return false;
}

bool ChecksumFiles::IsOpenChecksumFile(const char* path) const {
    // Only slots count here, not refusals, since the names below are compared with slots alone.
    if (OpenCount() == 0) return false;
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

bool ChecksumFiles::NothingOpenLocked() const {
    return untracked_ == 0 && refusedOpens_ == 0 && OpenCountLocked() == 0;
}

// Open raises this count when it fills an entry and Close lowers it when it empties one, so the
// table need not be walked.
std::size_t ChecksumFiles::OpenCountLocked() const { return openSlots_; }

}  // namespace korm::engine
