// quarn-publish: makes everything the launcher downloads from an update server.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>

#include "publisher/command_line.h"
#include "publisher/defaults.h"
#include "publisher/file_list.h"
#include "publisher/keys.h"
#include "publisher/output_file.h"
#include "publisher/progress.h"
#include "publisher/release.h"
#include "publisher/sign_release.h"
#include "publisher/step_archive.h"
#include "publisher/text_formats.h"
#include "publisher/torrent_maker.h"

namespace fs = std::filesystem;
using namespace publisher;

namespace {

// One row of the command table. main builds the CommandLine from `valued` (options that take a
// value) and `flags` (options that take none), checks the number of positional arguments against
// the two limits, and only then calls `run`, whose result becomes the exit status. With both
// limits left at 0 a command accepts no positional arguments.
struct Command {
    const char* summary;
    std::string usage;  // options and arguments, one per line after the first
    std::set<std::string> valued;
    std::set<std::string> flags;
    std::function<int(const CommandLine&)> run;
    std::size_t minPositionals = 0;
    std::size_t maxPositionals = 0;
};

// Prints the reason and returns 1, so that a command can end with `return fail(...)`. Status 2 is
// kept for command lines that main itself turns down.
int fail(const std::string& error) {
    std::fprintf(stderr, "quarn-publish: %s\n", error.c_str());
    return 1;
}

// The default mask in the notation --mask takes. It serves both as the fallback in readMask and as
// the default shown in the help of `filelist`, so the two cannot drift apart.
std::string maskHex() {
    // Four bytes at two digits each, plus the closing null, make nine.
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", kDefaultFileListMask[0],
                  kDefaultFileListMask[1], kDefaultFileListMask[2], kDefaultFileListMask[3]);
    return text;
}

bool readMask(const CommandLine& line, Mask& mask, std::string& error) {
    // The default passes through the same parser as a given value, so there is one path for both.
    if (parseMask(line.value("mask", maskHex()), mask)) return true;
    error = "--mask takes exactly eight hexadecimal digits";
    return false;
}

bool readKey(const CommandLine& line, PublicKey& key, std::string& error) {
    // The comma expression stores the message first and then yields false as the result; other
    // checks below use the same form.
    if (!line.has("key")) return error = "--key is required", false;
    return loadPublicKey(line.value("key"), key, error);
}

// The release key pair, when keygen is asked for it: the private half signs the
// release statements and never leaves the publisher; the public half is a launcher
// build setting.
int releaseKeygen(const CommandLine& line) {
    std::string error;
    const SigningPair pair = generateSigningPair(error);
    // An empty private half is the sign of failure here; the reason is then in `error`.
    if (pair.privatePem.empty()) return fail(error);
    // The final `true` asks for a file only its owner can read, as for the private check key in
    // keygen. The public half is written only after this one has succeeded.
    error = writeFileAtomically(line.value("sign-private"), pair.privatePem, true);
    if (error.empty()) error = writeFileAtomically(line.value("sign-public"), pair.publicPem);
    if (!error.empty()) return fail(error);
    note("release signing key (publisher only): " + line.value("sign-private"));
    note("release public key (launcher setting QUARN_RELEASE_PUBLIC_KEY_FILE): " +
         line.value("sign-public"));
    return 0;
}

