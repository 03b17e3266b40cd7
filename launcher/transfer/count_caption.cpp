/*
 * Adds one as on paper, from the count's last digit leftwards, and leaves the total untouched.
 */
#include "launcher/transfer/count_caption.h"

namespace transfer {

CountCaption::CountCaption(std::int64_t total) : text_(L"0 / " + std::to_wstring(total)) {}

void CountCaption::next() {
    for (std::size_t at = digits_; at-- != 0;) {
        if (text_[at] != L'9') {
            ++text_[at];
            return;
        }
        // A 9 turns to 0 and carries: 199 becomes 200.
        text_[at] = L'0';
    }
    text_.insert(text_.begin(), L'1');  // 9 -> 10, 99 -> 100, ...
    ++digits_;
}

}  // namespace transfer
