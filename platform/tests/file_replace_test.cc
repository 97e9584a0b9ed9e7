/*
 * Tests replacing a file as a whole: the new content is built in a second file in the same folder
 * and takes the target's name only when complete. The tests check content, mode and the number of
 * folder entries, so that a failure or a race shows up as a changed target or a file left behind.
 * The last test covers the clearing of files whose writer process has ended.
 */
#include "platform/file_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

#include "testsupport/TempFolder.h"

namespace fs = std::filesystem;

namespace {

class FileReplace : public ::testing::Test {
protected:
    // Gives the folder its rights back even when a test stops early, so that it can still be
    // removed.
    void TearDown() override { fs::permissions(folder_, fs::perms::owner_all); }
    static std::string Bytes(const fs::path& file) { return testsupport::ReadFileBytes(file); }
    static void Write(const fs::path& file, const std::string& bytes) {
        testsupport::WriteFileBytes(file, bytes);
    }
    // Returns the permission bits with the set-id and sticky bits, or 0 when the file cannot be
    // examined.
    static mode_t Mode(const fs::path& file) {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    size_t Entries() const { return testsupport::FolderEntries(folder_); }
    testsupport::TempFolder scratch_{"file_replace"};
    // Takes its value from scratch_, so it must stay declared after it.
    fs::path folder_ = scratch_.path();
};

TEST_F(FileReplace, ReplacesKeepingTheOldFilesMode) {
    const fs::path file = folder_ / "p.ov";
    // The modes differ in group, other and execute bits, so a fixed mode for the new file would
    // fail at least one round.
    for (const mode_t mode : {0600, 0640, 0604, 0755}) {
        Write(file, "old");
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        std::wstring error;
        ASSERT_TRUE(platform::ReplaceFileContents(file, "new content", &error));
        EXPECT_EQ(Bytes(file), "new content");
        EXPECT_EQ(Mode(file), mode) << std::oct << mode;
        EXPECT_EQ(Entries(), 1u) << "nothing is left beside the file";
    }
}

TEST_F(FileReplace, ANewFileTakesTheCreationMask) {
    // The mask belongs to the whole process, so it is put back before an assertion can leave the
    // test. A new file gets 0666 without the bits of 027, which is 0640.
    const mode_t old = ::umask(027);
    const bool written = platform::ReplaceFileContents(folder_ / "new.xml", "x", nullptr);
    ::umask(old);
    ASSERT_TRUE(written);
    EXPECT_EQ(Mode(folder_ / "new.xml"), 0640u);
}

TEST_F(FileReplace, AWriterByNameGetsAnEmptyFileInTheTargetsFolder) {
    const fs::path file = folder_ / "p.ov";
    Write(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    fs::path seen;
    ASSERT_TRUE(platform::ReplaceFile(
        file,
        [&](const fs::path& replacement) {
            seen = replacement;
            // A writer that makes its file anew under the name, as a zip writer does.
            fs::remove(replacement);
            Write(replacement, "by name");
            // The target must still hold its old content while the writer runs; a false here would
            // make the replace fail.
            return Bytes(file) == "old";
        },
        nullptr));
    EXPECT_EQ(seen.parent_path(), folder_);
    EXPECT_NE(seen, file);
    EXPECT_EQ(Bytes(file), "by name");
    // The writer made its file anew, yet the old mode still has to arrive on the result.
    EXPECT_EQ(Mode(file), 0600u);
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(FileReplace, AnyFailureLeavesTheOldFileAndNothingBeside) {
    const fs::path file = folder_ / "p.ov";
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> write;
        bool readOnlyFolder;
        bool errorExpected;
    };
    // A writer that fails or throws leaves the error text empty; the text is expected only when
    // the replacing itself goes wrong. In the third case the writer reports success although its
    // file is gone.
    const Case cases[] = {
        {"the writer fails",
         [](const fs::path& r) {
             Write(r, "half");
             return false;
         },
         false, false},
        {"the writer throws", [](const fs::path&) -> bool { throw std::runtime_error("x"); }, false,
         false},
        {"the writer removes its file", [](const fs::path& r) { return fs::remove(r); }, false,
         true},
        {"the folder cannot be written", [](const fs::path&) { return true; }, true, true},
    };
    for (const Case& c : cases) {
        if (c.readOnlyFolder && ::geteuid() == 0) continue;  // the super-user writes anyway
        Write(file, "old");
        ::chmod(file.c_str(), 0600);
        // Without write permission no second file can be made in the folder, though the target can
        // still be reached.
        if (c.readOnlyFolder)
            fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
        std::wstring error;
        const bool replaced = platform::ReplaceFile(file, c.write, &error);
        // Comes before the checks, and the next round needs to write here again.
        fs::permissions(folder_, fs::perms::owner_all);
        EXPECT_FALSE(replaced) << c.name;
        EXPECT_EQ(!error.empty(), c.errorExpected) << c.name;
        EXPECT_EQ(Bytes(file), "old") << c.name;
        EXPECT_EQ(Mode(file), 0600u) << c.name;
        EXPECT_EQ(Entries(), 1u) << c.name << ": a partial file was left behind";
    }
}

TEST_F(FileReplace, ConcurrentReplacesEachLeaveAWholeFile) {
    const fs::path file = folder_ / "s.xml";
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop goes on changing it. Each thread
        // writes 1000 copies of its own letter, so a mix of two writers would show as differing
        // letters.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i)
                EXPECT_TRUE(
                    platform::ReplaceFileContents(file, std::string(1000, char('a' + t)), nullptr));
        });
    }
    for (std::thread& t : threads) t.join();
    const std::string bytes = Bytes(file);
    // Checked first because the next line takes the first byte.
    ASSERT_EQ(bytes.size(), 1000u);
    EXPECT_EQ(bytes, std::string(1000, bytes[0]));
    EXPECT_EQ(Entries(), 1u);
}

