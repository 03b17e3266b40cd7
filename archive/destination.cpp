#include "archive/destination.h"

#include <cstdio>

#include "archive/path_key.h"

namespace unpack {

namespace {

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// A name in the directory of `path`, derived from the file it stands for, with `suffix`.
std::string derivedName(const std::string& path, const char* suffix) {
    const auto slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    char name[40];
    std::snprintf(name, sizeof name, ".azx-%016llx%s",
                  static_cast<unsigned long long>(fnv1a(samePathKey(path))), suffix);
    return directory + name;
}

}  // namespace

std::string temporaryNameFor(const std::string& path) {
    return derivedName(path, ".part");
}

std::string replacedNameFor(const std::string& path) {
    return derivedName(path, ".old");
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : destination_(other.destination_),
      temporary_(std::move(other.temporary_)),
      target_(std::move(other.target_)),
      handle_(other.handle_),
      readOnly_(other.readOnly_),
      modified_(std::move(other.modified_)) {
    other.handle_ = kClosed;
}

PendingFile::~PendingFile() {
    discard();
}

void PendingFile::setModificationTime(std::int64_t seconds, long nanoseconds) {
    modified_.emplace(seconds, nanoseconds);
}

Destination::Destination(Destination&& other) noexcept
    : handle_(other.handle_),
      path_(std::move(other.path_)),
      systemPath_(std::move(other.systemPath_)),
      knownDirectories_(std::move(other.knownDirectories_)),
      changedFolders_(std::move(other.changedFolders_)),
      writtenFiles_(std::move(other.writtenFiles_)) {
    other.handle_ = PendingFile::kClosed;
}

bool Destination::makeDirectories(const std::string& path) {
    std::size_t end = 0;
    while (end < path.size()) {
        end = path.find('/', end + 1);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string prefix = path.substr(0, end);
        if (isKnownDirectory(prefix)) {
            continue;
        }
        if (makeDirectory(prefix) == Made::failed) {
            return false;
        }
        std::lock_guard lock(knownMutex_);
        knownDirectories_.insert(prefix);
    }
    return true;
}

void Destination::noteChanged(const std::string& path) const {
    const auto slash = path.rfind('/');
    std::lock_guard lock(changedMutex_);
    changedFolders_.insert(slash == std::string::npos ? std::string() : path.substr(0, slash));
}

void Destination::noteWritten(const std::string& path) const {
    std::lock_guard lock(changedMutex_);
    writtenFiles_.push_back(path);
}

bool Destination::isKnownDirectory(const std::string& path) {
    std::lock_guard lock(knownMutex_);
    return knownDirectories_.count(path) != 0;
}

}  // namespace unpack
