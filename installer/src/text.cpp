#include "text.h"

namespace quillmark {

namespace {

constexpr char32_t replacement = 0xFFFD;

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_high(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Decodes one UTF-16 code point at `i`, advancing it; unpaired surrogates come back as nothing.
std::optional<char32_t> next_utf16(std::u16string_view units, std::size_t& i) {
    char16_t u = units[i++];
    if (is_high(u) && i < units.size() && is_low(units[i]))
        return 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i++]) - 0xDC00);
    if (is_high(u) || is_low(u))
        return std::nullopt;
    return u;
}

struct Utf8Step {
    char32_t code_point;
    std::size_t length; // bytes consumed; at least 1
    bool valid;
};

// Decodes one UTF-8 sequence; an invalid one consumes its maximal valid prefix (at least one byte).
Utf8Step decode_utf8(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80)
        return {b0, 1, true};
    std::size_t need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2, cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3, cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return {replacement, 1, false};
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= s.size())
            return {replacement, k, false};
        unsigned char b = byte(i + k);
        if (b < lo || b > hi)
            return {replacement, k, false};
        lo = 0x80, hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, k, true};
}

// Converts UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD when `lossy`, else ends the conversion.
std::optional<std::string> convert_utf16(std::u16string_view units, bool lossy) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size();) {
        auto code_point = next_utf16(units, i);
        if (!code_point && !lossy)
            return std::nullopt;
        append_utf8(out, code_point.value_or(replacement));
    }
    return out;
}

} // namespace

std::string utf16_to_utf8_lossy(std::u16string_view units) {
    return *convert_utf16(units, true);
}

std::optional<std::string> utf16_to_utf8(std::u16string_view units) {
    return convert_utf16(units, false);
}

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto step = decode_utf8(text, i);
        if (!step.valid)
            return std::nullopt;
        i += step.length;
        if (step.code_point >= 0x10000) {
            char32_t v = step.code_point - 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            out += static_cast<char16_t>(step.code_point);
        }
    }
    return out;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        auto step = decode_utf8(bytes, i);
        append_utf8(out, step.code_point);
        i += step.length;
    }
    return out;
}

char32_t decode_utf8_at(std::string_view text, std::size_t& index) {
    auto step = decode_utf8(text, index);
    index += step.length;
    return step.code_point;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string trim_space_then_quotes(std::string_view text) {
    // Find the byte range of the first and last non-space code points.
    std::size_t begin = text.size(), end = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t at = i;
        if (!is_white_space(decode_utf8_at(text, i))) {
            if (begin == text.size())
                begin = at;
            end = i;
        }
    }
    if (begin >= end)
        return {};
    std::string_view inner = text.substr(begin, end - begin);
    std::size_t first = inner.find_first_not_of('"');
    if (first == std::string_view::npos)
        return {};
    std::size_t last = inner.find_last_not_of('"');
    return std::string(inner.substr(first, last - first + 1));
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace quillmark
