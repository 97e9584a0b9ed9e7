/*
 * Fills arrays with values computed from their indexes, reads them back, and checks on disk where
 * the backing file lies and when it goes away. The tests steer the arrays through config.ini, the
 * memory budget and a file size limit, so a failure can be brought on at will and the same array
 * then used further. Storage() links an array to its file. Files of other processes are covered by
 * Helper, which spawns a program that holds an array file and answers through pipes. The limits
 * belong to the whole process, so steps that change them depend on their order.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "Quorril/MemoryBudget.h"
#include "Quorril/OVArray.h"
#include "Quorril/OVErrors.h"
#include "Quorril/TempDataFile.h"
#include "TestSupport.h"
#include "platform/guid.h"
#include "platform/text.h"

extern char** environ;

using namespace Orvane3;

namespace {

// Stores three times its index in each element, so a misplaced or lost element shows up as a wrong
// value. `from` has to equal the array's current size, or ExpectPositions will not find the values
// where it looks. The elements are read as 8 bytes, which suits arrays of width 8.
void AppendPositions(IOVArray& a, uint64_t from, uint64_t to) {
    for (uint64_t i = from; i < to; ++i) {
        const int64_t v = static_cast<int64_t>(i * 3);
        a.PushBack(&v);
    }
}

void ExpectPositions(const IOVArray& a, uint64_t n) {
    ASSERT_EQ(a.Size(), n);
    // The stride grows with the index: 0, 1, 2, 3, 5, 7, 10, 14 and so on. The start is checked
    // densely and a large array costs few reads.
    for (uint64_t i = 0; i < n; i += 1 + i / 3) {
        int64_t v;
        a.GetAt(i, &v);
        ASSERT_EQ(v, static_cast<int64_t>(i * 3)) << i;
    }
}

// Makes a ".HQD" file that no program holds, as a crash leaves one.
std::filesystem::path StaleFile(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    auto path = dir / (platform::WideToUtf8(platform::FormatGuid(platform::NewGuid())) + ".HQD");
    // The temporary stream closes at the end of the statement, so no handle keeps the file in use.
    std::ofstream(path) << "left behind";
    return path;
}

class TempDataFiles : public TempFolders {};

TEST_F(TempDataFiles, GoToTempPathOrTheDefaultFolder) {
    // Braces, upper-case hexadecimal digits in groups of 8-4-4-4-12, then the extension, with
    // nothing before or after.
    const std::regex name(
        R"(^\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}\.HQD$)");
    const auto chosen = root_ / "chosen";
    std::filesystem::create_directories(chosen);
    std::filesystem::create_directories(program_ / "relative");
    struct Case {
        std::string config;  // empty: no config.ini
        std::filesystem::path folder;
    } cases[] = {
        {"", DefaultFolder()},
        {"[PATH]\nTEMP_PATH=\n", DefaultFolder()},
        {"[path]\ntemp_path=" + chosen.string() + "\n", chosen},
        {"[PATH]\nTEMP_PATH=relative\n", program_ / "relative"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        // Each case starts without the previous case's config.ini; the empty case depends on that,
        // since it writes none.
        std::filesystem::remove(program_ / "config.ini");
        if (!c.config.empty()) WriteConfig(c.config);
        auto a = MakeArray(8, kFileArray);
        const std::filesystem::path file = a->Storage().file;  // made with the array
        EXPECT_EQ(file.parent_path(), c.folder);
        EXPECT_TRUE(std::regex_match(file.filename().string(), name)) << file;
        // 300000 elements of 8 bytes are 2,400,000 bytes, the least size the file must then have.
        AppendPositions(*a, 0, 300000);
        ExpectPositions(*a, 300000);
        EXPECT_GE(std::filesystem::file_size(file), 300000u * 8);
        a->Clear();  // keeps the file
        EXPECT_TRUE(std::filesystem::exists(file));
        // Indexes restart at 0 after Clear, so a size or value left from the first filling would
        // fail the next check.
        AppendPositions(*a, 0, 3);
        ExpectPositions(*a, 3);
        a.reset();
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST_F(TempDataFiles, AFileThatCannotBeMadeIsReportedAndNothingIsLost) {
    // The folder is named but not created, so making a file in it fails until the test creates it
    // further down.
    WriteConfig("[PATH]\nTEMP_PATH=" + (root_ / "missing").string() + "\n");
    struct Case {
        uint32_t width;
        const char* text;
    } cases[] = {{8, "创建内存映射文件失败！"}, {16, "创建内存映射文件对象失败！"}};
    for (const Case& c : cases) {
        // Making the array succeeds even though its file cannot be made; the error comes from the
        // first PushBack. The message differs between the two widths.
        auto a = MakeArray(c.width, kFileArray);
        ASSERT_TRUE(a);
        std::vector<unsigned char> cell(a->ElementSize(), 1);
        try {
            a->PushBack(cell.data());
            ADD_FAILURE() << "no error";
        } catch (const DataFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
        }
        // The refused element must not be counted.
        EXPECT_EQ(a->Size(), 0u);
    }
    // An automatic array past its budget keeps what it holds in memory when the file fails.
    MemoryBudget::SetLimit(MemoryBudget::Used() + (64 << 10));
    auto a = MakeArray(8, kAutoDequeArray);
    uint64_t n = 0;
    // Adds one element at a time and raises n after the append returns. When the exception leaves
    // the loop, n is therefore the number of elements stored, without the one that failed.
    auto fill = [&] {
        for (;; ++n) AppendPositions(*a, n, n + 1);
    };
    EXPECT_THROW(fill(), DataFileError);
    EXPECT_GT(n, 0u);
    ExpectPositions(*a, n);
    // Once the folder is there, the same arrays carry on.
    std::filesystem::create_directories(root_ / "missing");
    // Continues at index n, the element that was refused, so the sequence has neither a gap nor a
    // duplicate.
    AppendPositions(*a, n, n + 100000);
    ExpectPositions(*a, n + 100000);
    EXPECT_EQ(a->Storage().file.parent_path(), root_ / "missing");
}

TEST_F(TempDataFiles, AFileThatCannotGrowIsReportedAndWhatItHoldsStaysReadable) {
    // By default this signal ends the process, which would take the whole test run with it.
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    auto a = MakeArray(8, kFileArray);
    rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // 1 MiB, room for at most 131072 elements of 8 bytes. Lowering the soft limit alone lets the
    // process raise it again afterwards without privileges.
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    uint64_t n = 0;
    std::string what;
    try {
        for (;; ++n) AppendPositions(*a, n, n + 1);
    } catch (const DataFileError& e) {
        what = e.what();
    }
    // Restored before the checks, since the array has to grow past 1 MiB below: 200000 more
    // elements take 1,600,000 bytes.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_NE(what.find("创建内存映射文件失败！"), std::string::npos) << what;
    EXPECT_GT(n, 1000u);
    ExpectPositions(*a, n);
    AppendPositions(*a, n, n + 200000);
    ExpectPositions(*a, n + 200000);
}

TEST_F(TempDataFiles, TheSweepDeletesOnlyFilesNoProgramHolds) {
    const auto chosen = root_ / "chosen";
    const auto in_chosen = StaleFile(chosen);
    const std::filesystem::path stale[] = {StaleFile(DefaultFolder()), StaleFile(DefaultFolder()),
                                           StaleFile(DefaultFolder())};
    const auto other = DefaultFolder() / "notes.txt";
    std::ofstream(other) << "not a data file";

    auto live = MakeArray(8, kFileArray);  // its sweep runs before its file is made
    AppendPositions(*live, 0, 1000);
    for (const auto& s : stale) EXPECT_FALSE(std::filesystem::exists(s)) << s;
    EXPECT_TRUE(std::filesystem::exists(other));

    WriteConfig("[PATH]\nTEMP_PATH=" + chosen.string() + "\n");
    // Created after the configuration moved to the other folder, so its removal shows that the
    // default folder is swept even when new files go elsewhere.
    const auto again = StaleFile(DefaultFolder());
    MakeArray(8, kFileArray).reset();  // made in the chosen folder, sweeps the default one twice
    EXPECT_FALSE(std::filesystem::exists(again));
    EXPECT_TRUE(std::filesystem::exists(in_chosen));  // a TEMP_PATH folder is never swept
    EXPECT_TRUE(std::filesystem::exists(live->Storage().file));
    ExpectPositions(*live, 1000);
}

// A child process running the helper program; talks to it through pipes.
class Helper {
public:
    // Starts the helper with the element count as its argument and its standard input and output
    // joined to two pipes. The constructor returns once the helper has sent its first line, the
    // path of its file, so the tests can look at that file without waiting or polling.
    explicit Helper(uint64_t count) {
        int in[2], out[2];
        EXPECT_EQ(pipe(in), 0);
        EXPECT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The child drops the ends that the parent uses. If it kept the write end of its own
        // input, it could never see that input end.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string n = std::to_string(count);
        char* argv[] = {const_cast<char*>(QUORRIL_HOLD_FILE), n.data(), nullptr};
        EXPECT_EQ(posix_spawn(&pid_, QUORRIL_HOLD_FILE, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent gives up the child's ends. With out[1] still open here, ReadLine would block
        // forever after the child died, instead of seeing the end of the pipe.
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        file_ = ReadLine();
    }
    // Ends a helper that was neither finished nor killed, so a test that stops early leaves no
    // process behind.
    ~Helper() {
        if (pid_ > 0) Kill();
        close(to_);
        close(from_);
    }
    const std::filesystem::path& file() const { return file_; }
    // Lets the helper check its file; its answer and exit code.
    std::string Finish(int* status) {
        EXPECT_EQ(write(to_, "\n", 1), 1);
        std::string answer = ReadLine();
        waitpid(pid_, status, 0);
        // Marks the child as reaped; the destructor must not signal a process id that the system
        // may have given to another process.
        pid_ = -1;
        return answer;
    }
    void Kill() {
        // SIGKILL cannot be caught, so the helper gets no chance to remove its file.
        kill(pid_, SIGKILL);
        // Waits until the process is really gone, so that its hold on the file has ended before
        // the caller goes on.
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    // Reads byte by byte so that nothing after the newline is consumed. At the end of the pipe it
    // returns what has arrived, which is an empty string if the helper wrote nothing.
    std::string ReadLine() {
        std::string line;
        char c;
        while (read(from_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::filesystem::path file_;
};

TEST_F(TempDataFiles, TwoProgramsKeepEachOthersLiveFiles) {
    Helper first(200000);
    ASSERT_TRUE(std::filesystem::exists(first.file())) << first.file();
    EXPECT_EQ(first.file().parent_path(), DefaultFolder());

    // This program makes and drops arrays (each sweeps twice) while the helper runs ...
    auto mine = MakeArray(8, kFileArray);
    AppendPositions(*mine, 0, 1000);
    const auto stale = StaleFile(DefaultFolder());
    // Width 16 here, dropped at once: it is made for its sweeps, which must take the stale file
    // and leave the helper's.
    MakeArray(16, kFileArray).reset();
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(first.file()));

    // ... and a second helper sweeps while this program holds its file.
    Helper second(10);
    EXPECT_TRUE(std::filesystem::exists(mine->Storage().file));
    int status = -1;
    EXPECT_EQ(second.Finish(&status), "ok");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(first.Finish(&status), "ok");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(std::filesystem::exists(first.file()));  // removed by its own program
    ExpectPositions(*mine, 1000);

    // A program that dies leaves its file; the next sweep removes it.
    Helper crashed(10);
    const auto left = crashed.file();
    crashed.Kill();
    EXPECT_TRUE(std::filesystem::exists(left));
    MakeArray(8, kFileArray).reset();
    EXPECT_FALSE(std::filesystem::exists(left));
}

TEST_F(TempDataFiles, TheBudgetSendsAutomaticArraysToTheFileAndStopsMemoryArrays) {
    // Limits are set relative to what is already in use, so memory counted before this test does
    // not shrink the room given to the arrays.
    const uint64_t before = MemoryBudget::Used();
    const uint64_t budget = 256 << 10;
    MemoryBudget::SetLimit(before + budget);
    for (uint32_t kind : {kAutoVectorArray, kAutoDequeArray}) {
        for (uint32_t width : {8u, 24u}) {
            SCOPED_TRACE(::testing::Message() << "kind " << kind << " width " << width);
            auto a = MakeArray(width, kind);
            const uint32_t size = a->ElementSize();
            // Four times the budget: 131072 elements at a size of 8 bytes, 43690 at 24. Memory
            // alone cannot hold them.
            const uint64_t n = 4 * budget / size;
            std::vector<unsigned char> cell(size);
            for (uint64_t i = 0; i < n; ++i) {
                // The index goes into the first 8 bytes of the cell; wider elements keep zeros
                // behind it.
                std::memcpy(cell.data(), &i, 8);
                a->PushBack(cell.data());
            }
            // Taken by value, because the path is still needed after the array is gone.
            const ArrayStorage where = a->Storage();
            EXPECT_GT(where.memory_bytes, 0u);
            EXPECT_LE(where.memory_bytes, budget);
            // Whatever does not lie in memory must be in the file. With 1 MiB of elements and the
            // full 256 KiB in memory, that is at least 768 KiB.
            EXPECT_GE(where.file_bytes, n * size - where.memory_bytes);
            EXPECT_EQ(where.file.parent_path(), DefaultFolder());
            EXPECT_LE(MemoryBudget::Used(), before + budget);
            for (uint64_t i = 0; i < n; i += 1 + i / 5) {
                uint64_t v = 0;
                a->GetAt(i, cell.data());
                std::memcpy(&v, cell.data(), 8);
                ASSERT_EQ(v, i);
            }
            a.reset();
            EXPECT_FALSE(std::filesystem::exists(where.file));
            // Destroying the array must give back all it had counted, or the next round would
            // start with less room.
            EXPECT_EQ(MemoryBudget::Used(), before);
        }
    }
    // Arrays that must stay in memory fail at the budget and keep their elements.
    for (uint32_t kind : {kVectorArray, kDequeArray}) {
        auto a = MakeArray(8, kind);
        uint64_t n = 0;
        auto fill = [&] {
            for (;; ++n) AppendPositions(*a, n, n + 1);
        };
        EXPECT_THROW(fill(), std::bad_alloc);
        EXPECT_GT(n, 0u);
        ExpectPositions(*a, n);
        EXPECT_TRUE(a->Storage().file.empty());
        MemoryBudget::SetLimit(before + 4 * budget);
        AppendPositions(*a, n, n + 1000);
        ExpectPositions(*a, n + 1000);
        // Back to the small budget, so the next kind meets the same limit.
        MemoryBudget::SetLimit(before + budget);
    }
}

TEST_F(TempDataFiles, TheBudgetComesFromConfigIni) {
    struct Case {
        std::string config;
        uint64_t limit;  // 0: the default of half the memory
    } cases[] = {
        {"[MEMORY]\nDATA_MEMORY_MB=512\n", uint64_t{512} << 20},
        {"[memory]\ndata_memory_mb = 3\n", uint64_t{3} << 20},
        {"[MEMORY]\nDATA_MEMORY_MB=lots\n", 0},
        {"[MEMORY]\nDATA_MEMORY_MB=0\n", 0},
        {"", 0},
    };
    // Computed from the system's page count and page size, independently of the class under test.
    const uint64_t half =
        (static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE)) / 2;
    for (const Case& c : cases) {
        WriteConfig(c.config);
        // Makes the limit follow the config.ini just written instead of a value set earlier.
        MemoryBudget::ResetLimit();
        EXPECT_EQ(MemoryBudget::Limit(), c.limit ? c.limit : half) << c.config;
    }
}

}  // namespace
