// A file's status and its file system's type, learned once per mount: the
// type of one mount is never given for a file of another, in any order.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <string>
#include <vector>

#include "platform/host/file_status.h"
#include "temp_tree.h"

namespace korm::platform::host {
namespace {

TEST(FileStatus, EachMountKeepsItsOwnType) {
    const korm::testing::TempTree tree;
    tree.MakeFile("plain", "bytes");
    // A temporary folder, proc, the devices' file system and sysfs: four
    // mounts, met in turn and then again, each time known already.
    const std::vector<std::string> paths = {tree.Path("plain"), "/proc/self/status", "/dev/null",
                                            "/sys", tree.Dir()};
    for (int round = 0; round < 2; ++round) {
        for (const std::string& path : paths) {
            struct statfs system;
            struct stat expected;
            ASSERT_EQ(statfs(path.c_str(), &system), 0) << path;
            ASSERT_EQ(stat(path.c_str(), &expected), 0) << path;
            FileStatus looked;
            ASSERT_TRUE(StatusOfPath(path.c_str(), looked)) << path;
            EXPECT_EQ(looked.systemType, system.f_type) << path << ", round " << round;
            EXPECT_EQ(looked.status.st_dev, expected.st_dev) << path;
            EXPECT_EQ(looked.status.st_ino, expected.st_ino) << path;
            EXPECT_EQ(looked.status.st_mode, expected.st_mode) << path;
            EXPECT_EQ(looked.status.st_ctim.tv_nsec, expected.st_ctim.tv_nsec) << path;

            const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
            ASSERT_GE(fd, 0) << path;
            FileStatus held;
            EXPECT_TRUE(StatusOfDescriptor(fd, held)) << path;
            EXPECT_EQ(held.systemType, system.f_type) << path;
            EXPECT_EQ(held.status.st_ino, expected.st_ino) << path;
            close(fd);
        }
    }
}

TEST(FileStatus, NothingThereIsNoStatus) {
    FileStatus looked;
    EXPECT_FALSE(StatusOfPath("/nonexistent/korm/file", looked));
}

}  // namespace
}  // namespace korm::platform::host
