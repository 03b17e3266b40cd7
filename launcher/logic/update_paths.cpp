#include "launcher/logic/update_paths.h"

#include <algorithm>

namespace logic {

std::optional<std::wstring> stepFileName(const std::wstring& serverPath) {
    const auto separator = serverPath.find_last_of(L"/\\");
    if (separator == std::wstring::npos) return std::nullopt;
    std::wstring name = serverPath.substr(separator + 1);
    // A zero character would end the name early on its way to the file system.
    if (name.empty() || name == L"." || name == L".." || name.find(L'\0') != std::wstring::npos) {
        return std::nullopt;
    }
    return name;
}

StepProgress downloadProgress(std::int64_t bytesDone, std::int64_t bytesWanted, int step,
                              int stepCount) {
    const std::int64_t k = step;
    // Right after a torrent is added its status can count more bytes done than wanted;
    // the bar must not run past the step.
    const std::int64_t done =
        std::clamp<std::int64_t>(bytesDone, 0, std::max<std::int64_t>(bytesWanted, 0));
    const std::int64_t half = bytesWanted > 0 ? (done * 50) / bytesWanted : 50;
    return {half + (k * 100 - 100), std::int64_t{stepCount} * 100};
}

}  // namespace logic
