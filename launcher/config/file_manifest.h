// The file manifest: the publisher's word on every file of the newest version, so that
// a file the launcher repairs can be checked before it takes an installed file's place.
//
// It is served beside the file list as "FileManifest.gz", and the signed release
// statement states it (a "list" line with its size and SHA-256), so one signature covers
// both. The served bytes are one gzip member (RFC 1952) holding a text of lines ending
// in "\n":
//
//   quarn file manifest 1
//   version 3                                     the version it describes
//   files 2                                       how many "file" lines follow
//   file 0644 1234 <sha256> data/a.txt            mode (octal), size, digest, path
//   file 0755 99 <sha256> Bin/x64/QuarnMain.exe
//
// The path runs to the line end, as the file list names the file (its bytes, "/" between
// folders); the paths stand in strictly ascending byte order, so none is there twice and
// a reader needs no memory per file. The mode holds permission bits only (at most
// 0777). Digests are SHA-256 in lower-case hex. Anything else is not a manifest.
//
// Both the launcher (reading) and the publisher (writing, and checking a tree) use this
// module; nothing here touches the network or the disk.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/config/release_statement.h"

namespace config {

namespace manifest {

inline constexpr char kManifestName[] = "FileManifest.gz";

// Far above what a game of a million files needs (about 140 bytes a file unpacked,
// 60 packed): a manifest above them is refused unread.
inline constexpr std::uint64_t kMaxPackedSize = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kMaxTextSize = std::uint64_t{1} << 30;
// A path of 259 bytes in the narrowest code page can take three times that in another.
inline constexpr std::size_t kMaxPathSize = 1024;

struct Entry {
    std::string path;
    release::StatedFile file;  // size and SHA-256
    unsigned mode = 0;         // permission bits
};

// The manifest's text for `entries`, sorted here by path. Empty when an entry cannot be
// written in a line of its own (an empty path, a line break or NUL in it, a path longer
// than kMaxPathSize, a mode above 0777, a digest that is not 64 lower-case hex digits)
// or a path stands twice.
std::string renderText(int version, std::vector<Entry> entries);

// The text as it is served: one gzip member with no name and no time, so the same text
// always packs to the same bytes. Empty when zlib fails.
std::string pack(std::string_view text);

// Reads a served manifest as its bytes arrive, in pieces of any size, handing each entry
// to `visit` as soon as its line is whole. Nothing it hands over may be trusted before the
// caller has compared packedSize() and packedSha256Hex() with the release statement.
class Reader {
public:
    using Visit = std::function<void(const Entry& entry)>;
    explicit Reader(Visit visit);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The next served bytes. False once they cannot be part of a manifest (problem()
    // says why); later calls then do nothing.
    bool feed(const void* data, std::size_t size);
    // After the last piece: whether the manifest ended whole (the gzip member closed, its
    // last line ended, as many files as it announced).
    bool finish();

    const std::string& problem() const { return problem_; }
    std::uint64_t packedSize() const { return packedSize_; }
    std::string packedSha256Hex();
    int version() const { return version_; }
    std::uint64_t files() const { return seen_; }

private:
    struct State;
    bool fail(std::string problem);
    bool takeText(const char* data, std::size_t size);
    bool takeLine(std::string_view line);

    std::unique_ptr<State> state_;
    Visit visit_;
    std::string problem_;
    std::string partial_;   // a line not yet whole
    std::string previous_;  // the last path, for the order rule
    std::uint64_t packedSize_ = 0;
    std::uint64_t textSize_ = 0;
    std::uint64_t announced_ = 0;
    std::uint64_t seen_ = 0;
    int version_ = 0;
    int lines_ = 0;  // of the three header lines, how many were read
    bool ended_ = false;
    bool failed_ = false;
};

}  // namespace manifest

}  // namespace config
