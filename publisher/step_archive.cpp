#include "publisher/step_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <set>

#include "publisher/output_file.h"
#include "publisher/progress.h"

namespace fs = std::filesystem;

namespace publisher {

namespace {

using Archive = std::unique_ptr<archive, int (*)(archive*)>;
using Entry = std::unique_ptr<archive_entry, void (*)(archive_entry*)>;

std::time_t modificationTime(const fs::path& path) {
    std::error_code ec;
    const auto written = fs::last_write_time(path, ec);
    if (ec) return 0;
    return std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            fs::file_time_type::clock::to_sys(written)));
}

// libarchive marks every entry as made on Unix, so readers know the mode is there.
bool writeHeader(archive* zip, const std::string& name, bool folder, std::int64_t size,
                 std::time_t mtime, unsigned perm) {
    Entry entry(archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry.get(), perm);
    archive_entry_set_size(entry.get(), folder ? 0 : size);
    archive_entry_set_mtime(entry.get(), mtime, 0);
    return archive_write_header(zip, entry.get()) == ARCHIVE_OK;
}

bool writeFolders(archive* zip, const std::string& name, std::set<std::string>& written) {
    for (auto slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
        const std::string folder = name.substr(0, slash + 1);
        if (written.insert(folder).second &&
            !writeHeader(zip, folder, true, 0, std::time(nullptr), 0755))
            return false;
    }
    return true;
}

bool writeContent(archive* zip, const GameFile& file, Progress& progress, std::string& error) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.source.c_str(), "rb"),
                                                       &std::fclose);
    if (!in) return error = "cannot read " + file.source.string(), false;
    std::vector<char> buffer(1 << 16);
    std::uint64_t total = 0;
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0;) {
        if (archive_write_data(zip, buffer.data(), got) != static_cast<la_ssize_t>(got))
            return error = std::string("cannot pack: ") + archive_error_string(zip), false;
        total += got;
        progress.advance(got);
    }
    if (std::ferror(in.get()) || total != file.size)
        return error = file.source.string() + " changed or could not be read while packing", false;
    return true;
}

}  // namespace

bool packStepArchive(const std::vector<GameFile>& files, const fs::path& target,
                     std::string& error) {
    OutputFile output(target);
    if (!output.open()) return error = output.error(), false;
    Archive zip(archive_write_new(), &archive_write_free);
    archive_write_set_format_zip(zip.get());
    archive_write_set_options(zip.get(), "zip:compression=deflate");
    // No blocking: a ZIP padded to whole blocks carries zeros after its end record.
    archive_write_set_bytes_per_block(zip.get(), 0);
    if (archive_write_open_FILE(zip.get(), output.stream()) != ARCHIVE_OK)
        return error = std::string("cannot start the archive: ") + archive_error_string(zip.get()),
               false;

    std::uint64_t total = 0;
    for (const auto& file : files) total += file.size;
    {
        Progress progress("packing " + target.filename().string(), total);
        std::set<std::string> folders;
        for (const auto& file : files) {
            if (!writeFolders(zip.get(), file.name, folders) ||
                !writeHeader(zip.get(), file.name, false, static_cast<std::int64_t>(file.size),
                             modificationTime(file.source), shippedPermissions(file.source)))
                return error = "cannot pack " + file.name + ": " + archive_error_string(zip.get()),
                       false;
            if (!writeContent(zip.get(), file, progress, error)) return false;
        }
    }
    if (archive_write_close(zip.get()) != ARCHIVE_OK)
        return error = std::string("cannot finish the archive: ") + archive_error_string(zip.get()),
               false;
    if (!output.commit()) return error = output.error(), false;
    return true;
}

}  // namespace publisher
