#include "engine/cache/result_cache.h"

#include <cstring>

#include "engine/cache/key_bytes.h"

namespace korm::cache {
namespace {

constexpr int64_t kSecond = 1000000000;
// A record seen again is written anew at most this often, so a rescan of
// an unchanged tree soon after the last one writes nothing.
constexpr uint64_t kSeenStep = 3600;
// New records are written out when this many wait, so a long scan that is
// cut short keeps most of what it learnt.
constexpr std::size_t kPendingWrite = 1 << 16;

uint64_t Seconds(int64_t nanoseconds) { return nanoseconds > 0 ? static_cast<uint64_t>(nanoseconds / kSecond) : 0; }

// The record that an engine's signatures loaded: the first bytes of a
// digest of the engine's key under a tag no file's state begins with, then
// the count of signatures, little-endian.
constexpr char kLoadTag[] = "signatures loaded";
constexpr std::size_t kLoadPrefix = kKeySize - 4;

// A clean result's record: the first bytes of a digest of its tag, the
// engine's key and the file's state, then what the file's first bytes told
// (kHeadUnknown where no kind request read them). Records of a cache made
// before heads were kept digest no tag: they are never served, and age out.
constexpr char kResultTag[] = "clean, and its first bytes";
constexpr std::size_t kResultPrefix = kKeySize - 1;
constexpr std::size_t kResultInput = sizeof kResultTag + sizeof(ResultCache::EngineKey) + kStateBytes;

// The calling thread's last kind request that read a file's first bytes.
struct NotedHead {
    FileState state;
    Head head = kHeadUnknown;
};
thread_local NotedHead t_noted;

// The calling thread's last key made: a file's kind request and its scan
// ask for the same one.
struct MadeKey {
    ResultCache::EngineKey engine = {};
    FileState state;
    uint8_t key[kKeySize] = {};
    bool made = false;
};
thread_local MadeKey t_made;

}  // namespace

int64_t SettleTime(int64_t changed) {
    // 100 ms is ten times the coarsest tick of a kernel's file time clock.
    return changed % kSecond == 0 ? 2 * kSecond : kSecond / 10;
}

void ResultCache::Open(const CacheSettings& settings, const EngineKey* engineKey) {
    const std::lock_guard<std::mutex> hold(lock_);
    WriteLocked();
    store_.reset();
    table_ = Table{};
    added_.clear();
    dirty_ = false;
    setAside_ = false;
    loadKept_ = false;
    served_ = remembered_ = 0;
    settings_ = settings;
    folder_ = settings.folder.empty() ? DefaultFolder() : settings.folder;
    limit_ = RecordsFitting(settings.size);
    if (!settings.on) {
        usable_ = Usable::Off;
        return;
    }
    if (engineKey == nullptr) {
        usable_ = Usable::Uncacheable;
        return;
    }
    std::memcpy(engine_, *engineKey, sizeof engine_);
    store_ = std::make_unique<Store>();
    usable_ = store_->Open(folder_);
    if (usable_ == Usable::Yes && !store_->Read(table_, setAside_)) usable_ = Usable::Foreign;
    if (usable_ != Usable::Yes) store_.reset();
    // A file set aside is rebuilt at the next write, even with nothing new.
    dirty_ = setAside_;
}

void ResultCache::Close() {
    const std::lock_guard<std::mutex> hold(lock_);
    WriteLocked();
    store_.reset();
    table_ = Table{};
    added_.clear();
    loadKept_ = false;
    usable_ = Usable::Off;
}

void ResultCache::WriteLocked() {
    if (usable_ != Usable::Yes || store_ == nullptr || (!dirty_ && added_.empty())) return;
    Table written = table_;
    written.Merge(added_);
    // A write that fails (a full disk) leaves the old file and keeps ours
    // in memory for the next try.
    if (!store_->Write(written, limit_)) return;
    table_ = std::move(written);
    added_.clear();
    dirty_ = false;
}

bool ResultCache::Trusted(const FileState& state) const {
    switch (state.system) {
        case FileSystemClass::Local: return true;
        case FileSystemClass::Network: return settings_.trustNetwork;
        case FileSystemClass::Fuse: return settings_.trustFuse;
        default: return false;
    }
}

bool ResultCache::KeyOf(const FileState& state, uint8_t (&key)[kKeySize]) const {
    MadeKey& made = t_made;
    if (made.made && made.state == state && std::memcmp(made.engine, engine_, sizeof engine_) == 0) {
        std::memcpy(key, made.key, kKeySize);
        return true;
    }
    FixedBytes<kResultInput> bytes;
    bytes.append(kResultTag, sizeof kResultTag);
    bytes.append(engine_, sizeof engine_);
    AppendState(bytes, state);
    engine::Sha256Digest digest;
    if (bytes.size() != kResultInput || !Sha256Of(bytes, digest)) return false;
    std::memcpy(key, digest, kResultPrefix);
    key[kResultPrefix] = kHeadUnknown;
    std::memcpy(made.engine, engine_, sizeof engine_);
    made.state = state;
    std::memcpy(made.key, key, kKeySize);
    made.made = true;
    return true;
}

bool ResultCache::LoadKeyOf(uint8_t (&key)[kKeySize]) const {
    std::string bytes(kLoadTag, sizeof kLoadTag);
    bytes.append(reinterpret_cast<const char*>(engine_), sizeof engine_);
    engine::Sha256Digest digest;
    if (!Sha256Of(bytes, digest)) return false;
    std::memcpy(key, digest, kLoadPrefix);
    return true;
}

void ResultCache::SeenLocked(Record& record) {
    const uint64_t now = Seconds(Now());
    if (now > record.seen + kSeenStep) {
        record.seen = now;
        dirty_ = true;
    }
}

bool ResultCache::Active() {
    const std::lock_guard<std::mutex> hold(lock_);
    return usable_ == Usable::Yes;
}

bool ResultCache::Serves(const FileState& state) {
    // The engine's key is set at the open, before any scan: the key of a
    // file is made outside the lock.
    uint8_t key[kKeySize];
    if (!Trusted(state) || !KeyOf(state, key)) return false;
    const std::lock_guard<std::mutex> hold(lock_);
    if (usable_ != Usable::Yes) return false;
    Record* const record = table_.FindPrefix(key, kResultPrefix);
    if (record == nullptr) return false;
    SeenLocked(*record);
    ++served_;
    return true;
}

bool ResultCache::HeadOf(const FileState& state, Head& head) {
    uint8_t key[kKeySize];
    if (!Trusted(state) || !KeyOf(state, key)) return false;
    // The records of one file are sorted by their last byte: an unknown head first.
    key[kResultPrefix] = kHeadUnknown + 1;
    const std::lock_guard<std::mutex> hold(lock_);
    if (usable_ != Usable::Yes) return false;
    Record* const record = table_.FindFrom(key, kResultPrefix);
    if (record == nullptr) return false;
    SeenLocked(*record);
    head = record->key[kResultPrefix];
    return true;
}

void ResultCache::NoteHead(const ReadState& read, Head head) {
    t_noted = read.filled ? NotedHead{read.state, head} : NotedHead{};
}

bool ResultCache::LoadedBefore(uint32_t& signatures) {
    uint8_t key[kKeySize];
    const std::lock_guard<std::mutex> hold(lock_);
    if (usable_ != Usable::Yes || !LoadKeyOf(key)) return false;
    Record* const record = table_.FindPrefix(key, kLoadPrefix);
    if (record == nullptr) return false;
    signatures = static_cast<uint32_t>(ReadNumber(record->key + kLoadPrefix, 4));
    SeenLocked(*record);
    loadKept_ = true;
    return signatures != 0;
}

void ResultCache::RememberLoad(uint32_t signatures) {
    Record record = {};
    const std::lock_guard<std::mutex> hold(lock_);
    if (usable_ != Usable::Yes || limit_ == 0 || signatures == 0 || !LoadKeyOf(record.key)) return;
    for (std::size_t at = 0; at < 4; ++at) record.key[kLoadPrefix + at] = static_cast<uint8_t>(signatures >> (8 * at));
    record.seen = Seconds(Now());
    added_.push_back(record);
    loadKept_ = true;
}

void ResultCache::Remember(const ReadState& read, int64_t began) {
    if (!read.filled || !Trusted(read.state) || limit_ == 0) return;
    // Changed too shortly before the read, a later change could keep its change time.
    if (read.state.changed > began - SettleTime(read.state.changed)) return;
    Record record = {};
    if (!KeyOf(read.state, record.key)) return;
    if (t_noted.head != kHeadUnknown && t_noted.state == read.state) record.key[kResultPrefix] = t_noted.head;
    record.seen = Seconds(began);
    const std::lock_guard<std::mutex> hold(lock_);
    if (usable_ != Usable::Yes) return;
    added_.push_back(record);
    ++remembered_;
    if (added_.size() >= kPendingWrite) WriteLocked();
}

CacheFacts ResultCache::Facts() {
    const std::lock_guard<std::mutex> hold(lock_);
    CacheFacts facts;
    facts.usable = usable_;
    facts.setAside = setAside_;
    facts.folder = folder_;
    facts.records = table_.Size() + added_.size();
    if (loadKept_ && facts.records > 0) --facts.records;
    facts.limit = limit_;
    facts.fileBytes = store_ != nullptr ? store_->FileBytes() : 0;
    facts.served = served_;
    facts.remembered = remembered_;
    return facts;
}

}  // namespace korm::cache
