// launcher/clone/launcher.cfg, the XML list of check values the server's copies carry.
#include <cstdint>

#include "fuzz/scratch.h"
#include "launcher/common/strings.h"
#include "launcher/logic/clone_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::writeScratchFile("launcher/clone/launcher.cfg", data, size);
    (void)logic::readCloneList(common::toWide(path));
    return 0;
}
