// FileTimeToLocalFileTime and FileTimeToDosDateTime over the C library's
// time zone rules.
#include <ctime>
#include <limits>

#include "platform/host/file_time.h"
#include "platform/platform.h"

namespace korm::platform {
namespace {

constexpr uint64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kSecondsPerDay = 86'400;
constexpr int kFirstDosYear = 1980;
constexpr int kLastDosYear = 2107;

uint64_t Ticks(const FileTime& time) {
    // Widened first, because shifting a 32-bit value by 32 is undefined.
    return (static_cast<uint64_t>(time.high) << 32) | time.low;
}

FileTime FromTicks(uint64_t ticks) {
    return FileTime{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
}

struct CivilDate {
    int64_t year;
    unsigned month;  // 1..12
    unsigned day;    // 1..31
};

// Days since 1970-01-01 to a proleptic Gregorian date.
CivilDate FromDays(int64_t days) {
    // Counts from 0000-03-01 instead, so a leap day falls at the end of its year. Day 0 becomes
    // 719468: era 4, year 369 of it, day 306, shifted month 10, hence 1970-01-01.
    days += 719'468;
    const int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const int64_t dayOfEra = days - era * 146'097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // March is 0
    const unsigned day = static_cast<unsigned>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const unsigned month = static_cast<unsigned>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    return CivilDate{yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

}  // namespace

FileTime host::FileTimeOf(int64_t unixSeconds, long nanoseconds) {
    if (unixSeconds < -kSecondsFrom1601To1970) return FileTime{0, 0};
    const uint64_t seconds = static_cast<uint64_t>(unixSeconds + kSecondsFrom1601To1970);
    // The spare second leaves room for the nanoseconds added below, so the sum cannot wrap.
    if (seconds > std::numeric_limits<uint64_t>::max() / kTicksPerSecond - 1) {
        return FromTicks(std::numeric_limits<uint64_t>::max());
    }
    return FromTicks(seconds * kTicksPerSecond + static_cast<uint64_t>(nanoseconds) / 100);
}

int64_t host::UnixSecondsOf(const FileTime& time) {
    // Dividing before subtracting rounds down before 1970 too: one tick earlier gives -1, not 0.
    return static_cast<int64_t>(Ticks(time) / kTicksPerSecond) - host::kSecondsFrom1601To1970;
}

bool ToLocalFileTime(const FileTime& utc, FileTime& local) {
    const int64_t seconds = host::UnixSecondsOf(utc);
    if (seconds < std::numeric_limits<time_t>::min() || seconds > std::numeric_limits<time_t>::max()) {
        return false;
    }
    const time_t instant = static_cast<time_t>(seconds);
    tm broken{};
    if (localtime_r(&instant, &broken) == nullptr) return false;

    const uint64_t ticks = Ticks(utc);
    // The offset is the one in force at that instant, daylight saving included.
    const int64_t offset = static_cast<int64_t>(broken.tm_gmtoff) * static_cast<int64_t>(kTicksPerSecond);
    if (offset < 0 && ticks < static_cast<uint64_t>(-offset)) return false;
    if (offset > 0 && ticks > std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(offset)) {
        return false;
    }
    // A negative offset wraps when cast, so the unsigned addition subtracts it; ticks below a
    // second survive.
    local = FromTicks(ticks + static_cast<uint64_t>(offset));
    return true;
}

bool ToDosDateTime(const FileTime& local, uint16_t& date, uint16_t& time) {
    const int64_t seconds = host::UnixSecondsOf(local);
    // Rounds towards the earlier day: second -1 is day -1, second 86399.
    const int64_t days = (seconds >= 0 ? seconds : seconds - (kSecondsPerDay - 1)) / kSecondsPerDay;
    const int64_t secondOfDay = seconds - days * kSecondsPerDay;
    const CivilDate civil = FromDays(days);
    // The year has seven bits, 0 to 127 from 1980.
    if (civil.year < kFirstDosYear || civil.year > kLastDosYear) return false;

    const unsigned hour = static_cast<unsigned>(secondOfDay / 3600);
    const unsigned minute = static_cast<unsigned>(secondOfDay / 60 % 60);
    const unsigned second = static_cast<unsigned>(secondOfDay % 60);
    // 2024-03-15 packs as 44, 3 and 15: 0x586F.
    date = static_cast<uint16_t>((civil.year - kFirstDosYear) << 9 | civil.month << 5 | civil.day);
    // Five bits hold two-second steps, so 59 is stored as 29.
    time = static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
    return true;
}

}  // namespace korm::platform
