// The small text files the launcher downloads or carries: the clone list
// (launcher/clone/launcher.cfg) and the list of update steps (urlinfo_new.ini).
#pragma once

#include <istream>
#include <string>
#include <utility>
#include <vector>

namespace publisher {

// One file of the clone list: its installation path with a leading "/" ("/quarn.exe")
// and its check value.
struct CloneEntry {
    std::string name;
    std::string check;
};

// The XML text of launcher/clone/launcher.cfg. False with a reason for a name without
// its leading "/" or a name given twice.
[[nodiscard]] bool renderLauncherCfg(const std::vector<CloneEntry>& entries, std::string& xml,
                                     std::string& error);

// One update step as the launcher reads it.
struct Step {
    int version = 0;
    std::string torrenturl;  // below the download base ("/pds/")
    std::string fileurl;     // the archive below the download base; names the local copy
    std::string validation;  // check value of the archive
    std::string subfileurl;  // carried, read by nobody
};

// The INI text of urlinfo_new.ini, steps in the given order. False with a reason for a
// step the launcher would misread: a version below 1 or given twice, a torrenturl or
// fileurl without a "/" before its file name, a value with a line break or with blanks
// at either end (the reader trims them), an empty check value.
[[nodiscard]] bool renderUrlInfo(const std::vector<Step>& steps, std::string& ini,
                                 std::string& error);

// The steps of an urlinfo_new.ini text, in its order ("updateinfo.updateindex" sections
// "1" to N). False with a reason for a text the launcher could not use.
[[nodiscard]] bool readUrlInfo(const std::string& ini, std::vector<Step>& steps,
                               std::string& error);

// Reads steps from lines "VERSION TORRENTURL FILEURL VALIDATION [SUBFILEURL]" (fields
// separated by blanks; empty lines and lines starting with "#" ignored). False with the
// line number of the first bad line.
[[nodiscard]] bool parseSteps(std::istream& in, std::vector<Step>& steps, std::string& error);

}  // namespace publisher