// Makes the check key pair and, on request, the release signing pair. The option and file-name
// checks all come before the first key is generated, so a mistake in them leaves nothing on disk.
int keygen(const CommandLine& line) {
    if (!line.has("private") || !line.has("public"))
        return fail("--private and --public are required");
    // The two answers differ exactly when one option is given without the other; both or neither
    // is fine.
    if (line.has("sign-private") != line.has("sign-public"))
        return fail("--sign-private and --sign-public go together");
    std::set<std::string> targets;
    for (const char* which : {"private", "public", "sign-private", "sign-public"}) {
        if (!line.has(which)) continue;
        // Replacing a private key would lose it for good, so an existing target stops the command
        // before any work is done.
        if (fs::exists(line.value(which)))
            return fail(line.value(which) + " exists already; keys are never overwritten");
        // insert reports false for a name already in the set. With `--private k --public k`
        // neither file exists yet, so the test above passes, and the public half would then
        // replace the private one.
        if (!targets.insert(line.value(which)).second)
            return fail(line.value(which) + " is named twice; each key needs a file of its own");
    }
    std::string error;
    unsigned bits = kDefaultKeyBits;
    try {
        // std::stoul throws for text that does not start with a number and for one too large for
        // its type; the handler turns both into one message.
        if (line.has("bits")) bits = static_cast<unsigned>(std::stoul(line.value("bits")));
    } catch (const std::exception&) {
        return fail("--bits takes a number");
    }
    note("generating a " + std::to_string(bits) + "-bit RSA key pair");
    const KeyPair pair = generateKeyPair(bits, error);
    if (pair.privateHex.empty()) return fail(error);
    // The private half is the launcher's secret: readable by its owner only.
    error = writeFileAtomically(line.value("private"), pair.privateHex + "\n", true);
    if (error.empty()) error = writeFileAtomically(line.value("public"), pair.publicPem);
    if (!error.empty()) return fail(error);
    note("private key (launcher setting): " + line.value("private") + ", " +
         std::to_string(pair.privateHex.size()) + " hex digits");
    note("public key (publisher): " + line.value("public"));
    // The release pair comes last, once both check key files are written. If it fails, those files
    // stay, and a second run with the same names stops at the exists test above.
    return line.has("sign-private") ? releaseKeygen(line) : 0;
}

// --sign-key, --serial and --expiry-days of `release`.
bool readSigning(const CommandLine& line, std::optional<SigningOptions>& signing,
                 std::string& error) {
    // Signing is optional: without a key `signing` stays as the caller passed it, and the result
    // is still true, with only a warning.
    if (!line.has("sign-key")) {
        // Both options describe the signed statement, so giving them without a key is reported
        // instead of being silently ignored.
        if (line.has("serial") || line.has("expiry-days"))
            return error = "--serial and --expiry-days need --sign-key", false;
        warn(
            "no --sign-key: the tree has no release statement, and launchers built to "
            "require one refuse it");
        return true;
    }
    SigningOptions options;
    if (!loadSigningKey(line.value("sign-key"), options.key, error)) return false;
    // Read once, so that the default serial and the expiry are counted from the same moment.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    try {
        // Seconds since 1970 grow from one release to the next without a record of the last.
        std::size_t end = 0;
        const std::string serial = line.value("serial", std::to_string(now));
        options.serial = std::stoull(serial, &end);
        // `end` is the number of characters stoull used: for "12x" it is 2 while the size is 3, so
        // the text is refused. The search for '-' is needed because stoull accepts "-1" and wraps
        // it round to the largest unsigned value.
        if (end != serial.size() || serial.find('-') != std::string::npos)
            throw std::invalid_argument("");
        const std::string days = line.value("expiry-days", std::to_string(kDefaultExpiryDays));
        const long long count = std::stoll(days, &end);
        // Days are parsed as a signed number, so a minus sign shows up as a count below 0. The
        // upper limit also bounds the product below: 36500 * 86400 is 3153600000 seconds, too much
        // for 32 signed bits but small for a long long.
        if (end != days.size() || count < 0 || count > 36500) throw std::invalid_argument("");
        // 86400 seconds make a day, so 30 days add 2592000 to the current time; 0 days sets the
        // expiry to the current time itself.
        options.expires = now + count * 86400;
    } catch (const std::exception&) {
        return error = "--serial takes a number, --expiry-days a number of days (0 to 36500)",
               false;
    }
    // Assigned only after every value has passed, so a failed call leaves the caller's options
    // without a half-filled entry.
    signing = options;
    return true;
}

