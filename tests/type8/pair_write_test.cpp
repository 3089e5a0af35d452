// A Type-8 data file and its side file written as one pair.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/pending_file.h"
#include "support/temp_dir.h"
#include "type8/side_file.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

std::vector<unsigned char> bytes(const std::string &text) { return {text.begin(), text.end()}; }

type8::PairWrite write(const std::string &path, const std::string &data, int c, int w, int h) {
    return type8::write_pair(path, reinterpret_cast<const unsigned char *>(data.data()), data.size(), c, w, h);
}

struct Values {
    int c = -1, w = -1, h = -1;
    bool operator==(const Values &) const = default;
};

Values read_values(const std::string &side) {
    Values v;
    if (type8::read_side_file(side, &v.c, &v.w, &v.h) != type8::SideFileResult::ok) return {};
    return v;
}

// Every name in the folder; `hidden` adds those starting with a dot (scratch
// files a killed process leaves behind).
std::vector<std::string> names(const fs::path &dir, bool hidden = true) {
    std::vector<std::string> found;
    for (const auto &e : fs::directory_iterator(dir))
        if (hidden || e.path().filename().string()[0] != '.') found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

struct NameCase {
    const char *data_name;
    bool refused;
};

class PairName : public ::testing::TestWithParam<NameCase> {};

// "x.txt" would be its own side file: the side file would overwrite the data.
TEST_P(PairName, DataNamedLikeItsSideFileIsRefused) {
    TempDir dir;
    testsupport::write_file(dir.file("x.txt"), bytes("keep"));
    const std::string data = dir.file(GetParam().data_name);
    const type8::PairWrite r = write(data, "\x0F", 0, 8, 1);
    if (GetParam().refused) {
        EXPECT_FALSE(r.ok());
        EXPECT_NE(r.failure.find("side file"), std::string::npos) << r.failure;
        EXPECT_EQ(testsupport::read_file(dir.file("x.txt")), bytes("keep"));
        EXPECT_EQ(names(dir.path()).size(), 1u);
    } else {
        ASSERT_TRUE(r.ok()) << r.failure;
        EXPECT_EQ(r.side_file, dir.file("x.txt"));
        EXPECT_EQ(testsupport::read_file(data), bytes("\x0F"));
        EXPECT_EQ(testsupport::read_file(dir.file("x.txt")), bytes("0\r\n8\r\n1\r\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Names, PairName,
                         ::testing::Values(NameCase{"x.txt", true}, NameCase{"x.TXT", true},
                                           NameCase{"x.bin", false}, NameCase{"x", false},
                                           NameCase{"x.dat", false}),
                         [](const auto &info) {
                             std::string n = info.param.data_name;
                             for (char &ch : n)
                                 if (ch == '.') ch = '_';
                             return n;
                         });

struct PairCase {
    const char *name;
    bool old_pair;  // an earlier pair stands at the names
    bool unnamed;   // O_TMPFILE, or the hidden names of file systems without it
};

class PairCommit : public ::testing::TestWithParam<PairCase> {
protected:
    void SetUp() override {
        common::PendingFile::allow_unnamed_files(GetParam().unnamed);
        data_ = dir_.file("sig.bin");
        side_ = dir_.file("sig.txt");
        if (GetParam().old_pair) {
            ASSERT_TRUE(write(data_, "OLD", 0, 8, 3).ok());
        }
    }
    void TearDown() override {
        type8::set_pair_commit_hook(nullptr);
        common::PendingFile::allow_unnamed_files(true);
    }
    void expect_old_pair() {
        if (GetParam().old_pair) {
            EXPECT_EQ(testsupport::read_file(data_), bytes("OLD"));
            EXPECT_EQ(read_values(side_), (Values{0, 8, 3}));
            EXPECT_EQ(names(dir_.path()), (std::vector<std::string>{"sig.bin", "sig.txt"}));
        } else {
            EXPECT_TRUE(names(dir_.path()).empty());
        }
    }

    TempDir dir_;
    std::string data_, side_;
};

// The side file cannot be put in place after the data file was: the old data
// file comes back, so the old pair stands (or none, as before).
TEST_P(PairCommit, FailureBetweenTheTwoLeavesTheOldPair) {
    type8::set_pair_commit_hook([] { return false; });
    const type8::PairWrite r = write(data_, "NEW!", 1, 16, 2);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.failure.find("sig.txt"), std::string::npos) << r.failure;
    expect_old_pair();
}

// Killed between the two: readers see the new pair, and the next save of the
// pair finishes it first.
TEST_P(PairCommit, KillBetweenTheTwoReadsAsTheNewPair) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        type8::set_pair_commit_hook([]() -> bool { ::_exit(7); });
        write(data_, "NEW!", 1, 16, 2);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7);

    EXPECT_EQ(testsupport::read_file(data_), bytes("NEW!"));
    EXPECT_EQ(read_values(side_), (Values{1, 16, 2}));

    // Done: the side file holds the values, the journal is gone.
    ASSERT_TRUE(write(dir_.file("sig.dat"), "D", 0, 1, 1).ok());
    EXPECT_EQ(testsupport::read_file(side_), bytes("0\r\n1\r\n1\r\n"));
    EXPECT_EQ(names(dir_.path(), false), (std::vector<std::string>{"sig.bin", "sig.dat", "sig.txt"}));
    EXPECT_FALSE(fs::exists(dir_.file(".sig.txt.pair")));
    for (const std::string &name : names(dir_.path()))
        EXPECT_EQ(name.find(".previous"), std::string::npos) << "the kept old data file is gone: " << name;
}

// A journal left behind no longer counts once the data file was replaced by
// anything else.
TEST_P(PairCommit, StaleJournalIsIgnored) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        type8::set_pair_commit_hook([]() -> bool { ::_exit(7); });
        write(data_, "NEW!", 1, 16, 2);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    fs::remove(data_);
    testsupport::write_file(data_, bytes("OTHER"));
    testsupport::write_file(side_, bytes("0\r\n40\r\n1\r\n"));
    EXPECT_EQ(read_values(side_), (Values{0, 40, 1}));
}

INSTANTIATE_TEST_SUITE_P(Cases, PairCommit,
                         ::testing::Values(PairCase{"ReplacedUnnamed", true, true},
                                           PairCase{"ReplacedHiddenName", true, false},
                                           PairCase{"NewUnnamed", false, true},
                                           PairCase{"NewHiddenName", false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
