// quarn-publish: makes everything the launcher downloads from an update server.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "launcher/logic/check_value.h"
#include "publisher/defaults.h"
#include "publisher/file_list_maker.h"
#include "publisher/file_text.h"
#include "publisher/keys.h"
#include "publisher/leftovers.h"
#include "publisher/manifest.h"
#include "publisher/nginx_site.h"
#include "publisher/output_file.h"
#include "publisher/parallel.h"
#include "publisher/player_bundle.h"
#include "publisher/progress.h"
#include "publisher/publish_command_line.h"
#include "publisher/publish_options.h"
#include "publisher/publisher_version.h"
#include "publisher/release.h"
#include "publisher/resign.h"
#include "publisher/sign_release.h"
#include "publisher/step_archive.h"
#include "publisher/step_rework.h"
#include "publisher/text_formats.h"
#include "publisher/torrent_maker.h"
#include "publisher/tree_check.h"
#include "publisher/tree_info.h"
#include "publisher/tree_lock.h"
#include "publisher/utc_time.h"

namespace fs = std::filesystem;
using namespace publisher;

namespace {

struct Command {
    const char* summary;
    std::string usage;  // options and arguments, one per line after the first
    std::set<std::string> valued;
    std::set<std::string> flags;
    std::function<int(const CommandLine&)> run;
    std::size_t minPositionals = 0;
    std::size_t maxPositionals = 0;
};

// Exit codes: 0 done, 1 failed, 2 the command line is wrong.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

int fail(const std::string& error) {
    std::fprintf(stderr, "quarn-publish: %s\n", error.c_str());
    return kFailed;
}

int usageError(const std::string& command, const std::string& error) {
    std::fprintf(stderr, "quarn-publish %s: %s (quarn-publish %s --help)\n", command.c_str(),
                 error.c_str(), command.c_str());
    return kUsage;
}

constexpr char kIgnoreUsage[] =
    "  --ignore PATTERN  leave out matching files (repeatable; \"NAME/\" names folders,\n"
    "                  \"*\" and \"?\" match within a name; always: .git/ .DS_Store Thumbs.db)\n"
    "  --no-default-ignore  ship .git/, .DS_Store and Thumbs.db too";

std::string maskHex() {
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", kDefaultFileListMask[0],
                  kDefaultFileListMask[1], kDefaultFileListMask[2], kDefaultFileListMask[3]);
    return text;
}

// Options every command reads the same way. A wrong value throws UsageError (exit 2);
// a file that cannot be read is the command's failure (exit 1).
Mask readMask(const CommandLine& line) {
    Mask mask;
    if (!parseMask(line.value("mask", maskHex()), mask))
        throw UsageError("--mask takes exactly eight hexadecimal digits, not \"" +
                         line.value("mask") + "\"");
    return mask;
}

[[nodiscard]] bool readKey(const CommandLine& line, PublicKey& key, std::string& error) {
    return loadPublicKey(line.required("key"), key, error);
}

unsigned readThreads(const CommandLine& line) {
    return static_cast<unsigned>(line.number("jobs", 1, 256, defaultThreads()));
}

// --out of the commands that write one file: required, "-" for standard output.
std::string readOut(const CommandLine& line) {
    return line.required("out");
}

IgnoreRules readIgnore(const CommandLine& line) {
    std::vector<std::string> patterns;
    if (!line.has("no-default-ignore")) patterns = IgnoreRules::defaults();
    for (const auto& pattern : line.values("ignore")) patterns.push_back(pattern);
    return IgnoreRules(patterns);
}

// One file keygen writes: checked before the key is made, written in order.
struct KeyOutput {
    std::string option;  // the option naming it
    std::string content;
    bool secret;  // readable by its owner only
    std::string what;
};

[[nodiscard]] bool checkNewFile(const std::string& option, const std::string& path,
                                std::string& error) {
    if (path == "-") throw UsageError("--" + option + " needs a file name, not -");
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec)))
        return error = path + " exists already; keys are never overwritten", false;
    const fs::path parent = fs::absolute(path).parent_path();
    if (!fs::is_directory(parent, ec))
        return error = "the folder of " + path + " does not exist", false;
    return true;
}

