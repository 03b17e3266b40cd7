#include <locale.h>
#include <sched.h>

#include <algorithm>
#include <thread>

#include "archive/thread_setup.h"

namespace unpack {

Utf8EntryNames::Utf8EntryNames() {
    const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (utf8) {
        utf8_ = utf8;
        previous_ = ::uselocale(utf8);
    }
}

Utf8EntryNames::~Utf8EntryNames() {
    if (utf8_) {
        ::uselocale(static_cast<locale_t>(previous_));
        ::freelocale(static_cast<locale_t>(utf8_));
    }
}

std::size_t usableCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return static_cast<std::size_t>(CPU_COUNT(&allowed));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace unpack
