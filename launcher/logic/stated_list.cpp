#include "launcher/logic/stated_list.h"

#include "launcher/common/paths.h"
#include "launcher/common/strings.h"
#include "launcher/config/override_file.h"
#include "launcher/logic/launcher_logic_thread.h"
#include "platform/files.h"

namespace logic {

std::wstring downloadStatedList(launcherLogicThread& logic, const std::string& name,
                                const config::release::StatedFile& stated) {
    constexpr wchar_t kUpdateDirectory[] = L"launcher/update";
    const std::wstring local =
        common::absolutePath(std::wstring(kUpdateDirectory) + L"/" + common::toWide(name));
    (void)platform::makeDirectories(common::absolutePath(kUpdateDirectory));  // else it fails
    // Bound by the statement: a server that sends more is cut off at once.
    if (!logic.downloadFromPair(config::urlInfoUrls(common::toWide(name)), local,
                                transfer::SizeLimit::atMost(stated.size)))
        return {};
    return local;
}

}  // namespace logic
