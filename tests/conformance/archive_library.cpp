// An archive library for the launcher written from its published boundary alone, as
// another maker would write one: the three exports ALZDllInitEx2, ExtractEx and Cancel,
// the callback record of twelve callbacks and the extraction record, declared here as
// they are laid out. It extracts ZIP archives with libarchive.
//
// What this library makes of the callbacks other than progress is its own: callback 3
// asks whether an existing file may be replaced (1 = yes), callback 6 whether to stop
// after an entry (0 = go on). Built with KIT_OWN_CALLBACKS it also calls every callback
// that does nothing with small numbers of its own (never addresses), callback 10 among
// them; built with KIT_RESULT_ZERO its ExtractEx returns 0 even after a full extraction.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "tests/conformance/archive_paths.h"

using Word = std::intptr_t;  // every value of the records: 32 bits on the 32-bit build

extern "C" {

struct Callbacks {  // 52 bytes on the 32-bit build
    std::uint32_t size;
    void (*callback1)(Word);
    void (*callback2)(Word);
    void (*callback3)(Word, Word, Word, Word, Word, std::int32_t*);
    void (*callback4)(Word, Word, Word);
    void (*callback5)(Word, Word, Word, Word, Word);
    void (*callback6)(Word, Word, std::int32_t*);
    void (*callback7)(Word, Word, Word, Word);
    void (*callback8)(Word, Word, Word, Word);
    void (*progress)(Word, Word, Word);  // callback 9: user data, ignored, 0..100000
    void (*callback10)(Word, Word, Word);
    void (*callback11)(Word, Word, Word, Word, Word);
    void (*callback12)(Word, Word, Word, Word, Word, Word);
};

struct Params {  // 28 bytes on the 32-bit build
    std::uint32_t size;
    void* userData;
    const char* archivePath;
    const char* destination;
    const char* fileMask;
    Word reserved1;
    Word reserved2;
};

}  // extern "C"

static_assert(sizeof(void*) != 4 || sizeof(Callbacks) == 52);
static_assert(sizeof(void*) != 4 || sizeof(Params) == 28);

namespace {

#ifdef KIT_OWN_CALLBACKS
constexpr bool kOwnCallbacks = true;
#else
constexpr bool kOwnCallbacks = false;
#endif
#ifdef KIT_RESULT_ZERO
constexpr bool kResultZero = true;
#else
constexpr bool kResultZero = false;
#endif

constexpr Word kFullScale = 100000;
constexpr std::size_t kBlock = 64 * 1024;

std::atomic<const Callbacks*> host{nullptr};
std::atomic<bool> cancelled{false};

// The archive file, read through a stream so that any name the system allows opens.
struct Source {
    std::ifstream file;
    std::array<char, kBlock> buffer{};
};

la_ssize_t readSource(struct archive*, void* data, const void** block) {
    auto* source = static_cast<Source*>(data);
    source->file.read(source->buffer.data(), source->buffer.size());
    *block = source->buffer.data();
    return source->file.bad() ? -1 : static_cast<la_ssize_t>(source->file.gcount());
}

la_int64_t seekSource(struct archive*, void* data, la_int64_t offset, int whence) {
    auto* source = static_cast<Source*>(data);
    source->file.clear();
    const auto way = whence == SEEK_SET   ? std::ios::beg
                     : whence == SEEK_CUR ? std::ios::cur
                                          : std::ios::end;
    source->file.seekg(offset, way);
    return source->file ? static_cast<la_int64_t>(source->file.tellg()) : -1;
}

// One pass over the archive; closes it on destruction.
class Reader {
public:
    explicit Reader(const std::filesystem::path& path) : archive_(archive_read_new()) {
        source_.file.open(path, std::ios::binary);
        if (!archive_ || !source_.file) return;
        archive_read_support_format_zip(archive_);
        archive_read_set_read_callback(archive_, readSource);
        archive_read_set_seek_callback(archive_, seekSource);
        archive_read_set_callback_data(archive_, &source_);
        open_ = archive_read_open1(archive_) == ARCHIVE_OK;
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader() {
        if (archive_) archive_read_free(archive_);
    }
    bool open() const { return open_; }
    struct archive* get() const {
        return archive_;
    }

private:
    Source source_;
    struct archive* archive_;
    bool open_ = false;
};

// A name safe to join to the destination: relative, no ".." part, no drive or stream.
bool safeName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos ||
        name.find(':') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

// "*.*" and "*" select everything; otherwise '*' and '?' over the whole name.
bool matches(std::string_view mask, std::string_view name) {
    if (mask.empty() || mask == "*" || mask == "*.*") return true;
    if (mask.front() == '*') {
        for (std::size_t i = 0; i <= name.size(); ++i) {
            if (matches(mask.substr(1), name.substr(i))) return true;
        }
        return false;
    }
    if (name.empty()) return false;
    return (mask.front() == '?' || mask.front() == name.front()) &&
           matches(mask.substr(1), name.substr(1));
}

const char* entryName(struct archive_entry* entry) {
    const char* utf8 = archive_entry_pathname_utf8(entry);
    return utf8 ? utf8 : archive_entry_pathname(entry);
}

class Extraction {
public:
    Extraction(const Callbacks& callbacks, const Params& params)
        : host_(callbacks), params_(params), user_(reinterpret_cast<Word>(params.userData)) {}

