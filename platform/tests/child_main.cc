// A child program for the process tests.  The first argument picks what it does:
//   exit N         exit with code N
//   signal N       end through signal N
//   echo           copy standard input to standard output
//   args A B ...   write each argument on a line of its own
//   flood N        write N bytes to standard output and N to standard error, then read all of
//                  standard input and write "read=<count>"
//   close-input    close standard input, write "closed" and exit
//   sleep          sleep until killed
//   sleep-tree     start a grandchild that sleeps with the same pipes, then sleep
//   touch PATH     create the file PATH
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n <= 0) std::exit(90);
        data += n;
        size -= static_cast<size_t>(n);
    }
}

size_t CopyInput(int to_fd) {
    char buffer[65536];
    size_t total = 0;
    for (;;) {
        ssize_t n = read(0, buffer, sizeof buffer);
        if (n == 0) return total;
        if (n < 0) std::exit(91);
        total += static_cast<size_t>(n);
        if (to_fd >= 0) WriteAll(to_fd, buffer, static_cast<size_t>(n));
    }
}

[[noreturn]] void SleepForever() {
    for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if (mode == "exit" && argc > 2) return std::atoi(argv[2]);
    if (mode == "signal" && argc > 2) {
        signal(std::atoi(argv[2]), SIG_DFL);
        raise(std::atoi(argv[2]));
        return 3;
    }
    if (mode == "echo") {
        CopyInput(1);
        return 0;
    }
    if (mode == "args") {
        for (int i = 2; i < argc; ++i) {
            WriteAll(1, argv[i], std::strlen(argv[i]));
            WriteAll(1, "\n", 1);
        }
        return 0;
    }
    if (mode == "flood" && argc > 2) {
        const size_t size = std::strtoull(argv[2], nullptr, 10);
        const std::string out(4096, 'o'), err(4096, 'e');
        for (size_t done = 0; done < size;) {
            size_t n = std::min(out.size(), size - done);
            WriteAll(1, out.data(), n);
            WriteAll(2, err.data(), n);
            done += n;
        }
        const std::string line = "read=" + std::to_string(CopyInput(-1));
        WriteAll(1, line.data(), line.size());
        return 0;
    }
    if (mode == "close-input") {
        close(0);
        WriteAll(1, "closed", 6);
        return 0;
    }
    if (mode == "sleep") SleepForever();
    if (mode == "sleep-tree") {
        if (fork() == 0) SleepForever();
        SleepForever();
    }
    if (mode == "touch" && argc > 2) {
        FILE* f = std::fopen(argv[2], "w");
        if (!f) return 4;
        std::fputs("ran", f);
        std::fclose(f);
        return 0;
    }
    return 2;
}