// Prints a check value for each file in the order given and stops at the first that fails; values
// printed before that remain on standard output.
int check(const CommandLine& line) {
    PublicKey key;
    std::string error, value;
    if (!readKey(line, key, error)) return fail(error);
    const auto& files = line.positionals();
    for (const auto& file : files) {
        if (!fileCheckValue(key, file, value, error)) return fail(error);
        // A single file gives the bare value, ready for a script to capture; several give value
        // and name on each line. The shorter format leaves the name argument unused, which printf
        // permits.
        std::printf(files.size() == 1 ? "%s\n" : "%s  %s\n", value.c_str(), file.c_str());
    }
    return 0;
}

// Writes the launcher.cfg text for the named files. Every check value is computed before anything
// is rendered, and the output is written last, so a file that cannot be read leaves the old output
// alone.
int launcherCfg(const CommandLine& line) {
    PublicKey key;
    std::string error, xml;
    if (!readKey(line, key, error)) return fail(error);
    if (!line.has("out")) return fail("--out is required");
    const fs::path root = line.value("root", ".");
    auto names = line.positionals();
    if (names.empty()) names.push_back("quarn.exe");
    std::vector<CloneEntry> entries;
    for (const auto& name : names) {
        // The listed name always starts with one slash, uses forward slashes and leaves out the
        // root: with --root game, the name bin/a.dll is read from game/bin/a.dll but listed as
        // "/bin/a.dll".
        CloneEntry entry{"/" + fs::path(name).relative_path().generic_string(), {}};
        if (!fileCheckValue(key, root / name, entry.check, error)) return fail(error);
        entries.push_back(std::move(entry));
    }
    if (!renderLauncherCfg(entries, xml, error)) return fail(error);
    error = writeFileAtomically(line.value("out"), xml);
    return error.empty() ? 0 : fail(error);
}

int pack(const CommandLine& line) {
    if (!line.has("out")) return fail("--out is required");
    std::vector<GameFile> files;
    std::string error;
    // Index 0 exists because the command table demands exactly one positional argument and main
    // checks that before it calls run. torrent, urlinfo, filelist and unpackFilelist rely on the
    // same check.
    if (!collectGameFiles(line.positionals()[0], files, error)) return fail(error);
    if (files.empty()) warn("the folder holds no files: the archive is empty");
    if (!packStepArchive(files, line.value("out"), error)) return fail(error);
    note("packed " + std::to_string(files.size()) + " files into " + line.value("out"));
    return 0;
}

int torrent(const CommandLine& line) {
    if (!line.has("out")) return fail("--out is required");
    std::string error;
    // values() hands over the repeated --seed options together, where value() is used for options
    // with a single setting.
    if (!makeTorrent(line.positionals()[0], line.values("seed"), line.value("out"), error))
        return fail(error);
    return 0;
}

int urlinfo(const CommandLine& line) {
    if (!line.has("out")) return fail("--out is required");
    const std::string source = line.positionals()[0];
    // Stays unopened when the source is "-"; the steps are then read from std::cin.
    std::ifstream file;
    if (source != "-") {
        file.open(source);
        if (!file) return fail("cannot read " + source);
    }
    std::vector<Step> steps;
    std::string error, ini;
    // Both branches are used as a std::istream, so parseSteps need not know where the text comes
    // from.
    if (!parseSteps(source == "-" ? std::cin : file, steps, error))
        return fail(source + ": " + error);
    // The whole text is rendered in memory first, so a step that cannot be rendered leaves the
    // output file untouched.
    if (!renderUrlInfo(steps, ini, error)) return fail(error);
    error = writeFileAtomically(line.value("out"), ini);
    return error.empty() ? 0 : fail(error);
}

int filelist(const CommandLine& line) {
    if (!line.has("out")) return fail("--out is required");
    Mask mask;
    std::string error;
    // Checked before the folder is gone through, so a mistyped mask is reported at once.
    if (!readMask(line, mask, error)) return fail(error);
    std::vector<GameFile> files;
    std::vector<FileListEntry> entries;
    if (!collectGameFiles(line.positionals()[0], files, error)) return fail(error);
    if (!makeFileList(files, entries, error)) return fail(error);
    // Two stages: the entries become the plain list, and that is packed with the mask.
    // unpackFilelist undoes them in reverse order and needs the same mask.
    error = writeFileAtomically(line.value("out"), packFileList(serializeFileList(entries), mask));
    if (!error.empty()) return fail(error);
    note("listed " + std::to_string(entries.size()) + " files in " + line.value("out"));
    return 0;
}