int keygen(const CommandLine& line) {
    if (line.has("sign-private") != line.has("sign-public"))
        throw UsageError("--sign-private and --sign-public go together");
    std::vector<std::string> required = {"private", "public"};
    // The release key pair, when asked for: its private half signs the release statements
    // and never leaves the publisher; its public half is a launcher build setting.
    if (line.has("sign-private")) required.insert(required.end(), {"sign-private", "sign-public"});
    std::set<std::string> targets;
    for (const auto& option : required)
        if (line.has(option) && !targets.insert(line.value(option)).second)
            throw UsageError(line.value(option) +
                             " is named twice; each key needs a file of its own");
    for (const auto& option : required) line.required(option);
    const auto bits = static_cast<unsigned>(line.number("bits", 2048, 16384, kDefaultKeyBits));
    std::string error;
    for (const auto& option : required)
        if (!checkNewFile(option, line.value(option), error)) return fail(error);
    note("generating a " + std::to_string(bits) + "-bit RSA key pair");
    KeyPair pair;
    if (!generateKeyPair(bits, pair, error)) return fail(error);
    std::vector<KeyOutput> outputs = {
        {"private", pair.privateDer, true,
         "private key, PKCS #8 DER (the launcher's build: -DQUARN_CHECK_KEY_FILE=" +
             fs::absolute(line.value("private")).lexically_normal().string() + "; verify --key)"},
        {"public", pair.publicPem, false, "public key, PEM (release, check, launcher-cfg --key)"},
    };
    if (line.has("sign-private")) {
        SigningPair signing;
        if (!generateSigningPair(signing, error)) return fail(error);
        outputs.push_back({"sign-private", signing.privatePem, true,
                           "release signing key, PEM (release --sign-key; the publisher only)"});
        outputs.push_back({"sign-public", signing.publicPem, false,
                           "release public key, PEM (the launcher's build: "
                           "-DQUARN_RELEASE_PUBLIC_KEY_FILE; verify --release-key)"});
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (writeFileAtomically(line.value(outputs[i].option), outputs[i].content, error,
                                outputs[i].secret))
            continue;
        // A pair comes whole or not at all: a lone half would be refused by the next try.
        std::error_code ignored;
        for (std::size_t j = 0; j < i; ++j) fs::remove(line.value(outputs[j].option), ignored);
        return fail(error);
    }
    for (const auto& output : outputs) note(line.value(output.option) + ": " + output.what);
    return 0;
}

int check(const CommandLine& line) {
    PublicKey key;
    std::string error, value;
    if (!readKey(line, key, error)) return fail(error);
    const auto& files = line.positionals();
    for (const auto& file : files) {
        if (!fileCheckValue(key, file, value, error)) return fail(error);
        std::printf(files.size() == 1 ? "%s\n" : "%s  %s\n", value.c_str(), file.c_str());
    }
    return 0;
}

int launcherCfg(const CommandLine& line) {
    PublicKey key;
    std::string error, xml;
    const std::string out = readOut(line);
    if (!readKey(line, key, error)) return fail(error);
    const fs::path root = line.value("root", ".");
    auto names = line.positionals();
    if (names.empty()) names.push_back("quarn.exe");
    std::vector<CloneEntry> entries;
    for (const auto& name : names) {
        CloneEntry entry{"/" + fs::path(name).relative_path().generic_string(), {}};
        if (!fileCheckValue(key, root / name, entry.check, error)) return fail(error);
        entries.push_back(std::move(entry));
    }
    if (!renderLauncherCfg(entries, xml, error)) return fail(error);
    return writeFileAtomically(out, xml, error) ? 0 : fail(error);
}

int pack(const CommandLine& line) {
    readOut(line);
    std::vector<GameFile> files;
    std::string error;
    if (!collectGameFiles(line.positionals()[0], files, error, readIgnore(line)))
        return fail(error);
    if (files.empty()) warn("the folder holds no files: the archive is empty");
    if (!packStepArchive(files, line.value("out"), error, nullptr, {}, defaultThreads()))
        return fail(error);
    note("packed " + std::to_string(files.size()) + " files into " + line.value("out"));
    return 0;
}

int torrent(const CommandLine& line) {
    readOut(line);
    line.required("seed");
    std::string error;
    if (!makeTorrent(line.positionals()[0], line.values("seed"), line.value("out"), error))
        return fail(error);
    return 0;
}

int urlinfo(const CommandLine& line) {
    readOut(line);
    const std::string source = line.positionals()[0];
    std::ifstream file;
    if (source != "-") {
        file.open(source);
        if (!fs::is_regular_file(source) || !file) return fail("cannot read " + source);
    }
    std::vector<Step> steps;
    std::string error, ini;
    if (!parseSteps(source == "-" ? std::cin : file, steps, error))
        return fail(source + ": " + error);
    if (!renderUrlInfo(steps, ini, error)) return fail(error);
    return writeFileAtomically(line.value("out"), ini, error) ? 0 : fail(error);
}

int filelist(const CommandLine& line) {
    readOut(line);
    const Mask mask = readMask(line);
    std::string error;
    std::vector<GameFile> files;
    std::vector<FileListEntry> entries;
    if (!collectGameFiles(line.positionals()[0], files, error, readIgnore(line)))
        return fail(error);
    if (!makeFileList(files, entries, error)) return fail(error);
    if (!writeFileAtomically(line.value("out"), packFileList(serializeFileList(entries), mask),
                             error))
        return fail(error);
    note("listed " + std::to_string(entries.size()) + " files in " + line.value("out"));
    return 0;
}

