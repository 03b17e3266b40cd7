#include "ui/console/log_lines.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "contracts/launcher_ui_interface.h"
#include "ui/console/text.h"

namespace console_ui {
namespace {

constexpr std::string_view kBadFile[] = {
    "File not found : ", "File other error : ", "File invalid size : ", "File crc error : ",
    "File bad entry : "};
constexpr std::string_view kRepair[] = {"file update : ", "updafe fail : "};
constexpr std::string_view kCount = "total count : ";

// Words in the launcher's lines that only appear when something went wrong: "download
// failed : ...", "... could not be downloaded ...", "not enough disk space : ...", "the
// update list holds no step", "torrent stopped writing its data", "... larger than the N
// bytes allowed", "this installation names no update server (...)", a library's error text.
constexpr std::string_view kCauseWords[] = {
    "fail",      "could not", "cannot",  "can't",       "not valid",   "is not ",
    "differs",   "holds no",  "has no ", "did not",     "no local",    "disk space",
    "no space",  "stopped",   "lost",    "not reached", "error",       "refused",
    "timed out", "denied",    "no such", "unreachable", "larger than", "names no"};

bool startsWithAny(std::string_view line, auto&& prefixes) {
    return std::any_of(std::begin(prefixes), std::end(prefixes),
                       [&](std::string_view prefix) { return line.starts_with(prefix); });
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c < 0x80 ? std::tolower(c) : c);
    });
    return out;
}

}  // namespace

bool isFailureSummary(std::string_view line) {
    return line.find("has not reached the latest version") != std::string_view::npos;
}

bool isBadFileResult(std::string_view line) {
    return startsWithAny(line, kBadFile);
}

bool isRepairResult(std::string_view line) {
    return startsWithAny(line, kRepair);
}

LogKind classifyLog(std::string_view line) {
    static const std::string kGameStart = toUtf8(ui_contract::kGameStartFailed);
    if (line.starts_with(kGameStart)) return LogKind::GameStartFailed;
    if (isBadFileResult(line) || isRepairResult(line) || line.starts_with(kCount))
        return LogKind::CheckResult;
    const std::string text = lowered(line);
    for (std::string_view word : kCauseWords) {
        if (text.find(word) != std::string::npos) return LogKind::FailureCause;
    }
    return LogKind::Detail;
}

}  // namespace console_ui
