#include "publisher/output_file.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace publisher {

namespace {

std::string uniqueSuffix() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return std::to_string(random() % 1000000000);
}

}  // namespace

OutputFile::OutputFile(fs::path target) : target_(std::move(target)) {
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

bool OutputFile::fail(const std::string& what) {
    error_ = what + ": " + std::strerror(errno);
    return false;
}

bool OutputFile::toStandardOutput() const {
    return target_ == "-";
}

bool OutputFile::open() {
    if (toStandardOutput()) {
        stream_ = stdout;
        return true;
    }
    // "x": never write through a name someone else created meanwhile.
    stream_ = std::fopen(temporary_.c_str(), "wbx");
    if (!stream_) return fail("cannot create " + temporary_.string());
    return true;
}

bool OutputFile::write(std::string_view bytes) {
    if (!stream_) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size())
        return fail("cannot write " + target_.string());
    return true;
}

bool OutputFile::commit() {
    if (toStandardOutput()) {
        if (std::fflush(stdout) != 0) return fail("cannot write to standard output");
        committed_ = true;
        return true;
    }
    if (stream_) {
        const bool flushed = std::fflush(stream_) == 0;
        const bool closed = std::fclose(stream_) == 0;
        stream_ = nullptr;
        if (!flushed || !closed) return fail("cannot write " + target_.string());
    }
    std::error_code ec;
    fs::rename(temporary_, target_, ec);
    if (ec) {
        error_ =
            "cannot move " + temporary_.string() + " to " + target_.string() + ": " + ec.message();
        return false;
    }
    committed_ = true;
    return true;
}

std::string writeFileAtomically(const fs::path& target, std::string_view content,
                                bool privateFile) {
    OutputFile file(target);
    if (!file.open()) return file.error();
    if (privateFile && target != "-") {
        std::error_code ec;
        fs::permissions(file.temporaryPath(), fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace, ec);
        if (ec) return "cannot restrict " + target.string() + ": " + ec.message();
    }
    if (!file.write(content) || !file.commit()) return file.error();
    return {};
}

}  // namespace publisher