int unpackFilelist(const CommandLine& line) {
    Mask mask;
    std::string error, raw;
    if (!readMask(line, mask, error)) return fail(error);
    const std::string source = line.positionals()[0];
    // Binary mode keeps the packed bytes exactly as stored, with no translation of line ends.
    std::ifstream in(source, std::ios::binary);
    if (!in) return fail("cannot read " + source);
    // The empty braces make a default iterator, which stands for the end of the stream, so the
    // whole file is read.
    const std::string packed{std::istreambuf_iterator<char>(in), {}};
    if (!unpackFileList(packed, mask, raw, error)) return fail(source + ": " + error);
    // Written before the list is parsed, so the unpacked bytes can be looked at even when parsing
    // then fails.
    if (line.has("raw")) {
        error = writeFileAtomically(line.value("raw"), raw);
        if (!error.empty()) return fail(error);
    }
    std::vector<FileListEntry> entries;
    if (!parseFileList(raw, entries, error)) return fail(source + ": " + error);
    for (const auto& entry : entries)
        std::printf("%08X %10u %s\n", entry.crc, entry.size, entry.name.c_str());
    return 0;
}

// Gathers the options and leaves the building of the tree to makeRelease. Keys, mask, port and
// signing options are all read first, so an error in them stops the command before that call.
int release(const CommandLine& line) {
    ReleaseOptions options;
    std::string error;
    // The mask is read only if the key was loaded, so `error` holds the reason of the first
    // failure.
    if (!readKey(line, options.key, error) || !readMask(line, options.mask, error))
        return fail(error);
    if (!line.has("out")) return fail("--out is required");
    options.output = line.value("out");
    try {
        options.port = std::stoi(line.value("port", "8080"));
    } catch (const std::exception&) {
        return fail("--port takes a number");
    }
    options.servers = line.values("server");
    if (!readSigning(line, options.signing, error)) return fail(error);
    // Position gives the version number: the first folder is version 1, the second version 2. The
    // order on the command line must therefore be kept.
    for (const auto& folder : line.positionals()) options.versions.emplace_back(folder);
    if (!makeRelease(options, error)) return fail(error);
    note("release tree ready: " + options.output.string() + " (serve it with nginx -p " +
         options.output.string() + " -e logs/error.log -c nginx.conf)");
    return 0;
}

// The table of commands, which drives the lookup, the option parsing and the help text. Each row
// lists summary, usage, valued options, flags, function and the two positional limits, in the
// order of Command's fields. A new option has to be added to the row's set as well as to its usage
// text. SIZE_MAX means no upper limit.
const std::map<std::string, Command>& commands() {
    // Built on the first call and kept until the program ends, so the references main takes into
    // it stay valid. The map sorts by name, which is also the order of the printed list.
    static const std::map<std::string, Command> table = {
        {"keygen",
         {"make a check key pair",
          "--private FILE --public FILE [--bits N] [--sign-private FILE --sign-public FILE]\n"
          "  --private FILE  private half as PKCS #8 DER in hex: the launcher's key setting\n"
          "  --public FILE   public half (PEM), for the other commands' --key\n"
          "  --bits N        key size (default 3072)\n"
          "  --sign-private FILE  also make the Ed25519 release key: private half (PEM),\n"
          "                  for release --sign-key; keep it with the publisher only\n"
          "  --sign-public FILE   its public half (PEM): the launcher's release-key setting",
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
          "--out FILE.zip FOLDER",
          {"out"},
          {},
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
          "--out FILE [--mask HEX] FOLDER\n"
          "  --mask HEX      the launcher's four mask bytes (default " +
              maskHex() + ")",
          {"out", "mask"},
          {},
          filelist,
          1,
          1}},
        {"unpack-filelist",
         {"print the entries of a packed file list",
          "[--mask HEX] [--raw OUT] FILE\n"
          "  --raw OUT       also write the unpacked list to OUT",
          {"mask", "raw"},
          {},
          unpackFilelist,
          1,
          1}},
        {"release",
         {"build a complete update-server tree from full game folders",
          "--key PUBLIC --out DIR [--port N] [--server URL...] [--mask HEX]\n"
          "  [--sign-key FILE [--serial N] [--expiry-days N]] V1 V2 ...\n"
          "  V1 V2 ...       full game folders of version 1, 2, ...; step N holds what\n"
          "                  changed from version N-1\n"
          "  --out DIR       the tree to create (must not exist)\n"
          "  --port N        loopback port of its nginx.conf (default 8080)\n"
          "  --server URL    server address for the web seeds (repeatable;\n"
          "                  default http://127.0.0.1:PORT)\n"
          "  --sign-key FILE private release key: writes the signed release.sig\n"
          "  --serial N      release serial, above every earlier one (default: the time\n"
          "                  in seconds since 1970)\n"
          "  --expiry-days N days until launchers refuse the statement (default 30)",
          {"key", "out", "port", "server", "mask", "sign-key", "serial", "expiry-days"},
          {},
          release,
          1,
          SIZE_MAX}},
    };
    return table;
}