int unpackFilelist(const CommandLine& line) {
    const Mask mask = readMask(line);
    std::string error, raw;
    const std::string source = line.positionals()[0];
    std::ifstream in(source, std::ios::binary);
    if (!fs::is_regular_file(source) || !in) return fail("cannot read " + source);
    const std::string packed{std::istreambuf_iterator<char>(in), {}};
    if (!unpackFileList(packed, mask, raw, error)) return fail(source + ": " + error);
    if (line.has("raw")) {
        if (!writeFileAtomically(line.value("raw"), raw, error)) return fail(error);
    }
    std::vector<FileListEntry> entries;
    if (!parseFileList(raw, entries, error)) return fail(source + ": " + error);
    for (const auto& entry : entries)
        std::printf("%08X %10u %s\n", entry.crc, entry.size, entry.name.c_str());
    return 0;
}

int release(const CommandLine& line) {
    ReleaseOptions options;
    std::string error;
    int waitSeconds = 0;
    options.add = line.has("add");
    if (options.add == line.has("out") || options.add != line.has("tree"))
        return usageError("release", "give --out TREE V1 V2 ..., or --tree TREE --add FOLDER");
    if (options.add && !line.positionals().empty())
        return usageError("release", "with --add the new versions are given as --add FOLDER");
    if (!options.add && line.positionals().empty())
        return usageError("release", "no game folders given");
    if (!readSigning(line, options.signing, error) || !readWait(line, waitSeconds, error))
        return usageError("release", error);
    options.mask = readMask(line);
    options.threads = readThreads(line);
    line.required("key");
    if (options.signing && !loadSigningKey(line.value("sign-key"), options.signing->key, error))
        return fail(error);
    if (!readKey(line, options.key, error)) return fail(error);
    options.maskGiven = line.has("mask");
    options.output = line.value(options.add ? "tree" : "out");
    options.servers = line.values("server");
    // Without --port the tree's own nginx.conf answers where its web seeds point.
    options.port = line.has("port") ? static_cast<int>(line.number("port", 1, 65535, 8080))
                                    : standalonePort(options.servers, 8080);
    options.newKeys = line.has("new-keys");
    options.newServer = line.has("new-server");
    options.trackers = line.values("tracker");
    options.newTrackers = line.has("new-tracker");
    options.allowLoopback = line.has("allow-loopback");
    for (const auto& folder : options.add ? line.values("add") : line.positionals())
        options.versions.emplace_back(folder);
    options.ignore = readIgnore(line);
    options.allowEmpty = line.has("allow-empty");
    if (line.has("dry-run")) options.dryRun = &std::cout;
    // A dry run writes nothing, so it neither waits for the tree nor tidies it.
    TreeLock lock;
    if (options.add && !options.dryRun && fs::is_directory(options.output / "www") &&
        !lockForWriting(options.output, waitSeconds, "release --add", lock, error))
        return fail(error);
    if (options.add && options.signing && !raiseSerial(line, options, error)) return fail(error);
    bool usage = false;
    if (!makeRelease(options, error, &usage))
        return usage ? usageError("release", error) : fail(error);
    if (options.signing && !options.dryRun)
        note("release statement: serial " + std::to_string(options.signing->serial) + ", expires " +
             utcText(options.signing->expires));
    if (options.dryRun)
        std::cout << "dry run: nothing written" << std::endl;
    else
        note("release tree ready: " + options.output.string() + " (on this machine: nginx -p " +
             options.output.string() +
             " -e logs/error.log -c nginx.conf; for players: quarn-publish serve-config)");
    return 0;
}

int resign(const CommandLine& line) {
    ResignOptions options;
    std::string error;
    int waitSeconds = 0;
    if (!line.has("sign-key")) return usageError("resign", "--sign-key is required");
    if (!readStatementTimes(line, options.serial, options.expiryDays, error) ||
        !readWait(line, waitSeconds, error))
        return usageError("resign", error);
    if (!loadSigningKey(line.value("sign-key"), options.key, error)) return fail(error);
    options.tree = line.positionals()[0];
    if (!fs::is_directory(options.tree / "www"))
        return fail(options.tree.string() + " is not a release tree");
    TreeLock lock;
    if (!lockForWriting(options.tree, waitSeconds, "resign", lock, error)) return fail(error);
    options.now = secondsNow();
    Renewed renewed;
    if (!resignTree(options, renewed, error)) return fail(error);
    note("release statement renewed: serial " + std::to_string(renewed.serial) + ", expires " +
         utcText(renewed.expires));
    return 0;
}

// What withdraw and squash share: the tree, the keys, the statement, the lock. `ok`
// false: the command ends with the code returned.
int reworkOptions(const CommandLine& line, const std::string& name, ReleaseOptions& options,
                  TreeLock& lock, bool& ok) {
    ok = false;
    std::string error;
    int waitSeconds = 0;
    if (line.has("unsigned"))
        return usageError(name,
                          "--unsigned: a tree's step list is reworked only with its statement");
    if (!readSigning(line, options.signing, error) || !readWait(line, waitSeconds, error))
        return usageError(name, error);
    options.threads = readThreads(line);
    (void)line.required("key");
    if (!loadSigningKey(line.value("sign-key"), options.signing->key, error) ||
        !readKey(line, options.key, error))
        return fail(error);
    options.output = line.positionals()[0];
    if (!fs::is_directory(options.output / "www"))
        return fail(options.output.string() + " is not a release tree");
    if (line.has("dry-run")) {
        options.dryRun = &std::cout;
    } else if (!lockForWriting(options.output, waitSeconds, name, lock, error)) {
        return fail(error);
    }
    if (!raiseSerial(line, options, error)) return fail(error);
    ok = true;
    return 0;
}

