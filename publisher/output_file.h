// Files that appear whole or not at all.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace publisher {

// Writes to a hidden temporary name beside the target and renames it into place on
// commit(); until then, and whenever commit() is not reached, the target is untouched and
// the temporary file is removed. The target "-" is standard output, written as it comes.
// Not copyable.
class OutputFile {
public:
    explicit OutputFile(std::filesystem::path target);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False with a reason when the temporary file could not be created, or when the
    // target exists and is no regular file (a folder, a device such as /dev/null, a pipe).
    [[nodiscard]] bool open(std::string& error);
    // The temporary path, for libraries that write by name.
    const std::filesystem::path& temporaryPath() const { return temporary_; }
    std::FILE* stream() const { return stream_; }
    [[nodiscard]] bool write(std::string_view bytes, std::string& error);
    // Flushes, closes and renames over the target. False with a reason.
    [[nodiscard]] bool commit(std::string& error);
    bool toStandardOutput() const;

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::FILE* stream_ = nullptr;
    bool committed_ = false;
};

// Whole-file helper: `content` ends up at `target`, or nothing changes. False with a
// reason.
[[nodiscard]] bool writeFileAtomically(const std::filesystem::path& target,
                                       std::string_view content, std::string& error,
                                       bool privateFile = false);

}  // namespace publisher
