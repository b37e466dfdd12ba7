/*
 * Checks how a progress record gets from the bridge to a window, and how a file record is filled
 * from a directory entry. The fixture opens a host window whose callback appends each message to a
 * vector, so a test stores a message number, sends, and then reads the vector. The message number
 * is state shared by the whole process, which is why each fixture test sets its own. The last test
 * needs no window and works on a real file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bridge/progress.h"
#include "kormw32.h"
#include "temp_tree.h"
#include "walker/dir_entry.h"
#include "walker/file_record.h"

namespace korm::bridge {
namespace {

struct Received {
    uint32_t window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

intptr_t Record(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam, void* context) {
    static_cast<std::vector<Received>*>(context)->push_back({window, message, wParam, lParam});
    return 77;
}

// A real host window that keeps what it receives; the message number the
// test found is put back afterwards.
class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the window is made, because TearDown also runs when the assertion below
        // fails and would otherwise store 0 as the old number.
        numberBefore_ = ProgressMessageNumber();
        window_ = KORM_HostCreateWindow(Record, &received_);
        ASSERT_NE(window_, 0u);
    }
    void TearDown() override {
        KORM_HostDestroyWindow(window_);
        StoreProgressMessageNumber(numberBefore_);
    }

    uint32_t numberBefore_ = 0;
    uint32_t window_ = 0;
    std::vector<Received> received_;
};

TEST_F(ProgressTest, RecordArrivesAtTheWindow) {
    const uint32_t number = KORM_HostRegisterWindowMessage(KORM_BANNER);
    ASSERT_NE(number, 0u);
    StoreProgressMessageNumber(number);
    KORM_ScanProgress scan{};
    KORM_SetupProgress setup{};
    SendProgress(window_, KORM_PROGRESS_SCAN, &scan);
    SendProgress(window_, KORM_PROGRESS_SETUP, &setup);
    ASSERT_EQ(received_.size(), 2u);
    EXPECT_EQ(received_[0].window, window_);
    EXPECT_EQ(received_[0].message, number);
    EXPECT_EQ(received_[0].wParam, uintptr_t{KORM_PROGRESS_SCAN});
    // The receiver gets the address of the sender's own record, so the two sends can be told apart
    // by pointer as well as by wParam.
    EXPECT_EQ(received_[0].lParam, reinterpret_cast<intptr_t>(&scan));
    EXPECT_EQ(received_[1].message, number);
    EXPECT_EQ(received_[1].wParam, uintptr_t{KORM_PROGRESS_SETUP});
    EXPECT_EQ(received_[1].lParam, reinterpret_cast<intptr_t>(&setup));
}

TEST_F(ProgressTest, NumberIsReadForEveryMessage) {
    KORM_SetupProgress record{};
    StoreProgressMessageNumber(0xC101);
    SendProgress(window_, KORM_PROGRESS_SETUP, &record);
    StoreProgressMessageNumber(0xC202);
    SendProgress(window_, KORM_PROGRESS_SETUP, &record);
    ASSERT_EQ(received_.size(), 2u);
    EXPECT_EQ(received_[0].message, 0xC101u);
    EXPECT_EQ(received_[1].message, 0xC202u);
}

TEST_F(ProgressTest, NothingSentWithoutWindowOrNumber) {
    KORM_ScanProgress record{};
    StoreProgressMessageNumber(0);
    SendProgress(window_, KORM_PROGRESS_SCAN, &record);
    EXPECT_TRUE(received_.empty());

    // Window 0 must not reach any window, not even one the number would find.
    StoreProgressMessageNumber(0xC303);
    SendProgress(0, KORM_PROGRESS_SCAN, &record);
    EXPECT_TRUE(received_.empty());

    // A handle that names no window loses the message silently.
    const uint32_t gone = KORM_HostCreateWindow(Record, &received_);
    KORM_HostDestroyWindow(gone);
    SendProgress(gone, KORM_PROGRESS_SCAN, &record);
    EXPECT_TRUE(received_.empty());
}

// Past the 65,535th window: no handle is one a request takes for a
// broadcast, and the handles on either side are windows that get messages.
TEST_F(ProgressTest, NoWindowIsABroadcastValue) {
    StoreProgressMessageNumber(0xC404);
    KORM_ScanProgress record{};
    uint32_t window = 0;
    // Ends only because handles keep rising even though each window is destroyed at once. Sends
    // begin at 0xFFFE; the next handle is 0x10000, as 0xFFFF is skipped, so exactly two messages
    // arrive before the loop stops.
    do {
        window = KORM_HostCreateWindow(Record, &received_);
        ASSERT_FALSE(KORM_IsBroadcastWindow(window)) << window;
        if (window >= 0xFFFE) SendProgress(window, KORM_PROGRESS_SCAN, &record);
        KORM_HostDestroyWindow(window);
    } while (window <= KORM_WINDOW_BROADCAST);
    ASSERT_EQ(received_.size(), 2u);
    EXPECT_EQ(received_[0].window, 0xFFFEu);
    EXPECT_EQ(received_[1].window, 0x10000u);
    for (const uint32_t broadcast : {0xFFFFu, 0xFFFFFFFFu}) SendProgress(broadcast, KORM_PROGRESS_SCAN, &record);
    EXPECT_EQ(received_.size(), 2u);
}

TEST(ProgressFill, EntryFieldsIntoTheRecord) {
    // The packed time is local time, so the zone is fixed to make the expected values hold on any
    // machine.
    const testing::ScopedTimeZone zone("UTC0");
    const testing::TempTree tree;
    tree.MakeFile("file.bin", "0123456789");
    ASSERT_TRUE(tree.SetDosAttrib("file.bin", "0x6"));
    tree.SetMtime("file.bin", 1'623'764'731);  // 2021-06-15 13:45:31 UTC
    walker::DirEntry entry;
    ASSERT_EQ(walker::FindFirstEntry(tree.Path("file.bin").c_str(), entry, walker::kMaskFiles),
              walker::kEntryFound);

    KORM_FileRecord record;
    // A known fill byte shows which fields the call leaves alone.
    std::memset(&record, 0xAB, sizeof record);
    walker::FillFromEntry(record, entry);
    // Copies: the packed fields may not be bound to references.
    const uint16_t time = record.time;
    const uint16_t date = record.date;
    const uint8_t attributes = record.attributes;
    const uint32_t size = record.size;
    // DOS packing keeps seconds in units of two, so 31 becomes 15, and years count from 1980, so
    // 2021 becomes 41.
    EXPECT_EQ(time, (13 << 11) | (45 << 5) | 15);
    EXPECT_EQ(date, (41 << 9) | (6 << 5) | 15);
    // 0x6 was set on the file; the record also has 0x20, the DOS archive bit.
    EXPECT_EQ(attributes, 0x26);
    EXPECT_EQ(size, 10u);
    // Path, kind and options are the walkers' to write.
    const uint16_t kind = record.kind;
    const uint32_t options = record.options;
    // Cast because plain char may be signed, and 0xAB would then compare as a negative number.
    EXPECT_EQ(static_cast<uint8_t>(record.path[0]), 0xAB);
    EXPECT_EQ(kind, 0xABAB);
    EXPECT_EQ(options, 0xABABABABu);
}

}  // namespace
}  // namespace korm::bridge