int reworkDone(const std::string& name, const ReleaseOptions& options, bool done, bool usage,
               const std::string& error) {
    if (!done) return usage ? usageError(name, error) : fail(error);
    if (options.dryRun) {
        std::cout << "dry run: nothing written" << std::endl;
        return 0;
    }
    note("release statement: serial " + std::to_string(options.signing->serial) + ", expires " +
         utcText(options.signing->expires));
    return 0;
}

// Version numbers as the step list holds them.
constexpr std::uint64_t kHighestVersion = 1'000'000'000;

int withdraw(const CommandLine& line) {
    std::optional<int> version;
    if (line.has("version"))
        version = static_cast<int>(line.number("version", 1, kHighestVersion, 0, "a version"));
    ReleaseOptions options;
    TreeLock lock;
    bool ok = false;
    const int code = reworkOptions(line, "withdraw", options, lock, ok);
    if (!ok) return code;
    std::string error;
    bool usage = false;
    const bool done = withdrawStep(options, version, line.value("folder"), error, &usage);
    return reworkDone("withdraw", options, done, usage, error);
}

int squash(const CommandLine& line) {
    (void)line.required("base");
    const int base = static_cast<int>(line.number("base", 1, kHighestVersion, 0, "a version"));
    ReleaseOptions options;
    TreeLock lock;
    bool ok = false;
    const int code = reworkOptions(line, "squash", options, lock, ok);
    if (!ok) return code;
    std::string error;
    bool usage = false;
    const bool done = squashSteps(options, base, error, &usage);
    return reworkDone("squash", options, done, usage, error);
}

// Takes the tree's lock shared for a command that reads it: a tree being written is read
// once its writer is done, not half way. A tree this user may not lock (another's,
// read-only) is read as it stands, with a warning. False (and the failure's exit code)
// when a writer holds it past the wait.
[[nodiscard]] bool lockForReading(const fs::path& tree, int waitSeconds, const char* command,
                                  TreeLock& lock, std::vector<std::string>& warnings,
                                  std::string& error) {
    if (lock.acquire(tree, TreeLock::Kind::shared, waitSeconds, command, error)) return true;
    if (lock.busy()) return false;
    warnings.push_back(error + ": reading the tree without its lock");
    warn(warnings.back());
    return true;
}

int verify(const CommandLine& line) {
    (void)line.required("key");
    int waitSeconds = 0;
    std::string error, der;
    if (!readWait(line, waitSeconds, error)) return usageError("verify", error);
    const Mask givenMask = readMask(line);
    const bool json = line.has("json");
    if (!loadPrivateKeyDer(line.value("key"), der, error)) return fail(error);
    if (!logic::loadCheckKey(hexOf(der)))
        return fail(line.value("key") + " is not a usable check key");
    ServedTree tree;
    tree.root = line.positionals()[0];
    if (!fs::is_directory(tree.root / "www"))
        return fail(tree.root.string() + " is not a release tree");
    TreeLock lock;
    if (!lockForReading(tree.root, waitSeconds, "verify", lock, tree.warnings, error))
        return fail(error);
    // The tree's own mask unless one is given.
    tree.mask = givenMask;
    Manifest manifest;
    std::string text;
    if (!line.has("mask") && readRegularFile(tree.root / kManifestName, text) &&
        parseManifest(text, {}, manifest, error))
        tree.mask = manifest.mask;
    std::vector<TreeCheck> checks = treeChecks();
    if (line.has("release-key")) {
        config::release::PublicKey releaseKey;
        if (!loadReleasePublicKey(line.value("release-key"), releaseKey, error)) return fail(error);
        // Right after the step list: the signed statement is the witness the others defer to.
        checks.insert(checks.begin() + 1, statementCheck(releaseKey, secondsNow()));
    } else if (fs::exists(tree.root / "www/Update/Files/pure" / config::release::kStatementFile)) {
        tree.warnings.push_back(
            "the tree's release statement is not checked without --release-key");
        warn(tree.warnings.back());
    }
    checks.push_back(leftoverCheck());
    const auto results = runChecks(tree, checks);
    if (json)
        std::printf("%s\n", checksJson(tree, results).c_str());
    else
        printChecks(tree, results, stdout);
    const std::size_t faults = tree.faults.size();
    if (faults == 0) {
        note(tree.root.string() + ": " + std::to_string(tree.steps.size()) + " steps and " +
             std::to_string(tree.fileList.size()) + " listed files check out");
        return 0;
    }
    std::fprintf(stderr, "quarn-publish: %s: %zu %s\n", tree.root.c_str(), faults,
                 faults == 1 ? "fault" : "faults");
    return 1;
}

