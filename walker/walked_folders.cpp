#include "walker/walked_folders.h"

#include <new>

namespace korm::walker {
namespace {

uint64_t Mix(uint64_t volume, uint64_t index) {
    uint64_t x = index ^ (volume * 0x9E3779B97F4A7C15ull);
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

// Open addressing, probed in order: the slot of this identity, or the free
// slot where it belongs.
WalkedFolders::Slot* WalkedFolders::Find(uint64_t volume, uint64_t index) const {
    const std::size_t mask = capacity_ - 1;
    for (std::size_t at = Mix(volume, index) & mask;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (!slot.used || (slot.volume == volume && slot.index == index)) return &slot;
    }
}

// Kept at most half full, so a probe ends soon and a free slot is found.
bool WalkedFolders::Grow() {
    const std::size_t capacity = capacity_ == 0 ? kFirstCapacity : capacity_ * 2;
    std::unique_ptr<Slot[]> slots(new (std::nothrow) Slot[capacity]);
    if (slots == nullptr) return false;
    std::unique_ptr<Slot[]> old = std::move(slots_);
    const std::size_t oldCapacity = capacity_;
    slots_ = std::move(slots);
    capacity_ = capacity;
    for (std::size_t at = 0; at < oldCapacity; ++at) {
        if (old[at].used) *Find(old[at].volume, old[at].index) = old[at];
    }
    return true;
}

bool WalkedFolders::FirstVisit(const platform::FolderIdentity& identity) {
    if (!identity.known) return true;
    // With no memory to record it, a folder not seen yet is walked all the
    // same, and again if it comes again.
    if ((used_ + 1) * 2 > capacity_ && !Grow()) return capacity_ == 0 || !Find(identity.volume, identity.index)->used;
    Slot* const slot = Find(identity.volume, identity.index);
    if (slot->used) return false;
    *slot = {identity.volume, identity.index, true};
    ++used_;
    return true;
}

}  // namespace korm::walker