// The id of a process that has ended (a child of this one, waited for).
pid_t DeadProcess() {
    // The child leaves through _exit, so it runs none of the exit handlers copied from the test
    // program. The wait matters too: until then the ended child would still occupy its process id.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// What a killed writer left ("<target>.~<pid>_<n>_<random>" of a process that has ended) goes
// at the next replace of that target or with a sweep of the folder; files of running writers,
// other names, links and other targets stay.
TEST_F(FileReplace, LeftoversOfWritersThatEndedAreSwept) {
    const std::string dead = std::to_string(DeadProcess());
    const std::string live = std::to_string(::getpid());
    const fs::path killed = folder_ / ("LastProject.ov.~" + dead + "_0_8231");
    const fs::path running = folder_ / ("LastProject.ov.~" + live + "_3_17");
    // Process 1 is running, so its file has to stay even though it is not this test's process.
    const fs::path init = folder_ / "LastProject.ov.~1_0_5";
    const fs::path other = folder_ / ("setting.xml.~" + dead + "_1_2");
    // Has the dead process id but not the two numbers after it, so it does not count as a
    // leftover.
    const fs::path odd = folder_ / ("LastProject.ov.~" + dead + "_x");
    const fs::path link = folder_ / ("link.ov.~" + dead + "_0_1");
    for (const fs::path& f : {killed, running, init, other, odd}) Write(f, "partial");
    // The link's own name fits the pattern, so only its being a link protects it.
    fs::create_symlink(other, link);

    ASSERT_TRUE(platform::ReplaceFileContents(folder_ / "LastProject.ov", "new", nullptr));
    EXPECT_FALSE(fs::exists(killed)) << "the killed writer's file of this target";
    // Replacing one target must not clear the leftover of another, even of the same dead process.
    for (const fs::path& f : {running, init, other, odd}) EXPECT_TRUE(fs::exists(f)) << f;

    platform::SweepAbandonedReplacements(folder_);
    EXPECT_FALSE(fs::exists(other)) << "any target's, when the folder is swept";
    for (const fs::path& f : {running, init, odd}) EXPECT_TRUE(fs::exists(f)) << f;
    // The sweep removed the file the link points to, so fs::exists would follow the link and
    // report false; the link itself is examined instead.
    EXPECT_TRUE(fs::is_symlink(link)) << "only regular files";
    EXPECT_EQ(Bytes(folder_ / "LastProject.ov"), "new");
}

}  // namespace
