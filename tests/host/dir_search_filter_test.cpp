/*
 * Checks the rule that decides whether a search delivers an entry, by passing attributes and masks
 * straight to PassesFilter without touching a disk. The first table runs entries under three named
 * masks; the second picks masks bit by bit to show which shared bits count.
 */
#include <gtest/gtest.h>

#include "walker/dir_entry.h"

namespace korm::walker {
namespace {

// Entries without a hidden, system or directory bit pass under all three masks; the others must
// share a selecting bit with the mask. 0x12 & 0x27 leaves 0x02, so a hidden directory passes,
// while 0x10 & 0x27 leaves nothing and a plain directory fails.
TEST(DirSearchFilter, DosSelection) {
    const struct {
        const char* what;
        uint32_t attributes;
        bool underPathTest;  // 0x27
        bool underFiles;     // 0x37
        bool underSubdirs;   // 0x17
    } cases[] = {
        {"no bits", 0x00, true, true, true},
        {"archive file", 0x20, true, true, true},
        {"read-only file", 0x01, true, true, true},
        {"hidden file", 0x02, true, true, true},
        {"system file", 0x04, true, true, true},
        {"hidden system read-only archive", 0x27, true, true, true},
        {"directory", 0x10, false, true, true},
        {"read-only archive directory", 0x31, false, true, true},
        {"hidden directory", 0x12, true, true, true},
        {"system directory", 0x14, true, true, true},
        {"volume label", 0x08, true, true, true},
        {"volume label directory", 0x18, false, true, true},
        {"bits above the byte", 0x80 | 0x100, true, true, true},
        {"directory with high bits", 0x10 | 0x2000, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PassesFilter(c.attributes, kMaskPathTest), c.underPathTest);
        EXPECT_EQ(PassesFilter(c.attributes, kMaskFiles), c.underFiles);
        EXPECT_EQ(PassesFilter(c.attributes, kMaskSubdirs), c.underSubdirs);
    }
}

// Read-only and archive do not count as shared bits: 0x11 and 0x21 have 0x01 in common and still
// fail. The volume bit does count, so 0x18 passes under 0x08.
TEST(DirSearchFilter, MaskBits) {
    const struct {
        const char* what;
        uint32_t attributes;
        int mask;
        bool passes;
    } cases[] = {
        {"volume bit in both", 0x18, 0x08, true},
        {"volume bit in the entry only", 0x18, 0x00, false},
        {"volume bit in the mask only", 0x10, 0x08, false},
        {"read-only bit of the mask selects nothing", 0x10, 0x01, false},
        {"archive bit of the mask selects nothing", 0x10, 0x20, false},
        {"read-only entry bit does not select", 0x11, 0x21, false},
        {"one shared selecting bit suffices", 0x16, 0x02, true},
        {"plain file under an empty mask", 0x21, 0x00, true},
        {"system file under an empty mask", 0x04, 0x00, false},
        {"directory under the directory bit", 0x10, 0x10, true},
        {"mask bits above the byte", 0x10, 0x110, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PassesFilter(c.attributes, c.mask), c.passes);
    }
}

}  // namespace
}  // namespace korm::walker