int info(const CommandLine& line) {
    int waitSeconds = 0;
    std::string error;
    if (!readWait(line, waitSeconds, error)) return usageError("info", error);
    const fs::path tree = line.positionals()[0];
    if (!fs::is_directory(tree / "www")) return fail(tree.string() + " is not a release tree");
    TreeLock lock;
    std::vector<std::string> warnings;
    if (!lockForReading(tree, waitSeconds, "info", lock, warnings, error)) return fail(error);
    TreeInfo found;
    if (!readTreeInfo(tree, found, error)) return fail(error);
    const std::string out = line.has("json") ? infoJson(tree, found) + "\n" : infoText(tree, found);
    std::fputs(out.c_str(), stdout);
    return 0;
}

// The site for an installed nginx; the tree is only read, so it takes no lock.
int serveConfig(const CommandLine& line) {
    SiteOptions options;
    std::string error, site;
    options.tree = fs::absolute(line.positionals()[0]).lexically_normal();
    if (!options.tree.has_filename()) options.tree = options.tree.parent_path();
    if (!fs::is_directory(options.tree / "www"))
        return fail(options.tree.string() + " is not a release tree");
    options.servers = line.values("server");
    if (options.servers.empty()) {
        Manifest manifest;
        std::ifstream record(options.tree / kManifestName, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(record), {}};
        if (!record || !parseManifest(text, {}, manifest, error))
            return fail((options.tree / kManifestName).string() +
                        " cannot be read: give the server addresses as --server");
        options.servers = manifest.servers;
    }
    options.listen = line.values("listen");
    if (line.has("tls-cert") != line.has("tls-key"))
        return usageError("serve-config", "--tls-cert and --tls-key go together");
    if (line.has("tls-cert")) {
        options.tlsCert = fs::absolute(line.value("tls-cert")).lexically_normal();
        options.tlsKey = fs::absolute(line.value("tls-key")).lexically_normal();
        for (const auto& file : {*options.tlsCert, *options.tlsKey}) {
            std::ifstream in(file, std::ios::binary);
            if (!fs::is_regular_file(file) || !in) return fail("cannot read " + file.string());
        }
        // nginx reads the key as root before it drops to its workers' user: nobody else
        // needs to.
        const auto perms = fs::status(*options.tlsKey).permissions();
        if ((perms & (fs::perms::group_read | fs::perms::others_read)) != fs::perms::none)
            warn(options.tlsKey->string() +
                 " can be read by other users than its owner (chmod 600 it)");
    }
    if (!renderNginxSite(options, site, error)) return usageError("serve-config", error);
    const std::string out = line.value("out", "-");
    if (out == "-") {
        const bool written = std::fwrite(site.data(), 1, site.size(), stdout) == site.size();
        return written && std::fflush(stdout) == 0 ? 0 : fail("cannot write to standard output");
    }
    return writeFileAtomically(out, site, error) ? 0 : fail(error);
}

int bundle(const CommandLine& line) {
    BundleOptions options;
    options.tree = line.positionals()[0];
    options.launcher = line.required("launcher");
    options.servers = line.values("server");
    options.region = line.value("region", options.region);
    options.out = line.value("out", "quarn-installation");
    options.allowLoopback = line.has("allow-loopback");
    if (!fs::is_directory(options.tree / "www"))
        return fail(options.tree.string() + " is not a release tree");
    std::vector<fs::path> written;
    std::string error;
    bool usage = false;
    if (!writePlayerBundle(options, written, error, &usage))
        return usage ? usageError("bundle", error) : fail(error);
    for (const auto& path : written) note("player installation: " + path.string());
    return 0;
}

