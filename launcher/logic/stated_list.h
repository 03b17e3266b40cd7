// Lists the release statement states beside the step list (the file manifest, the list of
// dropped files), fetched the one way: from where the step list came from, into the
// launcher's download folder, cut off at the stated size.
#pragma once

#include <string>

#include "launcher/config/release_statement.h"

namespace logic {

class launcherLogicThread;

// The local path of the list `name`, downloaded whole into launcher/update/NAME with at
// most `stated`'s size; empty when the download failed. The caller compares the bytes
// with the statement and removes the file once read.
std::wstring downloadStatedList(launcherLogicThread& logic, const std::string& name,
                                const config::release::StatedFile& stated);

}  // namespace logic
