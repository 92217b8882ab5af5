// Text conversions between Windows' UTF-16 and the UTF-8 held everywhere else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmark {

// Converts UTF-16 to UTF-8, replacing every unpaired surrogate with U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view units);

// Converts UTF-16 to UTF-8, or gives nothing when an unpaired surrogate is present.
std::optional<std::string> utf16_to_utf8(std::u16string_view units);

// Converts UTF-8 to UTF-16, or gives nothing when the input is not valid UTF-8.
std::optional<std::u16string> utf8_to_utf16(std::string_view text);

// Decodes bytes as UTF-8, replacing each maximal invalid subsequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Unicode White_Space property.
bool is_white_space(char32_t code_point);

// Trims White_Space from both ends, then every double quote from both ends.
std::string trim_space_then_quotes(std::string_view text);

// Lower-cases ASCII A-Z only; every other byte is kept.
std::string ascii_lower(std::string_view text);

// Decodes the code point at `index` (U+FFFD for an invalid sequence) and moves `index` past it.
char32_t decode_utf8_at(std::string_view text, std::size_t& index);

} // namespace quillmark
