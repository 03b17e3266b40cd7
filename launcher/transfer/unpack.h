// The packed form of the file list: a raw DEFLATE stream whose first four bytes are
// XOR-masked with a constant shared with the server's packer.
#pragma once

#include <array>
#include <cstdint>
#include <string>

using FileListMask = std::array<std::uint8_t, 4>;

// Unpacks `source` into `target` (created afresh; a read-only target is made writable
// first). Decoding stops at the final block, at the end of the source, or at a block
// that cannot be decoded (an invalid block type, say); what was decoded until then
// stays in the target. False when the source cannot be opened or the target cannot be
// created.
bool unpackFile(const std::wstring& source, const std::wstring& target, const FileListMask& mask);
