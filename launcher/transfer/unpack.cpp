#include "launcher/transfer/unpack.h"

#include <zlib.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "launcher/common/strings.h"
#include "platform/files.h"
#include "platform/read_file.h"

namespace {

constexpr std::size_t kWindow = std::size_t{32} * 1024;  // output is written in pieces of this size
constexpr std::size_t kInputPiece = std::size_t{64} * 1024;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OutputFile = std::unique_ptr<std::FILE, FileCloser>;

OutputFile createTarget(const std::wstring& target) {
    const std::string narrow = common::toNarrow(target);
    if (narrow.empty()) return nullptr;
    platform::clearReadOnly(target);
    return OutputFile(std::fopen(narrow.c_str(), "wb"));
}

// Inflates everything the source holds into `out`, one window at a time.
class Inflater {
public:
    Inflater(platform::ReadFile& source, std::FILE* out, const FileListMask& mask)
        : source_(source), out_(out), mask_(mask) {}

    void run() {
        z_stream stream{};
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return;
        std::vector<std::uint8_t> window(kWindow);
        bool more = true;
        while (more) {
            stream.next_out = window.data();
            stream.avail_out = static_cast<uInt>(window.size());
            more = fill(stream);
            std::fwrite(window.data(), 1, window.size() - stream.avail_out, out_);
        }
        inflateEnd(&stream);
    }

private:
    // Decodes until the window is full (true: go on) or decoding ends (false).
    bool fill(z_stream& stream) {
        while (stream.avail_out > 0) {
            if (stream.avail_in == 0 && !readPiece(stream)) return false;  // input ended
            const int result = inflate(&stream, Z_NO_FLUSH);
            // The final block, or data that cannot be decoded (block type 3, say).
            if (result != Z_OK) return false;
        }
        return true;
    }

    bool readPiece(z_stream& stream) {
        const std::int64_t got = source_.read(input_.data(), input_.size());
        if (got <= 0) return false;
        for (std::size_t i = 0; consumed_ + i < mask_.size() && i < std::size_t(got); ++i)
            input_[i] ^= mask_[consumed_ + i];
        consumed_ += static_cast<std::size_t>(got);
        stream.next_in = input_.data();
        stream.avail_in = static_cast<uInt>(got);
        return true;
    }

    platform::ReadFile& source_;
    std::FILE* out_;
    const FileListMask& mask_;
    std::vector<std::uint8_t> input_ = std::vector<std::uint8_t>(kInputPiece);
    std::size_t consumed_ = 0;
};

}  // namespace

bool unpackFile(const std::wstring& source, const std::wstring& target, const FileListMask& mask) {
    platform::OpenOutcome outcome{};
    platform::ReadFile input = platform::ReadFile::open(source, outcome);
    if (!input.isOpen()) return false;
    const OutputFile out = createTarget(target);
    if (!out) return false;
    Inflater(input, out.get(), mask).run();
    return true;
}