const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {
        {"serve-config",
         {"write an nginx site that serves a tree to players",
          "TREE [--server URL]... [--listen ADDR:PORT]... [--tls-cert FILE --tls-key FILE]\n"
          "       [--out FILE]\n"
          "  --server URL    the addresses players reach (default: the tree's own)\n"
          "  --listen ADDR:PORT  where nginx binds (repeatable; default: every IPv4 address\n"
          "                  on each server's port, [::]:PORT adds IPv6); with https://\n"
          "                  and no certificate: a proxy in front of nginx ends TLS\n"
          "  --tls-cert FILE certificate chain (PEM) for https:// servers, with --tls-key\n"
          "  --tls-key FILE  its private key (PEM; a warning when others can read it)\n"
          "  --out FILE      the site (default - : standard output)\n"
          "Caching for CDNs: lists no-cache, steps, torrents and real_NNNN immutable.",
          {"server", "listen", "tls-cert", "tls-key", "out"},
          {},
          serveConfig,
          1,
          1}},
        {"bundle",
         {"write a player's installation (.zip and .tar.gz) for a tree",
          "TREE --launcher DIR [--region CODE] [--server URL]... [--out NAME]\n"
          "       [--allow-loopback]\n"
          "  --launcher DIR  the launcher's program and libraries (a build's bin/, the\n"
          "                  skeleton /usr/lib/quarn-launcher/launcher, or a Windows folder\n"
          "                  with launcher.exe)\n"
          "  --region CODE   the region code of launcher/update.cfg (default QA)\n"
          "  --server URL    first and second server (default: the tree's first two)\n"
          "  --out NAME      writes NAME.zip and NAME.tar.gz, each one folder NAME/\n"
          "                  (default quarn-installation)\n"
          "  --allow-loopback  servers on 127.0.0.1 or localhost (tests on one machine)\n"
          "Times: SOURCE_DATE_EPOCH, else the tree's newest step: same inputs, same bytes.",
          {"launcher", "region", "server", "out"},
          {"allow-loopback"},
          bundle,
          1,
          1}},
        {"keygen",
         {"make a check key pair",
          "--private FILE --public FILE [--bits N] [--sign-private FILE --sign-public FILE]\n"
          "  --private FILE  private half, PKCS #8 DER: the launcher's build takes it as\n"
          "                  -DQUARN_CHECK_KEY_FILE=FILE, verify as --key (mode 0600)\n"
          "  --public FILE   public half (PEM), for release, check and launcher-cfg --key\n"
          "  --bits N        key size, 2048 to 16384 (default 3072)\n"
          "  --sign-private FILE  also make the Ed25519 release key: private half (PEM),\n"
          "                  for release --sign-key; keep it with the publisher only\n"
          "  --sign-public FILE   its public half (PEM): the launcher's release-key setting\n"
          "No file may exist: keys are never overwritten.",
          {"private", "public", "bits", "sign-private", "sign-public"},
          {},
          keygen}},
        {"check",
         {"print the check value of files",
          "--key PUBLIC FILE...\n"
          "  --key PUBLIC    public key (PEM or DER; a private key or the key setting works too)",
          {"key"},
          {},
          check,
          1,
          SIZE_MAX}},
        {"launcher-cfg",
         {"write launcher/clone/launcher.cfg for files of an installation",
          "--key PUBLIC --out FILE [--root DIR] [NAME...]\n"
          "  --root DIR      the installation folder the names are relative to (default .)\n"
          "  NAME            files to list (default quarn.exe); listed as \"/NAME\"",
          {"key", "out", "root"},
          {},
          launcherCfg,
          0,
          SIZE_MAX}},
        {"pack",
         {"pack a folder of changed files into a step archive (ZIP)",
          "--out FILE.zip [--ignore PATTERN...] [--no-default-ignore] FOLDER\n"
          "  --out FILE.zip  the archive (- for standard output)\n" +
              std::string(kIgnoreUsage),
          {"out", "ignore"},
          {"no-default-ignore"},
          pack,
          1,
          1}},
        {"torrent",
         {"make a .torrent for a step archive with web seeds",
          "--out FILE.torrent --seed URL [--seed URL...] ARCHIVE\n"
          "  --seed URL      full address of the archive on a web server (repeatable)",
          {"out", "seed"},
          {},
          torrent,
          1,
          1}},
        {"urlinfo",
         {"write urlinfo_new.ini from a list of steps",
          "--out FILE STEPS\n"
          "  STEPS           file (or - for standard input) with one step per line:\n"
          "                  VERSION TORRENTURL FILEURL VALIDATION [SUBFILEURL]",
          {"out"},
          {},
          urlinfo,
          1,
          1}},
        {"filelist",
         {"build the packed file list (FileInfo.dat) of a game folder",
          "--out FILE [--mask HEX] [--ignore PATTERN...] FOLDER\n"
          "  --out FILE      the packed list (- for standard output)\n"
          "  --mask HEX      the launcher's four mask bytes (default " +
              maskHex() + ")\n" + kIgnoreUsage,
          {"out", "mask", "ignore"},
          {"no-default-ignore"},
          filelist,
          1,
          1}},
        {"unpack-filelist",
         {"print the entries of a packed file list",
          "[--mask HEX] [--raw OUT] FILE\n"
          "  --mask HEX      the launcher's four mask bytes (default " +
              maskHex() +
              ")\n"
              "  --raw OUT       also write the unpacked list to OUT",
          {"mask", "raw"},
          {},
          unpackFilelist,
          1,
          1}},
        {"release",
         {"build an update-server tree from game folders, or add a version to one",
          "--key PUBLIC --out TREE [options] V1 V2 ...\n"
          "       quarn-publish release --key PUBLIC --tree TREE --add FOLDER [options]\n"
          "  V1 V2 ...       full game folders of version 1, 2, ...; step N holds what\n"
          "                  changed from version N-1\n"
          "  --out TREE      the tree to create (must not exist)\n"
          "  --tree TREE     a tree made by release, already served\n"
          "  --add FOLDER    the full game folder of its next version (repeatable); the\n"
          "                  tree's record of its newest version stands for the older ones\n"
          "  --dry-run       print the steps, their files and sizes; write nothing\n"
          "  --allow-empty   publish a version identical to the one before as an empty step\n"
          "  --port N        loopback port of a new tree's nginx.conf, 1 to 65535 (default:\n"
          "                  the port of the first http:// --server, else 8080)\n"
          "  --server URL    server address for the web seeds (repeatable; default\n"
          "                  http://127.0.0.1:PORT, or the tree's own with --add)\n"
          "  --mask HEX      the launcher's file-list mask (default " +
              maskHex() + ", or the tree's)\n" + kIgnoreUsage + "\n" +
              "  --jobs N        files and steps worked on at once, 1 to 256 (default: one\n"
              "                  per core)\n"
              "  --sign-key FILE private release key: writes the signed release.sig\n"
              "  --unsigned      publish without a statement (servers of legacy launchers)\n"
              "  --serial N      release serial, above every earlier one (default: the time\n"
              "                  in seconds since 1970)\n"
              "  --expiry-days N days until launchers refuse the statement, 1 to 36500\n"
              "                  (default 30; renew it with resign)\n"
              "  --new-keys      --add with another check or release key than the tree's\n"
              "  --new-server    --add with other --server addresses than the tree's\n"
              "  --new-tracker   --add with other --tracker addresses than the tree's (none\n"
              "                  without --tracker)\n"
              "  --allow-loopback  web seeds and trackers on 127.0.0.1 or localhost (tests\n"
              "                  on one machine)\n"
              "  --wait SECONDS  wait at most this long for another writer (default 600)",
          {"key", "out", "tree", "add", "port", "server", "tracker", "mask", "ignore", "jobs",
           "sign-key", "serial", "expiry-days", "wait"},
          {"dry-run", "allow-empty", "no-default-ignore", "unsigned", "new-keys", "new-server",
           "new-tracker", "allow-loopback"},
          release,
          0,
          SIZE_MAX}},
        {"resign",
         {"renew the release statement of a served tree (new serial and expiry)",
          "TREE --sign-key FILE [--expiry-days N] [--serial N] [--wait SECONDS]\n"
          "  --sign-key FILE the private release key the tree is signed with\n"
          "  --expiry-days N days until launchers refuse the new statement, 1 to 36500\n"
          "                  (default 30)\n"
          "  --serial N      above the current one (default: the time in seconds since\n"
          "                  1970, at least one above the current serial)\n"
          "  --wait SECONDS  wait at most this long for another writer (default 600)\n"
          "Signs again exactly what the current statement states, after checking that the\n"
          "tree still holds it; changes nothing else. Made for cron.",
          {"sign-key", "expiry-days", "serial", "wait"},
          {},
          resign,
          1,
          1}},
        {"withdraw",
         {"take the newest step back: a new version restores the files of the one before",
          "TREE --key PUBLIC --sign-key FILE [--version N] [--folder DIR] [options]\n"
          "  --version N     the step to withdraw; must be the newest (the default)\n"
          "  --folder DIR    the game folder of the version before it, when its repair\n"
          "                  copies (www/pds/real_NNNN) are gone\n"
          "  --dry-run       print the new step; write nothing\n"
          "  --serial N, --expiry-days N  as for release\n"
          "  --jobs N        files worked on at once (default: one per core)\n"
          "  --wait SECONDS  wait at most this long for another writer (default 600)\n"
          "Installations that applied step N apply the new version N+1 (the files of the\n"
          "version before N; the files N added are dropped); the others skip step N, which\n"
          "leaves the list. Its archive and torrent stay on the server, unlisted.",
          {"key", "sign-key", "version", "folder", "serial", "expiry-days", "jobs", "wait"},
          {"dry-run", "unsigned"},
          withdraw,
          1,
          1}},
        {"squash",
         {"replace the steps up to a version by one step holding that version whole",
          "TREE --key PUBLIC --sign-key FILE --base VERSION [options]\n"
          "  --base VERSION  a listed version: the newest, or one whose repair copies\n"
          "                  (www/pds/real_NNNN) are still there\n"
          "  --dry-run       print the new step; write nothing\n"
          "  --serial N, --expiry-days N  as for release\n"
          "  --jobs N        files worked on at once (default: one per core)\n"
          "  --wait SECONDS  wait at most this long for another writer (default 600)\n"
          "New installations download the game once (step_NNNN_base.zip); installations\n"
          "below VERSION apply that step, and lose the files VERSION no longer has. Steps\n"
          "above VERSION stay. The replaced archives and torrents stay on the server,\n"
          "unlisted.",
          {"key", "sign-key", "base", "serial", "expiry-days", "jobs", "wait"},
          {"dry-run", "unsigned"},
          squash,
          1,
          1}},
        {"verify",
         {"check a served tree the way the launcher will read it",
          "TREE --key PRIVATE [--mask HEX] [--release-key PUBLIC] [--json] [--wait SECONDS]\n"
          "  --key PRIVATE   the launcher's check key (PKCS #8 DER, PEM or hex)\n"
          "  --mask HEX      the launcher's file-list mask (default: the tree's)\n"
          "  --release-key PUBLIC  the release key (PEM): checks the signed statement;\n"
          "                  a warning when it expires within a week\n"
          "  --json          one JSON object on standard output: ok, faults, warnings, checks\n"
          "  --wait SECONDS  wait at most this long for a writer to finish (default 600)\n"
          "Prints one line per check and per fault; a damaged file is one fault naming\n"
          "what differs, with what it keeps from being checked. Exit code 1 when a fault\n"
          "was found.",
          {"key", "mask", "release-key", "wait"},
          {"json"},
          verify,
          1,
          1}},
        {"info",
         {"describe a served tree: versions, sizes, dates, expiry, keys, servers",
          "TREE [--json] [--wait SECONDS]\n"
          "  --json          one JSON object on standard output (fields: see the README)\n"
          "  --wait SECONDS  wait at most this long for a writer to finish (default 600)\n"
          "Reads; checks nothing (verify does).",
          {"wait"},
          {"json"},
          info,
          1,
          1}},
    };
    return table;
}