// The caller picks the stream: standard output when help was asked for, standard error when the
// command line was wrong.
void usage(std::FILE* to) {
    std::fprintf(to, "usage: quarn-publish [--quiet] COMMAND [options]\n\ncommands:\n");
    // The column is 16 wide, enough for the longest name, unpack-filelist, with its 15 characters.
    for (const auto& [name, command] : commands())
        std::fprintf(to, "  %-16s %s\n", name.c_str(), command.summary);
    std::fprintf(to, "\n'quarn-publish COMMAND --help' describes a command.\n");
}

}  // namespace

// Finds the command, parses the rest of the line against its row and runs it. The exit status is 2
// for a wrong command line, 0 for requested help, and otherwise whatever the command returns.
int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // --quiet is recognised here only ahead of the command name, and repeating it does no harm. It
    // must be removed before the first argument is taken as the command.
    while (!arguments.empty() && arguments.front() == "--quiet") {
        Progress::setEnabled(false);
        arguments.erase(arguments.begin());
    }
    if (arguments.empty() || arguments.front() == "--help" || arguments.front() == "help") {
        // No arguments at all counts as a mistake: usage on standard error and status 2. Asking
        // for help gives the same text on standard output and status 0.
        usage(arguments.empty() ? stderr : stdout);
        return arguments.empty() ? 2 : 0;
    }
    const auto found = commands().find(arguments.front());
    if (found == commands().end()) {
        std::fprintf(stderr, "quarn-publish: unknown command \"%s\"\n", arguments.front().c_str());
        usage(stderr);
        return 2;
    }
    const std::string& name = found->first;
    const Command& command = found->second;
    CommandLine line(command.valued, command.flags);
    std::string error;
    // The command name goes, so that parse sees only options and positional arguments and does not
    // count the name among them. `name` refers to the table's key and is unaffected.
    arguments.erase(arguments.begin());
    if (!line.parse(arguments, error)) {
        std::fprintf(stderr, "quarn-publish %s: %s\nusage: quarn-publish %s %s\n", name.c_str(),
                     error.c_str(), name.c_str(), command.usage.c_str());
        return 2;
    }
    // Tested before the arguments are counted, so that `pack --help` works without a folder.
    if (line.has("help")) {
        std::printf("quarn-publish %s: %s\nusage: quarn-publish %s %s\n", name.c_str(),
                    command.summary, name.c_str(), command.usage.c_str());
        return 0;
    }
    const std::size_t count = line.positionals().size();
    // The commands index positionals()[0] without a test of their own, so this check has to stay
    // ahead of run.
    if (count < command.minPositionals || count > command.maxPositionals) {
        std::fprintf(stderr,
                     "quarn-publish %s: wrong number of arguments\nusage: quarn-publish %s %s\n",
                     name.c_str(), name.c_str(), command.usage.c_str());
        return 2;
    }
    return command.run(line);
}
