/*
 * Steps a caption through 123,456 counts and compares each text with one formatted from scratch.
 */
#include "launcher/transfer/count_caption.h"

#include <gtest/gtest.h>

#include <string>

namespace transfer {

namespace {

std::wstring formatted(std::int64_t count, std::int64_t total) {
    return std::to_wstring(count) + L" / " + std::to_wstring(total);
}

TEST(CountCaption, ReadsAsTheCountFormattedAfreshThroughEveryCarry) {
    // With totals 0 and 7 the count runs past the total, which must not disturb the text or stop
    // the counting.
    for (const std::int64_t total : {std::int64_t{0}, std::int64_t{7}, std::int64_t{123456}}) {
        CountCaption caption(total);
        EXPECT_EQ(caption.text(), formatted(0, total));
        for (std::int64_t count = 1; count <= 123456; ++count) {
            caption.next();
            ASSERT_EQ(caption.text(), formatted(count, total)) << count;
        }
    }
}

}  // namespace

}  // namespace transfer
