/*
 * Checks how common::PendingFile gathers new contents and puts them at the target on commit, and
 * how common::FolderFlushes notes the folders that a thread's commits touched. The usual course is
 * to construct a PendingFile for a path in a fresh TempDir, ask created(), call write_all and
 * commit, and then look at the disk with ordinary file calls instead of trusting the class's own
 * answers. The umask and the switch for unnamed files belong to the whole process, so tests that
 * change them put them back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <filesystem>
#include <thread>
#include <vector>

#include "common/pending_file.h"
#include "support/temp_dir.h"

using common::PendingFile;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {
// Hidden names are counted as well, since directory_iterator leaves out only "." and "..". A
// temporary file that was left behind therefore raises the number, while an unnamed one has no
// entry to count.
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
        EXPECT_EQ(file.write_all("abc", 3), 3u);
        EXPECT_EQ(testsupport::read_file(target), (std::vector<unsigned char>{9, 9}));
        // Unnamed until committed: a killed process would leave nothing.
        EXPECT_EQ(entries(dir), 1);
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
        // The inner scope runs the destructor without a commit, and that has to discard what was
        // written.
        PendingFile file(dir.file("never.txt"));
        ASSERT_TRUE(file.created());
        file.write_all("x", 1);
    }
    EXPECT_EQ(entries(dir), 0);
    // A missing parent folder is reported through created() and not by an exception, and a commit
    // after that simply returns false.
    PendingFile nowhere(dir.file("no/such/folder/x.txt"));
    EXPECT_FALSE(nowhere.created());
    EXPECT_FALSE(nowhere.commit());
}

TEST(PendingFile, NewFilesGetTheUmaskModeWhileThreadsWriteAtOnce) {
    TempDir dir;
    const mode_t mask = ::umask(022);  // the test alone sets it, before any thread runs
    std::vector<std::thread> threads;
    // Eight threads with 20 files each make the 160 entries counted below, and no two share a
    // name. An ASSERT inside the lambda ends only that thread's work, which the count then shows.
    // A thread that altered the umask even for a moment could give a neighbour's file something
    // other than 0666 less 022, which is 0644.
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

namespace {

enum class Special { LinkToFile, LinkToNull, DanglingLink, Fifo, Folder };

struct SpecialCase {
    const char *name;
    Special kind;
};

class PendingFileSpecial : public ::testing::TestWithParam<SpecialCase> {};

}  // namespace

// Never /dev/null itself: only a link to it, so a regression cannot replace it.
TEST_P(PendingFileSpecial, FollowsLinksWritesDevicesRefusesFolders) {
    TempDir dir;
    const std::string real = dir.file("real.dat");
    const std::string out = dir.file("out.dat");
    testsupport::write_file(real, {1, 2, 3, 4, 5});
    switch (GetParam().kind) {
    case Special::LinkToFile: ASSERT_EQ(::symlink("real.dat", out.c_str()), 0); break;
    case Special::LinkToNull: ASSERT_EQ(::symlink("/dev/null", out.c_str()), 0); break;
    case Special::DanglingLink: ASSERT_EQ(::symlink("sub/new.dat", out.c_str()), 0); break;
    case Special::Fifo: ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0); break;
    case Special::Folder: std::filesystem::create_directory(out); break;
    }
    // The dangling link points into "sub", so that folder has to exist: only the file itself is
    // missing, and the commit can create it there.
    if (GetParam().kind == Special::DanglingLink) std::filesystem::create_directory(dir.file("sub"));

    std::vector<unsigned char> from_fifo;
    std::thread reader;
    // The reader starts before the PendingFile is made, because opening a FIFO for writing has to
    // find a reader at the other end. The thread itself waits in its open until a writer comes.
    if (GetParam().kind == Special::Fifo) {
        reader = std::thread([&] {
            std::ifstream in(out, std::ios::binary);
            from_fifo.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        });
    }
    PendingFile file(out);
    // Should the file never have been opened, this lets the reader go.
    auto release_reader = [&] {
        // With O_NONBLOCK this open fails at once when nobody is reading, so it cannot hang. If
        // the reader is still waiting for a writer, opening and closing the pipe lets its own open
        // return and then shows it the end of the data.
        if (const int fd = ::open(out.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
    };
    if (GetParam().kind == Special::Folder) {
        EXPECT_FALSE(file.created());
        EXPECT_EQ(file.error(), EISDIR);
        return;
    }
    // EXPECT and not ASSERT from here to the join: leaving the function early would destroy a
    // std::thread that can still be joined, and that ends the whole process.
    EXPECT_TRUE(file.created()) << std::strerror(file.error());
    EXPECT_EQ(file.write_all("xy", 2), 2u);
    EXPECT_TRUE(file.commit()) << std::strerror(file.error());
    if (reader.joinable()) {
        release_reader();
        reader.join();
    }

    struct stat st {};
    // lstat looks at the output name itself. stat would follow the link and could not tell whether
    // the link is still there.
    ASSERT_EQ(::lstat(out.c_str(), &st), 0);
    switch (GetParam().kind) {
    case Special::LinkToFile:
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(testsupport::read_file(real), (std::vector<unsigned char>{'x', 'y'}));
        break;
    case Special::LinkToNull:
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        // A device cannot be replaced by a rename without losing it, so the link to /dev/null is
        // the case in which direct() must be true. The five bytes of real.dat show that the write
        // went nowhere else.
        EXPECT_TRUE(file.direct());
        EXPECT_EQ(std::filesystem::read_symlink(out), "/dev/null");
        EXPECT_EQ(testsupport::read_file(real).size(), 5u);
        break;
    case Special::DanglingLink:
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(testsupport::read_file(dir.file("sub/new.dat")), (std::vector<unsigned char>{'x', 'y'}));
        break;
    case Special::Fifo:
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(from_fifo, (std::vector<unsigned char>{'x', 'y'}));
        break;
    // This case has already returned above and is listed only to complete the switch.
    case Special::Folder: break;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, PendingFileSpecial,
                         ::testing::Values(SpecialCase{"LinkToFile", Special::LinkToFile},
                                           SpecialCase{"LinkToNull", Special::LinkToNull},
                                           SpecialCase{"DanglingLink", Special::DanglingLink},
                                           SpecialCase{"Fifo", Special::Fifo},
                                           SpecialCase{"Folder", Special::Folder}),
                         [](const auto &info) { return std::string(info.param.name); });

// The folder would allow the rename; the file's own bits must still be honoured.
TEST(PendingFile, RefusesWriteProtectedFileForOrdinaryUsers) {
    TempDir dir;
    const std::string target = dir.file("old.wsq");
    testsupport::write_file(target, {7});
    ::chmod(target.c_str(), 0444);
    auto attempt = [&] {
        PendingFile file(target);
        return !file.created() && file.error() == EACCES;
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(attempt());
    } else {
        // Root may write anything: try as "nobody" in a child process.
        const uid_t nobody = 65534;
        // The child has to be able to enter the folder and owns both it and the file, so the
        // refusal must come from the missing write bits of 0444.
        ASSERT_EQ(::chown(dir.path().c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chown(target.c_str(), nobody, nobody), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The group is changed first, since after setuid the process no longer has the right
            // to do it. Status 3 is kept for a failed change of user, apart from 0 and 1 for the
            // attempt itself. _exit leaves without running the cleanup that belongs to the parent,
            // such as exit handlers.
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
            ::_exit(attempt() ? 0 : 1);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot drop root";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(testsupport::read_file(target), (std::vector<unsigned char>{7}));
}

// ------------------------------------------------ unnamed and hidden temporaries

namespace {

struct TemporaryKind {
    const char *name;
    bool unnamed;
};

// Every case once with O_TMPFILE and once with the hidden name that file
// systems without it (NFS, CIFS, FUSE) get.
class PendingFileTemporary : public ::testing::TestWithParam<TemporaryKind> {
protected:
    void SetUp() override { PendingFile::allow_unnamed_files(GetParam().unnamed); }
    // Runs after a failed test too, so that the hidden-name setting does not carry over into later
    // tests of the same process.
    void TearDown() override { PendingFile::allow_unnamed_files(true); }
};

std::vector<std::filesystem::path> hidden_entries(const std::filesystem::path &dir) {
    std::vector<std::filesystem::path> found;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string()[0] == '.') found.push_back(e.path());
    return found;
}

// Gives 0 for a path that cannot be examined, so a missing file fails the comparison with the
// expected mode.
mode_t mode_of(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

// New contents stay owner-only until they are in place; then the file gets
// the replaced file's bits, or 0666 less the umask when it is new.
TEST_P(PendingFileTemporary, OwnerOnlyUntilCommitThenTheRightMode) {
    TempDir dir;
    const std::string old_file = dir.file("old.dat");
    testsupport::write_file(old_file, {1});
    ::chmod(old_file.c_str(), 0604);
    // Under 027 a new file gets 0666 less 027, which is 0640. The old file's 0604 has a bit for
    // others that this umask would take away, so it can only be right at the end if it was copied
    // from the replaced file.
    const mode_t mask = ::umask(027);
    {
        PendingFile replaced(old_file);
        PendingFile fresh(dir.file("new.dat"));
        ASSERT_TRUE(replaced.created() && fresh.created());
        ASSERT_EQ(replaced.write_all("secret", 6), 6u);
        ASSERT_EQ(fresh.write_all("secret", 6), 6u);
        const auto hidden = hidden_entries(dir.path());
        EXPECT_EQ(hidden.size(), GetParam().unnamed ? 0u : 2u);
        for (const auto &h : hidden) EXPECT_EQ(mode_of(h.string()), 0600u) << h;
        EXPECT_TRUE(replaced.commit()) << std::strerror(replaced.error());
        EXPECT_TRUE(fresh.commit()) << std::strerror(fresh.error());
    }
    ::umask(mask);
    EXPECT_EQ(mode_of(old_file), 0604u);
    EXPECT_EQ(mode_of(dir.file("new.dat")), 0640u);
    EXPECT_TRUE(hidden_entries(dir.path()).empty());
    EXPECT_EQ(testsupport::read_file(old_file), (std::vector<unsigned char>{'s', 'e', 'c', 'r', 'e', 't'}));
}

// The folder is the one the target named when the file was made: a link
// swapped in for it before commit cannot send the contents elsewhere.
TEST_P(PendingFileTemporary, SwappedFolderCannotRedirectTheWrite) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_directory(dir.file("elsewhere"));
    PendingFile file(dir.file("sub/out.dat"));
    ASSERT_TRUE(file.created());
    ASSERT_EQ(file.write_all("xy", 2), 2u);
    // The folder moves away while the file is pending, and a link to "elsewhere" takes over its
    // name. A commit that looked up the path again would write to elsewhere/out.dat; the right one
    // lands in moved/out.dat.
    std::filesystem::rename(dir.file("sub"), dir.file("moved"));
    std::filesystem::create_directory_symlink("elsewhere", dir.file("sub"));
    EXPECT_TRUE(file.commit()) << std::strerror(file.error());
    EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere/out.dat")));
    EXPECT_EQ(testsupport::read_file(dir.file("moved/out.dat")), (std::vector<unsigned char>{'x', 'y'}));
}

// Several files replaced together can each be taken back.
TEST_P(PendingFileTemporary, RestorePreviousUndoesTheCommit) {
    TempDir dir;
    const std::string old_file = dir.file("old.dat");
    testsupport::write_file(old_file, {1, 2});
    PendingFile replaced(old_file);
    PendingFile fresh(dir.file("new.dat"));
    // Asked for before the commit, as the old contents are still in place at that point.
    replaced.keep_previous();
    fresh.keep_previous();
    ASSERT_EQ(replaced.write_all("a", 1), 1u);
    ASSERT_EQ(fresh.write_all("b", 1), 1u);
    ASSERT_TRUE(replaced.commit());
    ASSERT_TRUE(fresh.commit());
    EXPECT_TRUE(replaced.placed() && fresh.placed());
    EXPECT_EQ(testsupport::read_file(old_file), (std::vector<unsigned char>{'a'}));
    EXPECT_TRUE(replaced.restore_previous()) << std::strerror(replaced.error());
    // There was no new.dat before the commit, so going back to the earlier state means removing
    // the file.
    EXPECT_TRUE(fresh.restore_previous()) << std::strerror(fresh.error());
    EXPECT_EQ(testsupport::read_file(old_file), (std::vector<unsigned char>{1, 2}));
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.dat")));
    EXPECT_TRUE(hidden_entries(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, PendingFileTemporary,
                         ::testing::Values(TemporaryKind{"Unnamed", true}, TemporaryKind{"HiddenName", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FolderFlushes, CommitsOfAThreadNoteEachFolderOnceUntilFlushed) {
    testsupport::TempDir dir;
    fs::create_directories(dir.file("a"));
    fs::create_directories(dir.file("b"));
    auto put = [&](const std::string &name) {
        common::PendingFile out(dir.file(name));
        EXPECT_EQ(out.write_all("x", 1), 1u);
        return out.commit();
    };
    {
        // The object makes itself the current one for this thread as long as it lives. The commits
        // of a/1 and a/2 then count as one folder, and b/1 brings the number to 2.
        common::FolderFlushes flushes;
        EXPECT_EQ(common::FolderFlushes::current(), &flushes);
        ASSERT_TRUE(put("a/1"));
        ASSERT_TRUE(put("a/2"));
        EXPECT_EQ(flushes.pending(), 1u);
        ASSERT_TRUE(put("b/1"));
        EXPECT_EQ(flushes.pending(), 2u);
        // Another thread's commits flush their folder on the spot.
        std::thread([&] {
            EXPECT_EQ(common::FolderFlushes::current(), nullptr);
            EXPECT_TRUE(put("b/2"));
        }).join();
        // Still 2, because the other thread has no current object and its commit of b/2 was not
        // noted in this one.
        EXPECT_EQ(flushes.pending(), 2u);
        EXPECT_TRUE(flushes.flush().empty());
        EXPECT_EQ(flushes.pending(), 0u);
    }
    EXPECT_EQ(common::FolderFlushes::current(), nullptr);
    for (const char *name : {"a/1", "a/2", "b/1", "b/2"}) EXPECT_TRUE(fs::is_regular_file(dir.file(name))) << name;
}
