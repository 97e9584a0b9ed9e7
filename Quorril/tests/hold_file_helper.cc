// A second program for the temporary-file tests: makes a file-backed array of `count` values,
// prints its file's path, waits for a line on its input and then checks that the file is still
// there and every value reads back.  Exit code 0 when all is well.
//   quorril_hold_file <count>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "Quorril/OVArray.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const uint64_t count = std::strtoull(argv[1], nullptr, 10);
    Orvane3::CArrayFactory factory;
    std::unique_ptr<Orvane3::IOVArray> array(factory.Create(8, Orvane3::kFileArray, nullptr, 0, 0));
    for (uint64_t i = 0; i < count; ++i) {
        const int64_t v = static_cast<int64_t>(i * 7);
        array->PushBack(&v);
    }
    const std::filesystem::path file = array->Storage().file;
    std::cout << file.string() << std::endl;
    std::string line;
    std::getline(std::cin, line);
    bool ok = std::filesystem::exists(file) && array->Size() == count;
    for (uint64_t i = 0; ok && i < count; ++i) {
        int64_t v = 0;
        array->GetAt(i, &v);
        ok = v == static_cast<int64_t>(i * 7);
    }
    std::cout << (ok ? "ok" : "lost") << std::endl;
    return ok ? 0 : 1;
}
