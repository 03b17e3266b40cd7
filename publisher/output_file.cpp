#include "publisher/output_file.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace publisher {

namespace {

// The reason a C library call just failed, after what was being done.
bool fail(std::string& error, const std::string& what) {
    error = what + ": " + std::strerror(errno);
    return false;
}

std::string uniqueSuffix() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return std::to_string(random() % 1000000000);
}

}  // namespace

OutputFile::OutputFile(fs::path target) : target_(std::move(target)) {
    // A rename replaces the target in one step only within one file system, hence the same folder:
    // out/a.zip is built as out/.a.zip.partial- plus up to nine digits.
    temporary_ =
        target_.parent_path() / ("." + target_.filename().string() + ".partial-" + uniqueSuffix());
}

OutputFile::~OutputFile() {
    if (toStandardOutput()) return;
    if (stream_) std::fclose(stream_);
    if (!committed_) {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
    }
}

bool OutputFile::toStandardOutput() const {
    return target_ == "-";
}

bool OutputFile::open(std::string& error) {
    if (toStandardOutput()) {
        stream_ = stdout;
        return true;
    }
    // The rename at the end would put a regular file in the place of a device, pipe or
    // socket (run as root, "--out /dev/null" replaced the system's /dev/null), and a
    // folder there would only fail after all the work.
    std::error_code ec;
    const fs::file_status status = fs::status(target_, ec);
    if (fs::exists(status) && !fs::is_regular_file(status))
        return error = target_.string() +
                       " exists and is not a regular file: it is not replaced (give a file "
                       "name, or - for standard output)",
               false;
    // "x": never write through a name someone else created meanwhile.
    stream_ = std::fopen(temporary_.c_str(), "wbx");
    if (!stream_) return fail(error, "cannot create " + temporary_.string());
    return true;
}

bool OutputFile::write(std::string_view bytes, std::string& error) {
    if (!stream_) return error = "cannot write " + target_.string() + ": it is not open", false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size())
        return fail(error, "cannot write " + target_.string());
    return true;
}

bool OutputFile::commit(std::string& error) {
    if (toStandardOutput()) {
        if (std::fflush(stdout) != 0) return fail(error, "cannot write to standard output");
        committed_ = true;
        return true;
    }
    if (stream_) {
        const bool flushed = std::fflush(stream_) == 0;
        const bool closed = std::fclose(stream_) == 0;
        // Cleared so that the destructor does not close the stream a second time when a later step
        // fails.
        stream_ = nullptr;
        if (!flushed || !closed) return fail(error, "cannot write " + target_.string());
    }
    std::error_code ec;
    fs::rename(temporary_, target_, ec);
    if (ec) {
        error =
            "cannot move " + temporary_.string() + " to " + target_.string() + ": " + ec.message();
        return false;
    }
    committed_ = true;
    return true;
}

bool writeFileAtomically(const fs::path& target, std::string_view content, std::string& error,
                         bool privateFile) {
    OutputFile file(target);
    if (!file.open(error)) return false;
    // The mode is narrowed while the file is still empty, and the rename keeps it, so the content
    // is not written under wider permissions first.
    if (privateFile && target != "-") {
        std::error_code ec;
        fs::permissions(file.temporaryPath(), fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace, ec);
        if (ec) return error = "cannot restrict " + target.string() + ": " + ec.message(), false;
    }
    return file.write(content, error) && file.commit(error);
}

}  // namespace publisher
