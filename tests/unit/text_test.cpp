#include <gtest/gtest.h>

#include "text.h"

using namespace quillmark;

TEST(Utf16, UnpairedSurrogatesBecomeReplacementCharacters) {
    struct Case {
        std::u16string in;
        std::string out;
    };
    const Case cases[] = {
        {u"C:\\Program Files\\Quillmark", "C:\\Program Files\\Quillmark"},
        {u"caf\u00e9 \u6587", "caf\xC3\xA9 \xE6\x96\x87"},
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"}, // a proper pair
        {std::u16string(u"a") + char16_t(0xD800) + u"b", "a\xEF\xBF\xBD"
                                                         "b"},      // lone high
        {std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD"},      // lone low
        {std::u16string(u"x") + char16_t(0xD800), "x\xEF\xBF\xBD"}, // high at the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf16_to_utf8_lossy(c.in), c.out);
    EXPECT_FALSE(utf16_to_utf8(std::u16string(1, char16_t(0xD800))).has_value());
    EXPECT_EQ(*utf16_to_utf8(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(*utf8_to_utf16("\xF0\x9F\x98\x80"), u"\xD83D\xDE00");
    EXPECT_FALSE(utf8_to_utf16("\xC3").has_value());
}

TEST(Utf8Lossy, InvalidSequencesAreReplacedAndTheRestKept) {
    EXPECT_EQ(utf8_lossy("\xFF\"quillmark.exe\"\xC3"), "\xEF\xBF\xBD\"quillmark.exe\"\xEF\xBF\xBD");
    EXPECT_EQ(utf8_lossy("a\xE2\x82z"), "a\xEF\xBF\xBDz"); // truncated sequence: one replacement
    EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"); // encoded surrogate
    EXPECT_EQ(utf8_lossy("\xE2\x82\xAC"), "\xE2\x82\xAC");
}

TEST(Trim, WhiteSpaceOnceThenQuotes) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"  \"C:\\Apps\\Quillmark\"  ", "C:\\Apps\\Quillmark"},
        {"\" C:\\Apps \"", " C:\\Apps "}, // space inside the quotes stays
        {"\xC2\xA0\xE3\x80\x80"
         "C:\\Q\xE2\x80\xA9",
         "C:\\Q"}, // NBSP, ideographic space, paragraph separator
        {"\xC2\x85\t\r\nC:\\Q\x0B\x0C", "C:\\Q"},
        {"\"\"\"", ""},
        {"   ", ""},
        {"\" \"", " "},
        {"\xE2\x80\x8B"
         "C:\\Q",
         "\xE2\x80\x8B"
         "C:\\Q"}, // zero-width space is not White_Space
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim_space_then_quotes(c.in), c.out) << c.in;
}

TEST(AsciiLower, FoldsOnlyAsciiCapitals) {
    EXPECT_EQ(ascii_lower("QUILLMARK.EXE \xC3\x89"), "quillmark.exe \xC3\x89");
}
