#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "common/pending_file.h"
#include "support/temp_dir.h"

using common::PendingFile;
using testsupport::TempDir;

namespace {
int entries(const TempDir &dir) {
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++n;
    }
    return n;
}
}  // namespace

TEST(PendingFile, ReplacesTargetOnlyOnCommitAndKeepsItsMode) {
    TempDir dir;
    const std::string target = dir.file("out.bin");
    testsupport::write_file(target, {9, 9});
    ::chmod(target.c_str(), 0640);
    {
        PendingFile file(target, ".bin");
        ASSERT_TRUE(file.created());
        EXPECT_EQ(file.path().substr(file.path().size() - 4), ".bin");
        EXPECT_EQ(file.write_all("abc", 3), 3u);
        EXPECT_EQ(testsupport::read_file(target), (std::vector<unsigned char>{9, 9}));
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(testsupport::read_file(target), (std::vector<unsigned char>{'a', 'b', 'c'}));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(dir), 1);
}

TEST(PendingFile, UncommittedFileLeavesNothingBehind) {
    TempDir dir;
    {
        PendingFile file(dir.file("never.txt"));
        ASSERT_TRUE(file.created());
        file.write_all("x", 1);
    }
    EXPECT_EQ(entries(dir), 0);
    PendingFile nowhere(dir.file("no/such/folder/x.txt"));
    EXPECT_FALSE(nowhere.created());
    EXPECT_FALSE(nowhere.commit());
}

TEST(PendingFile, NewFilesGetTheUmaskModeWhileThreadsWriteAtOnce) {
    TempDir dir;
    const mode_t mask = ::umask(022);  // the test alone sets it, before any thread runs
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&dir, t] {
            for (int i = 0; i < 20; ++i) {
                PendingFile file(dir.file("f" + std::to_string(t) + "_" + std::to_string(i)));
                ASSERT_TRUE(file.created());
                ASSERT_EQ(file.write_all("data", 4), 4u);
                ASSERT_TRUE(file.commit());
            }
        });
    }
    for (auto &t : threads) t.join();
    ::umask(mask);
    EXPECT_EQ(entries(dir), 160);
    for (const auto &e : std::filesystem::directory_iterator(dir.path())) {
        struct stat st {};
        ASSERT_EQ(::stat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u) << e.path();
    }
}
