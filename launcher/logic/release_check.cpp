#include "launcher/logic/release_check.h"

#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include <chrono>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "launcher/common/disk_space_text.h"
#include "launcher/common/paths.h"
#include "launcher/common/strings.h"
#include "launcher/config/override_file.h"
#include "launcher/config/url_info.h"
#include "launcher/logic/check_value.h"
#include "launcher/logic/launcher_logic_thread.h"
#include "launcher/ui_bridge/interface_handler.h"
#include "platform/crash_signals.h"
#include "platform/read_file.h"
#include "settings/build_settings.h"

namespace logic {

namespace {

constexpr wchar_t kSerialFile[] = L"launcher/release.serial";
constexpr wchar_t kUpdateDirectory[] = L"launcher/update";
constexpr std::size_t kReadSize = std::size_t{1} << 20;
constexpr std::size_t kMaxListSize = std::size_t{64} << 20;

std::int64_t secondsNow() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string hex(const CryptoPP::byte* bytes, std::size_t size, bool upper) {
    std::string text;
    CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(text), upper);
    encoder.Put(bytes, size);
    encoder.MessageEnd();
    return text;
}

// The statement as downloaded, or empty with the reason logged.
std::optional<std::string> fetchStatement(launcherLogicThread& logic,
                                          const std::wstring& localName) {
    const std::wstring name = common::toWide(config::release::kStatementFile);
    const std::wstring local =
        common::absolutePath(std::wstring(kUpdateDirectory) + L"/" + localName);
    // Without the folder the download fails, and that is logged below.
    (void)platform::makeDirectories(common::absolutePath(kUpdateDirectory));
    const bool fetched =
        logic.downloadFromPair(config::urlInfoUrls(name), local,
                               transfer::SizeLimit::atMost(config::release::kMaxStatementSize));
    std::optional<std::string> text;
    if (fetched) text = platform::readWholeFile(local, config::release::kMaxStatementSize);
    common::removeQuietly(local);  // read already; a leftover is downloaded over
    if (!text) {
        logic.ui().writeLog("release statement refused : release.sig could not be downloaded");
    }
    return text;
}

// SHA-256 and size of the file at `path`, read in pieces.
bool sha256OfFile(const std::string& path, ArchiveDigests& digests) {
    platform::OpenOutcome outcome{};
    platform::ReadFile file = platform::ReadFile::open(common::toWide(path), outcome);
    if (!file.isOpen()) return false;
    try {
        CryptoPP::SHA256 sha256;
        std::vector<CryptoPP::byte> buffer(kReadSize);
        for (;;) {
            const std::int64_t got = file.read(buffer.data(), buffer.size());
            if (got < 0) return false;
            if (got == 0) break;
            sha256.Update(buffer.data(), static_cast<std::size_t>(got));
            digests.size += static_cast<std::uint64_t>(got);
        }
        CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
        sha256.Final(digest);
        digests.sha256Hex = hex(digest, sizeof digest, false);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::optional<config::release::Statement> acceptRelease(launcherLogicThread& logic,
                                                        const std::string& listName,
                                                        const std::wstring& listPath,
                                                        const std::wstring& localName) {
    ui_bridge::InterfaceHandler& ui = logic.ui();
    const auto text = fetchStatement(logic, localName);
    if (!text) return std::nullopt;
    const auto key = config::release::publicKeyFromHex(settings::kReleaseKeyHex);
    std::string problem = "the build holds no usable release key";
    auto statement = key ? config::release::checkStatement(*text, *key, &problem) : std::nullopt;
    if (!statement) {
        ui.writeLog("release statement refused : " + problem);
        return std::nullopt;
    }
    const AcceptedSerial accepted = readAcceptedSerial();
    if (!accepted.damage.empty()) {
        ui.writeLog(
            "release statement refused : launcher/release.serial is damaged (" + accepted.damage +
            "); remove it only if you trust the update server, otherwise reinstall the game");
        return std::nullopt;
    }
    const std::optional<std::uint64_t>& last = accepted.serial;
    if (!config::release::usableAt(*statement, secondsNow(), last, &problem)) {
        ui.writeLog("release statement refused : " + problem);
        return std::nullopt;
    }
    // Both lists are far below the bound (the file list is packed).
    const auto list = platform::readWholeFile(listPath, kMaxListSize);
    if (!list || !config::release::matchesList(*statement, listName, *list, &problem)) {
        ui.writeLog(listName +
                    " refused : " + (list ? problem : std::string("it cannot be read again")));
        return std::nullopt;
    }
    if (!last || *last != statement->serial) {
        platform::WriteFailure failure;
        if (!writeAcceptedSerial(statement->serial, &failure)) {
            // Without the record a later run could be handed an older release.
            ui.writeLog("release serial could not be recorded in launcher/release.serial : " +
                        failure.reason);
            if (failure.diskFull)
                ui.writeLog(common::notEnoughDiskSpace(common::absolutePath(kSerialFile)));
            return std::nullopt;
        }
    }
    ui.writeLog("release statement accepted : serial " + std::to_string(statement->serial));
    return statement;
}

AcceptedSerial readAcceptedSerial() {
    // 19 digits and "\r\n"; anything longer is not a file this launcher wrote.
    constexpr std::size_t kLongestSerialFile = 21;
    platform::OpenOutcome outcome{};
    const auto text =
        platform::readOwnFile(common::absolutePath(kSerialFile), kLongestSerialFile, outcome);
    if (outcome == platform::OpenOutcome::fileNotFound ||
        outcome == platform::OpenOutcome::pathNotFound)
        return {};
    if (outcome != platform::OpenOutcome::opened)
        return {std::nullopt, "not a plain file it can read"};
    if (!text) return {std::nullopt, "too long for a serial, or unreadable"};
    std::string_view digits = *text;
    if (digits.ends_with("\r\n")) {
        digits.remove_suffix(2);
    } else if (digits.ends_with('\n')) {
        digits.remove_suffix(1);
    }
    // At most 19 digits: every such number fits the 64 bits of a serial.
    if (digits.empty() || digits.size() > 19 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return {std::nullopt, "no serial number in it"};
    return {std::stoull(std::string(digits)), {}};
}

bool writeAcceptedSerial(std::uint64_t serial, platform::WriteFailure* failure) {
    return platform::replaceFileContent(common::absolutePath(kSerialFile),
                                        std::to_string(serial) + "\n", failure);
}

ArchiveDigests digestArchive(const std::string& path, bool withSha1) {
    ArchiveDigests digests;
    bool sha1Read = !withSha1;
    // The two digests cost about the same; the archive was just written, so reading it
    // twice from the page cache costs far less than hashing it, and both run at once.
    std::thread sha1Thread;
    if (withSha1) {
        try {
            sha1Thread = std::thread([&] {
                const platform::ThreadCrashStack crashStack;
                sha1Read = fileSha1Hex(path, digests.sha1Hex);
            });
        } catch (const std::system_error&) {
            // No thread to be had: one after the other.
        }
    }
    const bool sha256Read = sha256OfFile(path, digests);
    if (sha1Thread.joinable()) {
        sha1Thread.join();
    } else if (withSha1) {
        sha1Read = fileSha1Hex(path, digests.sha1Hex);
    }
    digests.read = sha1Read && sha256Read;
    return digests;
}

bool archiveAsStated(const config::release::Statement& statement, const std::wstring& fileurl,
                     const ArchiveDigests& digests, std::string& problem) {
    const config::release::StatedStep* step = statement.step(common::toNarrow(fileurl));
    if (!step) {
        problem = "the release statement names no archive " + common::toNarrow(fileurl);
        return false;
    }
    if (!digests.read) {
        problem = "it cannot be read";
        return false;
    }
    if (digests.size != step->file.size) {
        problem = std::to_string(digests.size) + " bytes, the release statement states " +
                  std::to_string(step->file.size);
        return false;
    }
    if (digests.sha256Hex != step->file.sha256) {
        problem = "SHA-256 " + digests.sha256Hex + " differs from the release statement's " +
                  step->file.sha256;
        return false;
    }
    return true;
}

}  // namespace logic
