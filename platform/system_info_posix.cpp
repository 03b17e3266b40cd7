#include "platform/system_info.h"

#include <sys/utsname.h>

#include <string_view>

namespace platform {

bool is64BitSystem() {
    struct utsname name{};
    if (::uname(&name) != 0) return false;
    const std::string_view machine = name.machine;  // x86_64, aarch64, ppc64le, s390x ...
    return machine.find("64") != std::string_view::npos || machine == "s390x";
}

}  // namespace platform
