#include <unistd.h>

#include <cerrno>

#include "ui/console/output.h"

namespace console_ui {

bool writeAllTo(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace console_ui
