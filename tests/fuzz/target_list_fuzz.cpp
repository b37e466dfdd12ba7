// The target list reader against the reading rules, restated here on their
// own: the bytes of the input are the list file.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "walker/target_list.h"

namespace {

using korm::fuzz::Check;
using Entries = std::vector<std::string>;

constexpr size_t kEntryLimit = KORM_PATH_SIZE - 1;

// CR is dropped everywhere and Ctrl-Z ends the file; then each line up to
// the next LF is an entry, and a NUL cuts the entry there. A line of more
// than kEntryLimit bytes is one entry of its first kEntryLimit, marked too long. Bytes
// after the last LF are an entry.
Entries Expected(const std::string& file) {
    std::string text;
    for (const char c : file) {
        if (c == '\x1A') break;
        if (c != '\r') text.push_back(c);
    }
    Entries entries;
    size_t at = 0;
    while (at < text.size()) {
        const size_t lf = text.find('\n', at);
        const size_t lineEnd = lf == std::string::npos ? text.size() : lf + 1;
        const size_t length = (lf == std::string::npos ? text.size() : lf) - at;
        std::string entry = text.substr(at, std::min(length, kEntryLimit));
        at = lineEnd;
        entries.push_back(entry.substr(0, entry.find('\0')));
        if (length > kEntryLimit) entries.back() += "\n<too long " + std::to_string(length) + ">";
    }
    return entries;
}

Entries Read(const char* path) {
    korm::walker::TargetList list(path);
    Check(list.IsOpen(), "list opens");
    Entries entries;
    korm::walker::PathField entry;
    while (list.Next(entry)) {
        Check(std::memchr(entry, '\0', sizeof entry) != nullptr, "entry terminated");
        entries.emplace_back(entry);
        if (list.TooLong()) entries.back() += "\n<too long " + std::to_string(list.LineLength()) + ">";
    }
    return entries;
}

const std::string& ListPath() {
    static const std::string path = "/tmp/korm-fuzz-list-" + std::to_string(::getpid());
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* file = std::fopen(ListPath().c_str(), "wb");
    Check(file != nullptr, "list written");
    if (size != 0) Check(std::fwrite(data, 1, size, file) == size, "list written whole");
    std::fclose(file);

    const Entries got = Read(ListPath().c_str());
    ::unlink(ListPath().c_str());
    const Entries want = Expected(std::string(reinterpret_cast<const char*>(data), size));
    if (got != want) {
        std::fprintf(stderr, "read %zu entries, the rules give %zu\n", got.size(), want.size());
        for (size_t i = 0; i < got.size() || i < want.size(); ++i) {
            std::fprintf(stderr, "  %zu: read %zu bytes, rules %zu bytes\n", i,
                         i < got.size() ? got[i].size() : 0, i < want.size() ? want[i].size() : 0);
        }
        korm::fuzz::Fail("entries differ from the reading rules");
    }
    return 0;
}
