// Checks a served release tree the way the launcher will read it, before players do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "publisher/file_list_maker.h"
#include "publisher/text_formats.h"

namespace publisher {

// One fault: a cause, with what it kept from being checked.
struct Fault {
    std::string check;    // the check that found it
    std::string kind;     // stable, for scripts: "archive-differs", "repair-copy-missing", ...
    std::string path;     // the damaged file, relative to the tree ("www/pds/..."); may be empty
    std::string message;  // in words, naming the file and both values where two differ
    // What could not be checked because of it, in short ("its torrent's pieces").
    std::vector<std::string> consequences;
};

// What the checks share: the tree, what earlier checks read from it, and the faults found.
struct ServedTree {
    std::filesystem::path root;  // the tree (www/ below it)
    Mask mask{};
    std::vector<Step> steps;  // the step list, once read
    // Each file as an installation that applied every step holds it.
    struct Installed {
        std::uint32_t crc = 0;  // CRC register
        std::uint64_t size = 0;
        unsigned mode = 0;  // permission bits its archive entry stores
    };
    std::map<std::string, Installed> installed;
    // The folders an installation that applied every step holds, and for each file a
    // step installed that a later one took away, how (for the faults).
    std::set<std::string> folders;
    std::map<std::string, std::string> removed;
    // The paths each step drops (FileDrops.txt), by version, once read.
    std::map<int, std::vector<std::string>> drops;
    std::vector<FileListEntry> fileList;  // once read
    bool fileListRead = false;
    // The repair copy of each listed file, as read for the file list: size and SHA-256.
    std::map<std::string, std::pair<std::uint64_t, std::string>> repairs;

    // Files whose installed form is not known, because the step archive that installs
    // them is itself at fault or cannot be read whole: name -> that archive's path. What
    // an installation holds after such a step is not known for any name either: the
    // first of them is unreadableStep, and a file the steps seem to install otherwise
    // than listed is its consequence.
    std::map<std::string, std::string> hidden;
    std::string unreadableStep;

    std::vector<Fault> faults;
    std::vector<std::string> warnings;  // what verify --json reports beside the faults

    std::filesystem::path underPds(const std::string& url) const { return root / "www/pds" / url; }
    // The path faults name for a served file below www/pds/.
    static std::string pdsPath(const std::string& url) { return "www/pds/" + url; }

    // Whether a fault names `path` already: what else is wrong with that file is a
    // consequence, folded into it with fold().
    bool faulted(const std::string& path) const;
    // Notes in the fault at `path` that `what` could not be checked because of it.
    void fold(const std::string& path, const std::string& what);
};

// How a check reports: fault(kind, path, message) for a fault of a kind of its own at a
// file; fault(message) for one without (its kind is the check's name). A fault at a path
// an earlier check found at fault already is that fault's consequence: it is folded into
// the earlier one instead of being counted again.
class FaultSink {
public:
    FaultSink(ServedTree& tree, std::string check) : tree_(tree), check_(std::move(check)) {}
    void operator()(const std::string& kind, const std::string& path,
                    const std::string& message) const;
    void operator()(const std::string& message) const;

private:
    ServedTree& tree_;
    std::string check_;
};

// One check: records each fault found with `fault`. Later checks see what earlier ones
// read, so a step list that cannot be read leaves nothing to check for the others. A new
// check names each fault's file, asks tree.faulted() before reporting what follows from
// a file already at fault, and goes in treeChecks() after the checks whose results it reads.
struct TreeCheck {
    const char* name;
    std::function<void(ServedTree&, const FaultSink& fault)> run;
};

// The checks in order: the step list, each step's torrent against its archive (and, where
// they disagree, the check value decides which of the two is at fault), each check value
// (needs the check key loaded, see loadCheckKey), each archive against the archive
// library's rules (no name both a file and a folder in one step), the file list against
// what the steps install applied in order and the repair copies, the file manifest
// against the file list, the steps and the repair copies, the clone list against the
// server's quarn.exe. The archives check reads the list of dropped files too: an
// installation loses each step's drops once it applied the step. A check of a witness
// the others defer to (the signed statement) goes right after the step list.
std::vector<TreeCheck> treeChecks();

// A check's result: its name and how many faults it found.
struct CheckResult {
    std::string name;
    std::size_t faults = 0;
};

// Runs `checks` over `tree`; the faults are in tree.faults.
std::vector<CheckResult> runChecks(ServedTree& tree, const std::vector<TreeCheck>& checks);

// Prints a line per fault ("check: message (so: ... cannot be checked)") and "check: ok"
// for each check without one, in the checks' order.
void printChecks(const ServedTree& tree, const std::vector<CheckResult>& results, std::FILE* out);

// The report as one JSON object: ok, faults (check, kind, path when there is one,
// message, consequences), warnings, checks (name, ok, faults).
std::string checksJson(const ServedTree& tree, const std::vector<CheckResult>& results);

// runChecks and printChecks. The number of faults.
[[nodiscard]] std::size_t verifyTree(ServedTree& tree, const std::vector<TreeCheck>& checks,
                                     std::FILE* out);

}  // namespace publisher