    // True when every selected entry was extracted.
    bool run() {
        const std::filesystem::path archivePath = pathFromAnsi(params_.archivePath);
        destination_ = pathFromAnsi(params_.destination);
        report(0);
        if (!measure(archivePath)) return false;
        Reader reader(archivePath);
        if (!reader.open()) return false;
        bool complete = true;
        struct archive_entry* entry = nullptr;
        for (Word index = 1;; ++index) {
            const int next = archive_read_next_header(reader.get(), &entry);
            if (next == ARCHIVE_EOF) break;
            if (next != ARCHIVE_OK && next != ARCHIVE_WARN) return false;
            if (cancelled.load()) return false;
            if (kOwnCallbacks) ownCalls(index);
            const char* name = entryName(entry);
            if (name && matches(params_.fileMask ? params_.fileMask : "", name)) {
                complete = extractEntry(reader.get(), entry, name) && complete;
            }
            if (cancelled.load()) return false;
            std::int32_t stop = 1;
            host_.callback6(user_, index, &stop);
            if (stop != 0) return false;
        }
        report(kFullScale);
        return complete;
    }

private:
    bool measure(const std::filesystem::path& archivePath) {
        Reader reader(archivePath);
        if (!reader.open()) return false;
        struct archive_entry* entry = nullptr;
        int next = ARCHIVE_OK;
        while ((next = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK ||
               next == ARCHIVE_WARN) {
            if (archive_entry_filetype(entry) == AE_IFREG) total_ += archive_entry_size(entry);
        }
        return next == ARCHIVE_EOF;
    }

    bool extractEntry(struct archive* reader, struct archive_entry* entry, const char* name) {
        if (!safeName(name)) return false;
        const std::filesystem::path target = destination_ / pathFromUtf8(name);
        std::error_code error;
        const auto type = archive_entry_filetype(entry);
        if (type == AE_IFDIR) {
            std::filesystem::create_directories(target, error);
            return std::filesystem::is_directory(target, error);
        }
        if (type != AE_IFREG) return false;  // links and devices are not for a game folder
        std::filesystem::create_directories(target.parent_path(), error);
        if (std::filesystem::exists(target, error)) {
            if (std::filesystem::is_directory(target, error)) return false;
            std::int32_t replace = 0;
            host_.callback3(user_, 0, 0, 0, 0, &replace);
            if (replace != 1) return false;
        }
        // Written whole beside the target, then put in its place: the target holds the old
        // content or the new at every moment. A part a kill left is written over next time.
        std::filesystem::path part = target;
        part += ".kit-part";
        const bool written = writeFile(reader, part);
        if (written) {
            keepExecutable(part, static_cast<unsigned>(archive_entry_perm(entry)));
            std::filesystem::rename(part, target, error);
        }
        if (!written || error) {
            std::filesystem::remove(part, error);
            return false;
        }
        return true;
    }

    bool writeFile(struct archive* reader, const std::filesystem::path& path) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        std::array<char, kBlock> block{};
        la_ssize_t got = 0;
        while ((got = archive_read_data(reader, block.data(), block.size())) > 0) {
            out.write(block.data(), got);
            if (!out || cancelled.load()) return false;
            done_ += got;
            if (total_ > 0) report(static_cast<Word>(done_ * (kFullScale - 1) / total_));
        }
        out.close();
        return got == 0 && out;
    }

    // An entry stored executable becomes executable for whoever may read it.
    static void keepExecutable(const std::filesystem::path& target, unsigned stored) {
        using std::filesystem::perms;
        std::error_code error;
        const perms now = std::filesystem::status(target, error).permissions();
        if (error) return;
        const auto readable = static_cast<unsigned>(
            now & (perms::owner_read | perms::group_read | perms::others_read));
        const auto exec = static_cast<perms>((readable >> 2) & stored & 0111U);
        std::filesystem::permissions(
            target, (now & ~perms::owner_exec & ~perms::group_exec & ~perms::others_exec) | exec,
            error);
    }

    // Reports a rise of one percent or more, and the full scale once.
    void report(Word value) {
        if (value != 0 && value != kFullScale && value - reported_ < kFullScale / 100) return;
        reported_ = value;
        host_.progress(user_, 0, value);
    }

    // The callbacks that do nothing, called with this library's own small numbers.
    void ownCalls(Word index) const {
        host_.callback1(index);
        host_.callback2(index + 1);
        host_.callback4(index, 2, 3);
        host_.callback5(index, 2, 3, 4, 5);
        host_.callback7(index, 2, 3, 4);
        host_.callback8(index, 2, 3, 4);
        host_.callback10(index, 2, 3);
        host_.callback11(index, 2, 3, 4, 5);
        host_.callback12(index, 2, 3, 4, 5, 6);
    }

    const Callbacks& host_;
    const Params& params_;
    const Word user_;
    std::filesystem::path destination_;
    std::int64_t total_ = 0;
    std::int64_t done_ = 0;
    Word reported_ = 0;
};

bool usable(const Callbacks* callbacks, const Params* params) {
    return callbacks && callbacks->size >= sizeof(Callbacks) && params &&
           params->size >= sizeof(Params) && params->archivePath && params->destination;
}

}  // namespace

extern "C" {

void ALZDllInitEx2(const Callbacks* callbacks) {
    host.store(callbacks);
    cancelled.store(false);
}

// Cancel holds until the host registers again: a cancel that comes just before an
// extraction starts still stops it.
int ExtractEx(Params* params) {
    const Callbacks* callbacks = host.load();
    if (!usable(callbacks, params)) return 0;
    try {
        const bool complete = Extraction(*callbacks, *params).run();
        return complete && !kResultZero ? 1 : 0;
    } catch (const std::exception&) {
        return 0;  // nothing may escape into the host
    }
}

void Cancel() {
    cancelled.store(true);
}

}  // extern "C"
