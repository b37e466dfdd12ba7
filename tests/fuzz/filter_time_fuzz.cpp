// The DOS attribute filter and the host's DOS time conversion. The filter is
// checked against the selection rules and their properties; a DOS date and
// time is decoded back and compared with the time it came from.
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "fuzz_input.h"
#include "platform/platform.h"
#include "walker/dir_entry.h"

namespace {

using korm::fuzz::Check;
using korm::platform::FileTime;

constexpr uint32_t kHidden = 0x02;
constexpr uint32_t kSystem = 0x04;
constexpr uint32_t kVolume = 0x08;
constexpr uint32_t kDirectory = 0x10;
constexpr uint32_t kNoEffect = 0x01 | 0x20;  // read-only and archive

// Delivered: a volume label asked for; or an entry that is neither hidden,
// system nor a directory; or one that shares any of those bits with the mask.
bool Selected(uint32_t attributes, uint32_t mask) {
    if ((mask & kVolume) && (attributes & kVolume)) return true;
    bool special = false;
    for (const uint32_t bit : {kHidden, kSystem, kDirectory}) {
        if ((attributes & bit) == 0) continue;
        special = true;
        if (mask & bit) return true;
    }
    return !special;
}

void CheckFilter(uint32_t attributes, uint32_t mask, uint32_t noise) {
    using korm::walker::PassesFilter;
    const bool passes = PassesFilter(attributes, static_cast<int>(mask));
    Check(passes == Selected(attributes, mask), "filter follows the selection rules");
    Check(PassesFilter(attributes, static_cast<int>(mask ^ (noise & kNoEffect))) == passes,
          "read-only and archive bits of the mask change nothing");
    Check(PassesFilter(attributes ^ (noise & kNoEffect), static_cast<int>(mask)) == passes,
          "read-only and archive bits of an entry change nothing");
    if (passes) {
        Check(PassesFilter(attributes, static_cast<int>(mask | noise)), "a wider mask keeps the entry");
    }
    for (const int walkerMask : {korm::walker::kMaskFiles, korm::walker::kMaskSubdirs}) {
        if ((attributes & kVolume) == 0) Check(PassesFilter(attributes, walkerMask), "0x37 and 0x17 take all");
    }
}

constexpr int64_t kTicksPerSecond = 10'000'000;

// Seconds from 1601-01-01 to a civil date and time, by the calendar of the
// standard library.
int64_t SecondsSince1601(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                         unsigned second) {
    using namespace std::chrono;
    const sys_days date{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
    const sys_days epoch{std::chrono::year{1601} / January / 1};
    return (date - epoch).count() * int64_t{86'400} + hour * 3600 + minute * 60 + second;
}

bool ValidDate(int year, unsigned month, unsigned day) {
    using namespace std::chrono;
    return year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}}.ok();
}

void CheckDosTime(const FileTime& local) {
    uint16_t date = 0xDEAD;
    uint16_t time = 0xBEEF;
    const bool converted = korm::platform::ToDosDateTime(local, date, time);
    const uint64_t ticks = (uint64_t{local.high} << 32) | local.low;
    const int64_t seconds = static_cast<int64_t>(ticks / kTicksPerSecond);
    const int64_t first = SecondsSince1601(1980, 1, 1, 0, 0, 0);
    const int64_t pastLast = SecondsSince1601(2108, 1, 1, 0, 0, 0);
    Check(converted == (seconds >= first && seconds < pastLast), "converts exactly 1980 to 2107");
    if (!converted) return;

    const int year = 1980 + (date >> 9);
    const unsigned month = (date >> 5) & 0x0F;
    const unsigned day = date & 0x1F;
    const unsigned hour = time >> 11;
    const unsigned minute = (time >> 5) & 0x3F;
    const unsigned second = (time & 0x1F) * 2;
    Check(ValidDate(year, month, day), "a real date");
    Check(hour < 24 && minute < 60 && second < 60, "a real time of day");
    const int64_t decoded = SecondsSince1601(year, month, day, hour, minute, second);
    Check(seconds - decoded == 0 || seconds - decoded == 1, "decodes to the time, to two seconds");
}

void CheckLocalTime(const FileTime& utc) {
    FileTime local{0xDEAD, 0xBEEF};
    if (!korm::platform::ToLocalFileTime(utc, local)) return;
    const auto value = [](const FileTime& t) { return static_cast<int64_t>((uint64_t{t.high} << 32 | t.low) / 2); };
    const int64_t shift = value(local) - value(utc);  // in 200 ns steps
    Check(shift >= -26 * 3600 * (kTicksPerSecond / 2) && shift <= 26 * 3600 * (kTicksPerSecond / 2),
          "local time within a day of UTC");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A zone with summer time, so both offsets are met.
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    korm::fuzz::FuzzInput input(data, size);
    const uint32_t attributes = input.Value<uint32_t>();
    const uint32_t mask = input.Value<uint32_t>();
    const uint32_t noise = input.Value<uint32_t>();
    CheckFilter(attributes, mask, noise);

    const FileTime time{input.Value<uint32_t>(), input.Value<uint32_t>()};
    CheckDosTime(time);
    CheckLocalTime(time);
    return 0;
}
