#include "launcher/transfer/unpack.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include "launcher/common/strings.h"
#include "platform/files.h"
#include "platform/read_file.h"

namespace transfer {

namespace {

constexpr std::size_t kWindow = std::size_t{32} * 1024;  // output is written in pieces of this size
constexpr std::size_t kInputPiece = std::size_t{64} * 1024;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OutputFile = std::unique_ptr<std::FILE, FileCloser>;

bool isDiskFull(int error) {
    return std::errc(error) == std::errc::no_space_on_device;
}

// The target, written piece by piece. After the first failed write it writes nothing
// more and keeps the reason.
class Target {
public:
    [[nodiscard]] bool create(const std::wstring& path, UnpackResult& result) {
        const std::string narrow = common::toNarrow(path);
        if (narrow.empty()) return result.reason = "the path is not valid text", false;
        (void)platform::clearReadOnly(path);  // a target that stays read-only fails the opening
        errno = 0;
        file_.reset(platform::createOwnFile(path));
        if (!file_) fail(errno, result);
        return file_ != nullptr;
    }
    void write(std::span<const std::uint8_t> bytes, UnpackResult& result) {
        if (failed_ || bytes.empty()) return;
        errno = 0;
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size())
            fail(errno, result);
    }
    // Flushes and closes; false when a write failed now or before.
    [[nodiscard]] bool finish(UnpackResult& result) {
        if (!failed_) {
            errno = 0;
            if (std::fflush(file_.get()) != 0) fail(errno, result);
        }
        std::FILE* file = file_.release();
        errno = 0;
        if (std::fclose(file) != 0 && !failed_) fail(errno, result);
        return !failed_;
    }

private:
    void fail(int error, UnpackResult& result) {
        failed_ = true;
        result.diskFull = isDiskFull(error);
        result.reason = error != 0 ? std::strerror(error) : "the write was cut short";
    }

    OutputFile file_;
    bool failed_ = false;
};

enum class Decoded { more, end, junk, cutShort };

// Decodes the masked source a window at a time.
class Inflater {
public:
    Inflater(platform::ReadFile& source, const FileListMask& mask) : source_(source), mask_(mask) {
        ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;
    }
    ~Inflater() {
        if (ready_) inflateEnd(&stream_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Fills `window` as far as the stream allows; `filled` tells how far.
    Decoded next(std::span<std::uint8_t> window, std::size_t& filled) {
        stream_.next_out = window.data();
        stream_.avail_out = static_cast<uInt>(window.size());
        const Decoded state = fill();
        filled = window.size() - stream_.avail_out;
        return state;
    }

private:
    Decoded fill() {
        if (!ready_) return Decoded::junk;
        while (stream_.avail_out > 0) {
            if (stream_.avail_in == 0 && !inputEnded_) inputEnded_ = !readPiece();
            // Called even without new input: the last bytes may still hold a window or
            // more of output (a long run packs into a few bits).
            const int result = inflate(&stream_, Z_NO_FLUSH);
            // Decoding ends with the final block; bytes after it are never looked at.
            if (result == Z_STREAM_END) return Decoded::end;
            if (result == Z_BUF_ERROR && stream_.avail_in == 0) {
                if (inputEnded_) return Decoded::cutShort;
                continue;
            }
            if (result != Z_OK)
                return Decoded::junk;  // block type 3, a bad code, a distance too far
        }
        return Decoded::more;
    }

    [[nodiscard]] bool readPiece() {
        const std::int64_t got = source_.read(input_.data(), input_.size());
        if (got <= 0) return false;
        for (std::size_t i = 0; consumed_ + i < mask_.size() && i < std::size_t(got); ++i)
            input_[i] ^= mask_[consumed_ + i];
        consumed_ += static_cast<std::size_t>(got);
        stream_.next_in = input_.data();
        stream_.avail_in = static_cast<uInt>(got);
        return true;
    }

    platform::ReadFile& source_;
    const FileListMask& mask_;
    z_stream stream_{};
    bool ready_ = false;
    bool inputEnded_ = false;
    std::vector<std::uint8_t> input_ = std::vector<std::uint8_t>(kInputPiece);
    std::size_t consumed_ = 0;
};

UnpackStatus decodedStatus(Decoded state) {
    return state == Decoded::cutShort ? UnpackStatus::cutShort : UnpackStatus::notDeflate;
}

}  // namespace

UnpackResult unpackFile(const std::wstring& source, const std::wstring& target,
                        const FileListMask& mask, const std::function<bool()>& running,
                        std::uint64_t limit) {
    UnpackResult result;
    platform::OpenOutcome outcome{};
    platform::ReadFile input = platform::ReadFile::open(source, outcome);
    if (!input.isOpen()) return result;
    Target out;
    if (!out.create(target, result)) return result.status = UnpackStatus::noTarget, result;

    Inflater inflater(input, mask);
    std::vector<std::uint8_t> window(kWindow);
    result.status = UnpackStatus::complete;
    for (;;) {
        if (running && !running()) {
            result.status = UnpackStatus::stopped;
            break;
        }
        std::size_t filled = 0;
        const Decoded state = inflater.next(window, filled);
        result.unpackedBytes += filled;
        if (result.unpackedBytes > limit) {
            result.status = UnpackStatus::tooLarge;
            break;
        }
        out.write(std::span(window.data(), filled), result);
        if (state == Decoded::end) break;
        if (state != Decoded::more) {
            result.status = decodedStatus(state);
            break;
        }
    }
    const bool written = out.finish(result);
    if (result.status == UnpackStatus::complete && !written)
        result.status = UnpackStatus::writeFailed;
    return result;
}

}  // namespace transfer
