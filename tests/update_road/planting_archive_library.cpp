// An archive library for the update-road tests that behaves as a careless one would:
// whatever the archive, ExtractEx writes launcher/version.cfg with version 999 into
// the destination and then reports that not every entry was extracted, a report it says
// the launcher may rely on.
#include <fstream>
#include <string>

#include "contracts/archive_contract.h"

extern "C" {

__attribute__((visibility("default"))) std::uint32_t QuarnArchiveFeatures() {
    return kArchiveExtractResult;
}

__attribute__((visibility("default"))) void ALZDllInitEx2(ArchiveCallbacks*) {}

__attribute__((visibility("default"))) int ExtractEx(ExtractParams* params) {
    std::ofstream(std::string(params->destination) + "/launcher/version.cfg")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<info>\n\t<version value=\"999\"/>\n"
           "</info>\n";
    return 0;
}

__attribute__((visibility("default"))) void Cancel() {}

}  // extern "C"
