#include "publisher/json_writer.h"

#include <gtest/gtest.h>

namespace publisher {
namespace {

// Strings reach JSON as RFC 8259 wants them: quotes, backslashes and control characters
// escaped, well-formed UTF-8 kept, each byte of anything else replaced by U+FFFD.
TEST(JsonWriterTest, StringsAreEscapedAndMadeUtf8) {
    const std::string replacement = "\xEF\xBF\xBD";
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
        {"a\nb\tc\rd\be\ff", R"("a\nb\tc\rd\be\ff")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"\x01\x1F\x7F", R"("\u0001\u001F\u007F")"},
        {"Gr\xC3\xBC\xC3\x9F \xE2\x80\xA6 \xF0\x9F\x8E\xAE",
         "\"Gr\xC3\xBC\xC3\x9F \xE2\x80\xA6 \xF0\x9F\x8E\xAE\""},
        {"\xFF\xFE", "\"" + replacement + replacement + "\""},  // never UTF-8
        {"a\x80z", "\"a" + replacement + "z\""},                // stray continuation
        {"\xC0\x80", "\"" + replacement + replacement + "\""},  // overlong NUL
        {"\xE0\x80\xAF", "\"" + replacement + replacement + replacement + "\""},  // overlong '/'
        {"\xED\xA0\x80", "\"" + replacement + replacement + replacement + "\""},  // surrogate
        {"\xF4\x90\x80\x80", "\"" + std::string(4, '?') + "\""},                  // above U+10FFFF
        {"cut \xE2\x82", "\"cut " + replacement + replacement + "\""},            // cut short
    };
    for (const auto& c : cases) {
        std::string expected = c.out;
        if (expected.find('?') != std::string::npos) {
            expected.clear();
            for (const char ch : c.out) expected += ch == '?' ? replacement : std::string(1, ch);
        }
        EXPECT_EQ(jsonString(c.in), expected) << c.in;
    }
}

TEST(JsonWriterTest, CommasAndNestingFollowTheCalls) {
    JsonWriter json;
    json.beginObject()
        .key("ok")
        .value(false)
        .key("n")
        .value(std::uint64_t{18446744073709551615u})
        .key("list")
        .beginArray()
        .value(-1)
        .null()
        .beginObject()
        .endObject()
        .beginArray()
        .endArray()
        .value("x")
        .endArray()
        .key("last")
        .value(std::int64_t{0})
        .endObject();
    EXPECT_EQ(json.text(),
              R"({"ok":false,"n":18446744073709551615,"list":[-1,null,{},[],"x"],"last":0})");
}

}  // namespace
}  // namespace publisher
