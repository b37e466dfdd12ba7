// kormscan's report taken apart for comparisons that do not depend on the
// order in which batches side by side finish: its lines sorted, and its
// summary (from the line "N files: ..." to the end).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace korm::test {

inline std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

inline std::string SummaryOf(const std::string& out) {
    std::size_t at = 0;
    while (at < out.size() && !(out[at] >= '0' && out[at] <= '9')) {
        const std::size_t end = out.find('\n', at);
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return out.substr(at);
}

}  // namespace korm::test
