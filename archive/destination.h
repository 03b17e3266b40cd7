// The directory an archive is extracted into, and the files written there.
//
// Every path handed in is relative to the destination and has already been judged by
// pathInsideDestination, so it holds no "..", no leading '/' and no empty component.
// The archive itself can never plant a link (link entries are refused before they
// get here); links the installation's owner made are followed like any directory.
//
// Calls that fail leave the system's reason for the calling thread (system_failure.h).
// The system's side of each class is in destination_posix.cpp or destination_win.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace unpack {

class Destination;

// A file being written under a temporary name beside its target. commit() puts it in
// place so that the target's name holds the old content or the new at every instant, a
// kill in between included (Destination::flushWritten brings it onto the disk); a file
// that is never committed is removed, so the target keeps its old content. Whatever stood at the
// target, a folder too, is replaced: the archive says the path is now a file. The temporary name is
// derived from the target, so whatever a killed process left there is taken over when the same
// entry is extracted again.
class PendingFile {
public:
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    PendingFile(const PendingFile&) = delete;
    ~PendingFile();

    [[nodiscard]] bool write(std::int64_t offset, const void* data, std::size_t size);
    // Sets the modification time (seconds since the epoch) the file gets on commit.
    void setModificationTime(std::int64_t seconds, long nanoseconds);
    [[nodiscard]] bool commit();

private:
    friend class Destination;
    static constexpr std::intptr_t kClosed = -1;

    PendingFile(const Destination& destination, std::string temporary, std::string target,
                std::intptr_t handle, bool readOnly)
        : destination_(&destination),
          temporary_(std::move(temporary)),
          target_(std::move(target)),
          handle_(handle),
          readOnly_(readOnly) {}
    void discard();

    const Destination* destination_;
    std::string temporary_;
    std::string target_;
    std::intptr_t handle_;  // the open temporary file: a descriptor or a Windows handle
    bool readOnly_;         // Windows: it is marked read-only as it takes its place
    std::optional<std::pair<std::int64_t, long>> modified_;
};

// Safe to use from several threads at once, each placing its own files.
class Destination {
public:
    // Opens an existing directory (a path in the host's narrow encoding); nothing when
    // it is missing or not a directory.
    [[nodiscard]] static std::optional<Destination> open(const char* path);

    Destination(Destination&& other) noexcept;
    Destination& operator=(Destination&&) = delete;
    Destination(const Destination&) = delete;
    ~Destination();

    // The path it was opened with.
    const std::string& path() const { return path_; }

    // A path inside it as the log shows it to the player: the destination as given,
    // joined to the entry's path the way this system writes paths.
    std::string shownPath(const std::string& path) const;

    // Bytes an unprivileged writer may still put there; nothing when it cannot be asked.
    std::optional<std::uint64_t> freeSpace() const;

    // What stands at path: nothing when nothing does; the size of a regular file; 0 for
    // anything else (a folder, a link).
    std::optional<std::int64_t> standingSize(const std::string& path) const;

    // What the destination can still take, for an unprivileged writer; nothing when it
    // cannot be asked.
    struct Room {
        std::uint64_t bytes = 0;
        std::uint64_t blockSize = 1;         // the unit files take room in
        std::optional<std::uint64_t> files;  // names it can still make, when it counts them
    };
    std::optional<Room> room() const;

    // Whether a folder stands at path (a link to one counts).
    bool isDirectory(const std::string& path) const;

    // Whether `failure`, the reason a file at path could not be placed, is another
    // program still holding it when the wait of platform/held_file.h ended (Windows
    // only: elsewhere nothing holds a file against a rename).
    bool heldByAnother(const std::string& path, int failure) const;

    // Puts back what a killed extraction left moved aside from path (replacedNameFor)
    // when nothing stands at path; removes it when something does; and removes what it
    // left at the temporary name (half a new file, or an old file or folder swapped
    // out). Only an extraction of the same step (repeated since it was not recorded)
    // knows the path, so it does this for every path of the step before anything else,
    // and the room it frees counts.
    void restoreMovedAside(const std::string& path) const;

    // Brings onto the disk every file this extraction placed and the entries of every
    // folder it changed (a file placed, a folder made or swapped in), so that a version
    // recorded after the extraction never names files a power cut could still take back,
    // and nothing of other programs on the same file system is waited for. The files are
    // flushed on up to `threads` threads at once, so the disk merges their flushes. False
    // when the system says it could not, with the system's reason left and `failed` set
    // to the path (as shownPath gives it) that could not be flushed: a file may then be
    // lost or damaged by a power cut, so the step is not done. On Windows each file was
    // flushed before its move, and a move written through is on the disk when it
    // returns: nothing is left to do.
    [[nodiscard]] bool flushWritten(std::size_t threads, std::string& failed);

    // Creates the directory and every missing parent; an empty path is the destination.
    // A file standing where one of them belongs is replaced by the folder, in a way that
    // leaves the name holding the file or the folder across a kill (or, where the system
    // cannot swap the two, something restoreMovedAside puts back).
    [[nodiscard]] bool makeDirectories(const std::string& path);

    // Starts a regular file at path (its parent must exist). On POSIX it gets the
    // permission bits of `storedMode` less the process umask when the archive stored a
    // mode; else those of the regular file it replaces, unchanged, so an archive made
    // on Windows does not take away an executable bit; else 0644 less the umask. Never
    // any set-id or sticky bit. On Windows the one permission a file has is its
    // read-only attribute: set when the stored mode lacks the owner's write bit, kept
    // from the file it replaces when no mode is stored, else clear.
    [[nodiscard]] std::optional<PendingFile> createFile(const std::string& path,
                                                        std::optional<std::uint32_t> storedMode);

private:
    friend class PendingFile;
    enum class Made { made, existed, failed };

    Destination(std::intptr_t handle, std::string path, std::wstring systemPath)
        : handle_(handle), path_(std::move(path)), systemPath_(std::move(systemPath)) {}
    Made makeDirectory(const std::string& path);
    bool replaceByDirectory(const std::string& path);
    std::mutex swapMutex_;  // one file at a time is turned into a folder
    bool isKnownDirectory(const std::string& path);
    // Notes that the entries of the folder holding path changed.
    void noteChanged(const std::string& path) const;
    // Notes a file placed at path, to be flushed at the end.
    void noteWritten(const std::string& path) const;

    std::intptr_t handle_;  // POSIX: the directory's descriptor
    std::string path_;
    std::wstring systemPath_;  // Windows: its full path in the form the wide calls take
    // Directories known to exist during this extraction, to spare repeated mkdir calls.
    // Files are placed from several threads at once.
    std::mutex knownMutex_;
    std::unordered_set<std::string> knownDirectories_;
    // Folders whose entries this extraction changed ("" is the destination itself),
    // flushed once at the end: placed from several threads at once.
    mutable std::mutex changedMutex_;
    mutable std::set<std::string> changedFolders_;
    mutable std::vector<std::string> writtenFiles_;
};

// The temporary name used while path is being written (same directory as path). Two
// paths that name one file on this system get one temporary name.
std::string temporaryNameFor(const std::string& path);

// The name what stands at path is moved to while its successor takes its place, where
// the system cannot swap the two in one step (same directory as path); removed right
// after.
std::string replacedNameFor(const std::string& path);

}  // namespace unpack
