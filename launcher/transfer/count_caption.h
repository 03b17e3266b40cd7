// The caption "count / total" that the file check shows after every examined file.
#pragma once

#include <cstdint>
#include <string>

namespace transfer {

// Kept as one text whose count is raised in place: formatting both numbers afresh for
// each of hundreds of thousands of small files cost about as much as examining them.
class CountCaption {
public:
    // Reads "0 / total".
    explicit CountCaption(std::int64_t total);

    // Raises the count by one.
    void next();
    const std::wstring& text() const { return text_; }

private:
    std::wstring text_;       // the count's digits, " / ", the total's digits
    std::size_t digits_ = 1;  // how many digits the count has
};

}  // namespace transfer
