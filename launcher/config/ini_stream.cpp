#include "launcher/config/ini_stream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/read_file.h"

namespace config {
namespace {

constexpr std::size_t kPiece = std::size_t{64} * 1024;
constexpr std::uint64_t kLinesBetweenPolls = 4096;

// The blanks of the classic locale, which the tree reader trims with.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The result is a view into the same bytes, nothing is copied; text of blanks alone gives an empty
// view.
std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// FNV-1a: the same 64 bits on every target, unlike std::hash.
std::uint64_t hashOf(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    // Without the cast, a byte above 0x7F would be sign-extended where char is signed and the hash
    // would differ between targets. The product wraps modulo 2^64, as the hash expects.
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    return hash;
}

// The lines of a file without their "\n", through a buffer of one piece and one line.
class Lines {
public:
    // Both arguments are kept by reference and must outlive the object. next() refills only while
    // at most maxLine bytes are pending, so at least kPiece + 1 bytes are free for each read.
    Lines(const IniRead& read, const IniLimits& limits)
        : read_(read), limits_(limits), buffer_(limits.maxLine + 1 + kPiece) {}

    // The next line; false at the end (status ok) or on a failure.
    bool next(std::string_view& line) {
        // Each turn hands out a line, stops or reads more. The view handed out points into buffer_
        // and holds only until the next call, which may move the bytes.
        for (;;) {
            const char* start = buffer_.data() + at_;
            if (const void* end = std::memchr(start, '\n', end_ - at_)) {
                const std::size_t length = static_cast<const char*>(end) - start;
                return take(line, length, length + 1);
            }
            // With a limit of 64, 64 pending bytes may still be followed by their line end, but 65
            // cannot form a legal line. take() is not reached, so the line is counted here.
            if (end_ - at_ > limits_.maxLine) return ++number_, fail(IniStatus::lineTooLong);
            // A last line without "\n" still counts as a line; a file that ends in "\n" has no
            // empty line after it.
            if (ended_) return end_ != at_ && take(line, end_ - at_, end_ - at_);
            if (!fill()) return false;
        }
    }
    IniStatus status() const { return status_; }
    std::uint64_t number() const { return number_; }

private:
    bool take(std::string_view& line, std::size_t length, std::size_t consumed) {
        ++number_;
        // A whole line over the limit can already be in the buffer, which holds more than maxLine
        // bytes, so finding its end is not enough.
        if (length > limits_.maxLine) return fail(IniStatus::lineTooLong);
        line = std::string_view(buffer_.data() + at_, length);
        at_ += consumed;
        return true;
    }
    [[nodiscard]] bool fill() {
        // The pending start of a line moves to the front to make room behind it; the two ranges
        // may overlap, hence memmove.
        std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
        end_ -= at_;
        at_ = 0;
        const std::int64_t got = read_(buffer_.data() + end_, buffer_.size() - end_);
        if (got < 0) return fail(IniStatus::unreadable);
        // The capacity asked for is never zero, so a count of zero can only mean the end.
        ended_ = got == 0;
        end_ += static_cast<std::size_t>(got);
        size_ += static_cast<std::uint64_t>(got);
        // Checked before any line of the new piece is handed out.
        if (size_ > limits_.maxSize) return fail(IniStatus::tooLarge);
        return true;
    }
    bool fail(IniStatus status) {
        status_ = status;
        return false;
    }

    const IniRead& read_;
    const IniLimits& limits_;
    std::vector<char> buffer_;
    // The bytes from at_ up to end_ are read but not yet handed out.
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t number_ = 0;
    bool ended_ = false;
    IniStatus status_ = IniStatus::ok;
};

// Pass one tracks every name by its hash and collects hashes that met; pass two, run
// only when some did, tracks the names with those hashes exactly.
struct ByHash {
    using Name = std::uint64_t;
    bool name(std::string_view text, Name& out) const { return out = hashOf(text), true; }
    void duplicate(const Name& name) { met.insert(name); }
    std::unordered_set<std::uint64_t> met;
};
struct Exactly {
    using Name = std::string;
    bool name(std::string_view text, Name& out) const {
        // Equal names have equal hashes, so a name whose hash met no other cannot be a duplicate
        // and is not stored.
        if (!met.contains(hashOf(text))) return false;
        out.assign(text);
        return true;
    }
    void duplicate(const Name&) { found = true; }
    const std::unordered_set<std::uint64_t>& met;
    bool found = false;
};

// The tree reader's duplicate rules without the tree. A new section is checked against
// every earlier root key and section that has keys; a section left without keys is
// dropped again, so later sections may reuse its name. Keys are checked within their
// section (root keys share the names of sections).
template <typename Track>
class Rules {
public:
    using Name = typename Track::Name;
    using Top = std::pair<Name, std::uint64_t>;  // name, order of appearance

    explicit Rules(Track& track) : track_(track) {}