void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: quarn-publish [--quiet] COMMAND [options]\n"
                 "       quarn-publish --version | --help\n\ncommands:\n");
    for (const auto& [name, command] : commands())
        std::fprintf(to, "  %-16s %s\n", name.c_str(), command.summary);
    std::fprintf(to,
                 "\n'quarn-publish COMMAND --help' describes a command. Options may come before\n"
                 "or after the command. Exit codes: 0 done, 1 failed, 2 wrong command line.\n");
}

void commandUsage(std::FILE* to, const std::string& name, const Command& command) {
    std::fprintf(to, "quarn-publish %s: %s\nusage: quarn-publish %s %s\n", name.c_str(),
                 command.summary, name.c_str(), command.usage.c_str());
}

bool isHelp(const std::string& argument) {
    return argument == "--help" || argument == "-h";
}

// The command word: the first argument that is neither an option nor an option's value.
std::size_t findCommand(const std::vector<std::string>& arguments) {
    std::set<std::string> valued;
    for (const auto& [name, command] : commands())
        for (const auto& option : command.valued)
            if (option != "version") valued.insert("--" + option);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") return i + 1 < arguments.size() ? i + 1 : arguments.size();
        if (!argument.starts_with('-') || argument == "-") return i;
        if (valued.count(argument)) ++i;
    }
    return arguments.size();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    bool help = false, version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--quiet" || argument == "-q")
            Progress::setEnabled(false);
        else if (isHelp(argument))
            help = true;
        else
            arguments.push_back(argument);
    }
    // --version prints the tool's version, unless the command takes a version number.
    const std::size_t at = findCommand(arguments);
    const bool takesVersion = at < arguments.size() && commands().count(arguments[at]) &&
                              commands().at(arguments[at]).valued.count("version");
    if (!takesVersion) {
        version = std::erase(arguments, std::string("--version")) > 0;
        if (version) {
            std::printf("quarn-publish %s\n", kPublisherVersion);
            return 0;
        }
    }
    if (at == arguments.size() || arguments[at] == "help") {
        // Options without a command: say which were given, as a script's log needs it.
        if (!help && at == arguments.size() && !arguments.empty())
            std::fprintf(stderr, "quarn-publish: no command given (only %s)\n",
                         arguments.front().c_str());
        usage(help || (at < arguments.size()) ? stdout : stderr);
        return help || at < arguments.size() ? 0 : kUsage;
    }
    const auto found = commands().find(arguments[at]);
    if (found == commands().end()) {
        std::fprintf(stderr, "quarn-publish: unknown command \"%s\"\n", arguments[at].c_str());
        usage(stderr);
        return kUsage;
    }
    const std::string& name = found->first;
    const Command& command = found->second;
    if (help) {
        commandUsage(stdout, name, command);
        return 0;
    }
    arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(at));
    CommandLine line(command.valued, command.flags);
    std::string error;
    if (!line.parse(arguments, error)) {
        std::fprintf(stderr, "quarn-publish %s: %s\n", name.c_str(), error.c_str());
        commandUsage(stderr, name, command);
        return kUsage;
    }
    const std::size_t count = line.positionals().size();
    if (count < command.minPositionals || count > command.maxPositionals) {
        std::fprintf(
            stderr, "quarn-publish %s: %s\n", name.c_str(),
            count < command.minPositionals
                ? "an argument is missing"
                : ("unexpected argument \"" + line.positionals()[command.maxPositionals] + "\"")
                      .c_str());
        commandUsage(stderr, name, command);
        return kUsage;
    }
    // Library code reports failures as results; what still throws (a stream read from a
    // folder, memory) ends the command as a failure with its reason, not as a crash.
    try {
        return command.run(line);
    } catch (const UsageError& e) {
        return usageError(name, e.what());
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
