// The list of dropped files: for each step, the files the version before it had and it
// has not, which a launcher removes from an installation once the step is recorded.
//
// Steps only add and replace files, so without this list a file a version drops stays on
// every installation that had it. The publisher serves it beside the file list as
// "FileDrops.txt", and the signed release statement states it (a "list" line with its
// size and SHA-256; a launcher ignores list lines it does not know, so older launchers
// keep the files as before). A text of lines ending in "\n":
//
//   quarn file drops 1
//   drop 4 data/old.pak                 after step 4, remove data/old.pak
//   drop 4 maps/gone/readme.txt
//   drop 7 Bin/old.dll
//
// The path runs to the line end, as the file list names the file ("/" between folders).
// Lines stand in strictly ascending order of version, then path (bytes compared unsigned),
// so none is there twice. A step that stands in for several versions (one that takes an
// installation from any version below it to its own) lists every file that any version
// below had and it has not. Anything else is not a list of drops.
//
// The launcher (reading) and the publisher (writing, and checking a tree) both use this
// module; nothing here touches the network or the disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace config::drops {

inline constexpr char kDropsName[] = "FileDrops.txt";
// A list above it is refused unread: 200,000 dropped files of 100 bytes take 21 MB.
inline constexpr std::uint64_t kMaxSize = std::uint64_t{64} << 20;
inline constexpr std::size_t kMaxPathSize = 1024;

struct Drop {
    int version = 0;
    std::string path;
    friend bool operator==(const Drop&, const Drop&) = default;
};

// Whether `path` may stand in a list: relative, "/" between non-empty parts none of which
// is "." or "..", no "\", ":", line break or NUL, at most kMaxPathSize bytes. A path
// that fails it could name something outside the installation.
bool usablePath(std::string_view path);

// The text for `drops`, sorted here; empty when a drop cannot be written (a version below
// 1, a path usablePath refuses) or stands twice.
std::string renderText(std::vector<Drop> drops);

// The drops of `text`; nothing, with the reason in `problem`, when it is not a list.
std::optional<std::vector<Drop>> parse(std::string_view text, std::string& problem);

}  // namespace config::drops
