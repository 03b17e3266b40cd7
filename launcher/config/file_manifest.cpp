#include "launcher/config/file_manifest.h"

#include <cryptopp/sha.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace config {

namespace manifest {

namespace {

constexpr std::string_view kHeader = "quarn file manifest 1";
constexpr std::size_t kMaxLine = kMaxPathSize + 128;
constexpr std::size_t kInflateChunk = std::size_t{256} << 10;

bool isLowerHex(std::string_view text) {
    if (text.size() != 64) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

template <typename T>
bool number(std::string_view text, T& value, int base = 10) {
    if (text.empty() || text.size() > 19) return false;
    for (const char c : text)
        if (c < '0' || c > (base == 8 ? '7' : '9')) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

std::string_view word(std::string_view& rest) {
    const auto blank = rest.find(' ');
    const std::string_view taken = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    return taken;
}

bool writablePath(std::string_view path) {
    return !path.empty() && path.size() <= kMaxPathSize &&
           path.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos;
}

std::string modeText(unsigned mode) {
    char text[8];
    const auto end = std::to_chars(text, text + sizeof text, mode, 8).ptr;
    std::string digits(text, end);
    return std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
}

}  // namespace

std::string renderText(int version, std::vector<Entry> entries) {
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.path < b.path; });
    std::string text = std::string(kHeader) + "\n";
    text +=
        "version " + std::to_string(version) + "\nfiles " + std::to_string(entries.size()) + "\n";
    const std::string* previous = nullptr;
    for (const Entry& entry : entries) {
        if (!writablePath(entry.path) || entry.mode > 0777 || !isLowerHex(entry.file.sha256) ||
            (previous && *previous == entry.path))
            return {};
        text += "file " + modeText(entry.mode) + " " + std::to_string(entry.file.size) + " " +
                entry.file.sha256 + " " + entry.path + "\n";
        previous = &entry.path;
    }
    return text;
}

std::string pack(std::string_view text) {
    z_stream stream{};
    // 15 window bits + 16: a gzip member; zlib writes no name and a zero time.
    if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    gz_header header{};
    header.os = 255;  // unknown: the same bytes whichever system packs them
    deflateSetHeader(&stream, &header);
    std::string packed(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    const int result = deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END ? packed : std::string();
}

struct Reader::State {
    z_stream stream{};
    bool open = false;
    CryptoPP::SHA256 sha256;
    std::vector<char> out = std::vector<char>(kInflateChunk);
    ~State() {
        if (open) inflateEnd(&stream);
    }
};

Reader::Reader(Visit visit) : state_(std::make_unique<State>()), visit_(std::move(visit)) {
    state_->open = inflateInit2(&state_->stream, 15 + 16) == Z_OK;  // gzip only
    if (!state_->open) fail("zlib cannot be started");
}

Reader::~Reader() = default;

bool Reader::fail(std::string problem) {
    if (!failed_) problem_ = std::move(problem);
    failed_ = true;
    return false;
}

bool Reader::feed(const void* data, std::size_t size) {
    if (failed_) return false;
    packedSize_ += size;
    if (packedSize_ > kMaxPackedSize)
        return fail("larger than the " + std::to_string(kMaxPackedSize) + " bytes allowed");
    state_->sha256.Update(static_cast<const CryptoPP::byte*>(data), size);
    z_stream& stream = state_->stream;
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    stream.avail_in = static_cast<uInt>(size);
    while (stream.avail_in > 0) {
        // Bytes after the one gzip member would be a second text nobody signed as one.
        if (ended_) return fail("bytes follow the end of its gzip member");
        stream.next_out = reinterpret_cast<Bytef*>(state_->out.data());
        stream.avail_out = static_cast<uInt>(state_->out.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            return fail(std::string("not a gzip stream (") + (stream.msg ? stream.msg : "zlib") +
                        ")");
        const std::size_t produced = state_->out.size() - stream.avail_out;
        if (!takeText(state_->out.data(), produced)) return false;
        if (result == Z_STREAM_END) ended_ = true;
        if (result == Z_BUF_ERROR && produced == 0) break;  // needs more input
    }
    return true;
}

bool Reader::takeText(const char* data, std::size_t size) {
    textSize_ += size;
    if (textSize_ > kMaxTextSize)
        return fail("it unpacks to more than " + std::to_string(kMaxTextSize) + " bytes");
    std::string_view rest(data, size);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        if (end == std::string_view::npos) {
            if (partial_.size() + rest.size() > kMaxLine) return fail("a line is too long");
            partial_.append(rest);
            return true;
        }
        bool taken = false;
        if (partial_.empty()) {
            taken = takeLine(rest.substr(0, end));
        } else {
            partial_.append(rest.substr(0, end));
            if (partial_.size() > kMaxLine) return fail("a line is too long");
            taken = takeLine(partial_);
            partial_.clear();
        }
        if (!taken) return false;
        rest.remove_prefix(end + 1);
    }
    return true;
}

bool Reader::takeLine(std::string_view line) {
    const auto unknown = [&] {
        return fail("a line of an unknown form : " + std::string(line.substr(0, 80)));
    };
    if (lines_ == 0) {
        ++lines_;
        return line == kHeader ? true : fail("not a file manifest");
    }
    std::string_view rest = line;
    const std::string_view key = word(rest);
    if (lines_ == 1) {
        ++lines_;
        return key == "version" && number(rest, version_) ? true : unknown();
    }
    if (lines_ == 2) {
        ++lines_;
        return key == "files" && number(rest, announced_) ? true : unknown();
    }
    Entry entry;
    const std::string_view mode = word(rest), size = word(rest), digest = word(rest);
    if (key != "file" || !number(mode, entry.mode, 8) || entry.mode > 0777 ||
        !number(size, entry.file.size) || !isLowerHex(digest) || !writablePath(rest))
        return unknown();
    if (seen_ == announced_)
        return fail("more files than the " + std::to_string(announced_) + " it announces");
    // Byte order, as unsigned bytes: the same order `sort` gives in the C locale.
    if (seen_ != 0 && !(std::string_view(previous_) < rest))
        return fail("paths out of order at " + std::string(rest.substr(0, 80)));
    entry.file.sha256 = std::string(digest);
    entry.path = std::string(rest);
    previous_ = entry.path;
    ++seen_;
    if (visit_) visit_(entry);
    return true;
}

bool Reader::finish() {
    if (failed_) return false;
    if (!ended_) return fail("it is cut short");
    if (!partial_.empty()) return fail("its last line does not end");
    if (lines_ < 3) return fail("it ends before its header");
    if (seen_ != announced_)
        return fail(std::to_string(seen_) + " files, it announces " + std::to_string(announced_));
    return true;
}

std::string Reader::packedSha256Hex() {
    CryptoPP::SHA256 copy(state_->sha256);
    CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
    copy.Final(digest);
    return release::lowerHex(digest, sizeof digest);
}

}  // namespace manifest

}  // namespace config
