#include "walker/target_list.h"

namespace korm::walker {
namespace {

constexpr int kCtrlZ = 0x1A;
constexpr uint32_t kEntryLimit = kPathSize - 1;

}  // namespace

int TargetList::NextByte() {
    for (;;) {
        if (ended_ != 0) return ended_;
        if (position_ == filled_) {
            const int32_t got = platform::ReadBytes(file_, buffer_, sizeof buffer_);
            if (got <= 0) {
                ended_ = got < 0 ? kError : kEnd;
                continue;
            }
            filled_ = static_cast<uint32_t>(got);
            position_ = 0;
        }
        const int byte = buffer_[position_++];
        if (byte == '\r') continue;
        if (byte == kCtrlZ) {
            ended_ = kEnd;
            continue;
        }
        return byte;
    }
}

bool TargetList::Next(PathField& entry) {
    uint32_t taken = 0;
    uint32_t length = 0;
    bool cut = false;  // after a NUL the rest of the entry is dropped
    line_ = linesEnded_ + 1;
    for (;;) {
        const int byte = NextByte();
        if (byte == kError) return false;  // an entry cut short is not walked
        if (byte == kEnd) {
            if (taken == 0) return false;
            break;
        }
        if (byte == '\n') {
            ++linesEnded_;
            break;
        }
        // A line longer than an entry is read to its end: none of it is
        // ever taken for another entry.
        if (taken >= kEntryLimit) {
            if (taken != UINT32_MAX) ++taken;
            continue;
        }
        ++taken;
        if (byte == '\0') cut = true;
        if (!cut) entry[length++] = static_cast<char>(byte);
    }
    entry[length] = '\0';
    lineLength_ = taken;
    return true;
}

}  // namespace korm::walker

extern "C" uint32_t KORM_API KORM_ReadTargetList(const char* list, KORM_TargetEntryProc proc, void* context) {
    if (list == nullptr || proc == nullptr) return 0;
    korm::walker::TargetList reader(list);
    if (!reader.IsOpen()) return 0;
    korm::walker::PathField entry = {};
    while (reader.Next(entry)) {
        if (proc(reader.Line(), entry, reader.LineLength(), context) == 0) return 1;
    }
    return reader.Failed() ? 2 : 1;
}
