#include "publisher/step_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "publisher/output_file.h"
#include "publisher/progress.h"

namespace fs = std::filesystem;

namespace publisher {

namespace {

using Archive = std::unique_ptr<archive, int (*)(archive*)>;
using Entry = std::unique_ptr<archive_entry, void (*)(archive_entry*)>;

std::optional<std::int64_t> sourceDateEpoch() {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (*end != '\0' || value < 0) return std::nullopt;
    return value;
}

// libarchive marks every entry as made on Unix, so readers know the mode is there.
[[nodiscard]] bool writeHeader(archive* zip, const std::string& name, bool folder,
                               std::int64_t size, std::int64_t mtime, unsigned perm) {
    Entry entry(archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry.get(), perm);
    archive_entry_set_size(entry.get(), folder ? 0 : size);
    archive_entry_set_mtime(entry.get(), static_cast<std::time_t>(mtime), 0);
    return archive_write_header(zip, entry.get()) == ARCHIVE_OK;
}

[[nodiscard]] bool writeFolders(archive* zip, const std::string& name, std::int64_t folderTime,
                                std::set<std::string>& written) {
    for (auto slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
        const std::string folder = name.substr(0, slash + 1);
        if (written.insert(folder).second && !writeHeader(zip, folder, true, 0, folderTime, 0755))
            return false;
    }
    return true;
}

[[nodiscard]] bool writeContent(archive* zip, const GameFile& file,
                                const std::function<void(std::uint64_t)>& advance,
                                std::string& error) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.source.c_str(), "rb"),
                                                       &std::fclose);
    if (!in) return error = "cannot read " + file.source.string(), false;
    std::vector<char> buffer(1 << 16);
    std::uint64_t total = 0;
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0;) {
        if (archive_write_data(zip, buffer.data(), got) != static_cast<la_ssize_t>(got))
            return error = std::string("cannot pack: ") + archive_error_string(zip), false;
        total += got;
        advance(got);
    }
    if (std::ferror(in.get()) || total != file.size)
        return error = file.source.string() + " changed or could not be read while packing", false;
    return true;
}

}  // namespace

std::int64_t archiveTime(std::int64_t mtime) {
    const std::optional<std::int64_t> epoch = sourceDateEpoch();
    // ZIP times start in 1980; earlier ones would be stored as whatever the writer picks.
    constexpr std::int64_t kZipEpoch = 315532800;
    const std::int64_t clamped = epoch ? std::min(mtime, *epoch) : mtime;
    return std::max(clamped, kZipEpoch);
}

bool packStepArchive(const std::vector<GameFile>& files, const fs::path& target, std::string& error,
                     std::atomic<std::uint64_t>* done, const std::vector<std::string>& folders) {
    OutputFile output(target);
    if (!output.open(error)) return false;
    Archive zip(archive_write_new(), &archive_write_free);
    archive_write_set_format_zip(zip.get());
    archive_write_set_options(zip.get(), "zip:compression=deflate");
    // No blocking: a ZIP padded to whole blocks carries zeros after its end record.
    archive_write_set_bytes_per_block(zip.get(), 0);
    if (archive_write_open_FILE(zip.get(), output.stream()) != ARCHIVE_OK)
        return error = std::string("cannot start the archive: ") + archive_error_string(zip.get()),
               false;

    std::uint64_t total = 0;
    std::int64_t folderTime = archiveTime(0);
    for (const auto& file : files) {
        total += file.size;
        folderTime = std::max(folderTime, archiveTime(file.mtime));
    }
    {
        std::optional<Progress> progress;
        if (!done) progress.emplace("packing " + target.filename().string(), total);
        const auto advance = [&](std::uint64_t bytes) {
            if (done) *done += bytes;
            if (progress) progress->advance(bytes);
        };
        std::set<std::string> written;
        // The named folders stand among the files in name order.
        auto folder = folders.begin();
        const auto foldersBefore = [&](const std::string* name) {
            for (; folder != folders.end() && (!name || *folder + '/' < *name); ++folder)
                if (!writeFolders(zip.get(), *folder + '/', folderTime, written)) return false;
            return true;
        };
        for (const auto& file : files) {
            if (!foldersBefore(&file.name))
                return error = "cannot pack " + *folder + "/: " + archive_error_string(zip.get()),
                       false;
            if (!writeFolders(zip.get(), file.name, folderTime, written) ||
                !writeHeader(zip.get(), file.name, false, static_cast<std::int64_t>(file.size),
                             archiveTime(file.mtime), file.mode))
                return error = "cannot pack " + file.name + ": " + archive_error_string(zip.get()),
                       false;
            if (!writeContent(zip.get(), file, advance, error)) return false;
        }
        if (!foldersBefore(nullptr))
            return error = "cannot pack " + *folder + "/: " + archive_error_string(zip.get()),
                   false;
    }
    if (archive_write_close(zip.get()) != ARCHIVE_OK)
        return error = std::string("cannot finish the archive: ") + archive_error_string(zip.get()),
               false;
    return output.commit(error);
}

}  // namespace publisher
