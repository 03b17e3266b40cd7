/*
 * Passes both conversions straight to the platform layer, which alone settles the encoding.
 */
#include "launcher/common/strings.h"

#include "platform/encoding.h"

namespace common {

std::string toNarrow(const std::wstring& wide) {
    return platform::narrowFromWide(wide);
}

std::wstring toWide(const std::string& narrow) {
    return platform::wideFromNarrow(narrow);
}

}  // namespace common
