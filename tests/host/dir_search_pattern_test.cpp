/*
 * Checks NameMatches, which compares a pattern with one file name by DOS-style wildcards, first
 * from a table of pairs and then with a pattern built to be slow. ASCII case is ignored, a
 * question mark takes exactly one character, and a star takes any run, even an empty one.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/host/name_match.h"

namespace korm::platform::host {
namespace {

// A final ".*" also matches a name with no dot, so "readme.*" takes "readme" but not "readmeX".
// For "*ab" against "aaab" the star must grow after a failed try until it holds "aa".
TEST(DirSearchPattern, NameMatching) {
    const struct {
        const char* part;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.*", "report.txt", true},
        {"*.*", "noextension", true},
        {"*.*", ".", true},
        {"*.*", "..", true},
        {"*.*", ".profile", true},
        {"*", "anything at all", true},
        {"*.txt", "REPORT.TXT", true},
        {"*.TXT", "report.txt", true},
        {"*.txt", "report.txt.bak", false},
        {"*.txt", "txt", false},
        {"Report.Txt", "rEPORT.tXT", true},
        {"report", "report.txt", false},
        {"x?.dat", "x1.dat", true},
        {"x?.dat", "x.dat", false},
        {"x?.dat", "x12.dat", false},
        {"??", "ab", true},
        {"??", "a", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"*a", "aaa", true},
        {"*ab", "aaab", true},
        {"**", "x", true},
        {"readme.*", "readme", true},
        {"readme.*", "readme.md", true},
        {"readme.*", "readmeX", false},
        {".*", ".hidden", true},
        {".*", "visible", false},
        {"*.*.*", "a", true},
        {"a b", "A B", true},
        {"\xE4*", "\xE4rger", true},
        {"\xC4*", "\xE4rger", false},  // 8-bit names fold in ASCII only
        {"", "name", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.part) + " ~ " + c.name);
        EXPECT_EQ(NameMatches(c.part, c.name), c.matches);
    }
}

TEST(DirSearchPattern, LongStarRunsStayLinear) {
    // Many stars against a name that never matches must not explode.
    const std::string part(200, '*');
    // The stars can split 255 letters among themselves in countless ways, and a matcher that tried
    // them all would not finish on the failing "b".
    const std::string name(255, 'a');
    EXPECT_TRUE(NameMatches((part + "a").c_str(), name.c_str()));
    EXPECT_FALSE(NameMatches((part + "b").c_str(), name.c_str()));
}

}  // namespace
}  // namespace korm::platform::host
