// The launcher's XML configuration files, launcher/update.cfg and launcher/version.cfg,
// both read from the same bytes below the scratch folder (the current directory).
#include <cstdint>

#include "fuzz/scratch.h"
#include "launcher/config/launcher_option.h"
#include "launcher/logic/version_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::writeScratchFile("launcher/update.cfg", data, size);
    fuzz::writeScratchFile("launcher/version.cfg", data, size);
    (void)config::LauncherOption::load();
    (void)logic::readVersionFile();
    return 0;
}