    // False when the line breaks a rule.
    bool line(std::string_view line, const std::function<void(const IniKey&)>& onKey) {
        line = trim(line);
        if (line.empty() || line.front() == ';' || line.front() == '#') return true;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            if (close == std::string_view::npos) return false;
            // Must come before header_ and keysInSection_ are overwritten: only now is it known
            // whether the previous section got a key.
            closeSection();
            const std::string_view name = trim(line.substr(1, close - 1));
            section_.assign(name);
            inSection_ = true;
            keysInSection_ = 0;
            header_.second = order_++;
            headerTracked_ = track_.name(name, header_.first);
            return true;
        }
        const std::size_t equals = line.find('=');
        // The line is already trimmed, so a "=" at position 0 means an empty key. The first "="
        // splits: "k=v=w" gives the value "v=w".
        if (equals == std::string_view::npos || equals == 0) return false;
        const std::string_view key = trim(line.substr(0, equals));
        Name name;
        const bool tracked = track_.name(key, name);
        if (inSection_) {
            // Counts untracked keys too; otherwise pass two would take a section whose keys it
            // skips for an empty one.
            ++keysInSection_;
            if (tracked) keys_.push_back(std::move(name));
        } else if (tracked) {
            top_.emplace_back(std::move(name), order_++);
        }
        // The pointer and both views are good only during the call: section_ and the line buffer
        // are reused.
        if (onKey) onKey({inSection_ ? &section_ : nullptr, key, trim(line.substr(equals + 1))});
        return true;
    }

    void finish() {
        closeSection();
        std::sort(top_.begin(), top_.end());
        for (std::size_t i = 1; i < top_.size(); ++i)
            if (top_[i].first == top_[i - 1].first) track_.duplicate(top_[i].first);
        for (const Top& header : dropped_) {
            // Finds the earliest holder of the name, which matters only if it came before the
            // dropped header. "[a] k=1 [a]" has holder 0 and header 1, a duplicate; "[a] [a] k=1"
            // has holder 1 and header 0, which is allowed.
            const auto at = std::lower_bound(top_.begin(), top_.end(), Top{header.first, 0});
            if (at != top_.end() && at->first == header.first && at->second < header.second)
                track_.duplicate(header.first);
        }
    }

private:
    void closeSection() {
        std::sort(keys_.begin(), keys_.end());
        for (std::size_t i = 1; i < keys_.size(); ++i)
            if (keys_[i] == keys_[i - 1]) track_.duplicate(keys_[i]);
        keys_.clear();
        if (inSection_ && headerTracked_)
            (keysInSection_ == 0 ? dropped_ : top_).push_back(header_);
        // Keeps a later call from filing the same header twice.
        inSection_ = false;
    }

    Track& track_;
    std::vector<Top> top_;      // root keys and sections with keys
    std::vector<Top> dropped_;  // sections that got no key
    std::vector<Name> keys_;    // keys of the current section
    std::string section_;
    Top header_{};
    bool headerTracked_ = false;
    bool inSection_ = false;
    std::uint64_t keysInSection_ = 0;
    std::uint64_t order_ = 0;
};

template <typename Track>
IniOutcome pass(const IniSource& source, const IniLimits& limits, Track& track,
                const std::function<void(const IniKey&)>& onKey,
                const std::function<bool()>& running) {
    const IniRead read = source();
    if (!read) return {IniStatus::unreadable, 0};
    Lines lines(read, limits);
    Rules<Track> rules(track);
    std::string_view line;
    while (lines.next(line)) {
        if (lines.number() % kLinesBetweenPolls == 0 && running && !running())
            return {IniStatus::stopped, lines.number()};
        if (!rules.line(line, onKey)) return {IniStatus::malformed, lines.number()};
    }
    // next() answers false both at the end and on a failure; the status tells them apart.
    if (lines.status() != IniStatus::ok) return {lines.status(), lines.number()};
    rules.finish();
    return {};
}

}  // namespace

IniOutcome readIniKeys(const IniSource& source, const IniLimits& limits,
                       const std::function<void(const IniKey&)>& onKey,
                       const std::function<bool()>& running) {
    ByHash byHash;
    const IniOutcome first = pass(source, limits, byHash, onKey, running);
    if (first.status != IniStatus::ok || byHash.met.empty()) return first;
    Exactly exactly{.met = byHash.met};
    // No callback this time: the first pass has already handed over every key.
    const IniOutcome second = pass(source, limits, exactly, {}, running);
    if (second.status != IniStatus::ok) return second;
    return {exactly.found ? IniStatus::malformed : IniStatus::ok, 0};
}

IniSource iniFileSource(const std::wstring& path) {
    // Each reading opens the file afresh and owns it.
    return [path]() -> IniRead {
        platform::OpenOutcome opened{};
        // std::function needs a copyable callable, so copies of the reader share one file, which
        // is released with the last of them.
        auto file = std::make_shared<platform::ReadFile>(platform::ReadFile::open(path, opened));
        if (!file->isOpen()) return {};
        return [file](char* buffer, std::size_t capacity) { return file->read(buffer, capacity); };
    };
}

IniSource iniTextSource(std::string_view text) {
    return [text]() -> IniRead {
        // Each reading starts with its own position 0, so a second pass sees the text from its
        // first byte.
        return [text, at = std::size_t{0}](char* buffer, std::size_t capacity) mutable {
            const std::size_t count = std::min(capacity, text.size() - at);
            // An empty view may have a null pointer, which memcpy must not get even for zero
            // bytes.
            if (count != 0) std::memcpy(buffer, text.data() + at, count);
            at += count;
            return static_cast<std::int64_t>(count);
        };
    };
}

IniOutcome readIniKeys(const std::wstring& path, const IniLimits& limits,
                       const std::function<void(const IniKey&)>& onKey,
                       const std::function<bool()>& running) {
    return readIniKeys(iniFileSource(path), limits, onKey, running);
}

}  // namespace config
