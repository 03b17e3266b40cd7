// Writes JSON text (RFC 8259) for scripts that read verify's and info's reports. Values
// are written in the order given; the writer puts the commas and escapes the strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace publisher {

class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    // The name of the next member of the object being written.
    JsonWriter& key(std::string_view name);
    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
    JsonWriter& value(std::int64_t number);
    JsonWriter& value(std::uint64_t number);
    JsonWriter& value(int number) { return value(static_cast<std::int64_t>(number)); }
    JsonWriter& value(bool truth);
    JsonWriter& null();

    // The text so far.
    const std::string& text() const { return out_; }

private:
    void beforeValue();

    std::string out_;
    // Per open object or array: whether a member was written yet.
    std::vector<bool> started_;
    bool afterKey_ = false;
};

// `text` as a JSON string with its quotes: '"', '\' and every control character
// escaped (\n, \t, ... or \u00XX). Bytes that are not well-formed UTF-8 (a stray
// continuation byte, a sequence cut short, an overlong form, a surrogate, a code point
// above U+10FFFF) are each replaced by U+FFFD: JSON text must be UTF-8, and a reader
// would refuse the whole report otherwise. Paths on Linux may hold such bytes.
std::string jsonString(std::string_view text);

}  // namespace publisher
