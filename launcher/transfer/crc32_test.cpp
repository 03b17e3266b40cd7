/*
 * Compares the library-backed CRC register with a plain table loop, over whole buffers of many
 * lengths and over one buffer fed in pieces.
 */
#include "launcher/transfer/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "launcher/logic/crc32_table.h"

namespace transfer {

namespace {

// The register as the file list defines it: one table lookup per byte.
std::uint32_t tableRegister(const std::string& bytes) {
    // Built at compile time and shared by all calls.
    static constexpr logic::Crc32Table table = logic::buildCrc32Table();
    std::uint32_t reg = 0xFFFFFFFFu;
    for (const char c : bytes)
        reg = (reg >> 8) ^ table[(static_cast<std::uint8_t>(c) ^ reg) & 0xFF];
    return reg;
}

// A fixed seed gives the same bytes on each run, so a failing length can be repeated.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

TEST(Crc32, RegisterEqualsTheByteWiseTableLoop) {
    EXPECT_EQ(file_crc::update(file_crc::kStart, "", 0), 0xFFFFFFFFu);  // an empty file
    // 0xCBF43926 is the common CRC-32 of these nine digits; the register is its complement because
    // the final inversion is left out.
    EXPECT_EQ(file_crc::update(file_crc::kStart, "123456789", 9), ~0xCBF43926u);
    // Lengths around the kernel's block and alignment sizes.
    for (const std::size_t size : {1u, 3u, 15u, 16u, 17u, 63u, 64u, 65u, 255u, 4096u, 100003u}) {
        const std::string bytes = randomBytes(size, static_cast<unsigned>(size));
        EXPECT_EQ(file_crc::update(file_crc::kStart, bytes.data(), bytes.size()),
                  tableRegister(bytes))
            << size;
    }
}

TEST(Crc32, PiecesGiveTheRegisterOfTheWhole) {
    const std::string bytes = randomBytes(70001, 7);
    const std::uint32_t whole = tableRegister(bytes);
    for (const std::size_t piece : {1u, 7u, 4096u, 65536u}) {
        std::uint32_t reg = file_crc::kStart;
        // The last piece is usually shorter: 70001 bytes in pieces of 65536 leave 4465, and min()
        // keeps the read inside the buffer.
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            reg = file_crc::update(reg, bytes.data() + at, std::min(piece, bytes.size() - at));
        EXPECT_EQ(reg, whole) << piece;
    }
}

}  // namespace

}  // namespace transfer
