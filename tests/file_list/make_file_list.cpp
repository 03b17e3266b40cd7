// make_file_list FOLDER OUTPUT MASK
// Writes the packed file list of every file below FOLDER to OUTPUT; MASK is eight
// hexadecimal digits, the four mask bytes in order.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/file_list/file_list_packer.h"

int main(int argc, char** argv) {
    if (argc != 4 || std::string(argv[3]).size() != 8) {
        std::fprintf(stderr, "usage: make_file_list FOLDER OUTPUT MASK(8 hex digits)\n");
        return 2;
    }
    const unsigned long value = std::strtoul(argv[3], nullptr, 16);
    const std::array<std::uint8_t, 4> mask{
        static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
        static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    const auto entries = test_list::entriesForFolder(argv[1]);
    test_list::writeFile(argv[2], test_list::pack(test_list::unpacked(entries), mask));
    std::printf("%zu files\n", entries.size());
    return 0;
}
