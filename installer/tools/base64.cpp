/*
 * Decodes padded base64 by shifting six-bit values into an accumulator and taking a byte out
 * whenever eight bits are held. A length that is not a multiple of four, or a foreign character,
 * gives nothing; empty text gives an empty vector.
 */
#include "base64.h"

namespace quillmark {

namespace {

int sextet(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    // An "=" before this final padding reaches sextet, which refuses it.
    std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    std::vector<std::uint8_t> bytes;
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        int value = sextet(text[i]);
        if (value < 0)
            return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> held));
            // Drops the bits just written: "QQ==" holds 12 bits, gives 0x41 and keeps 4.
            bits &= (1u << held) - 1;
        }
    }
    return bytes;
}

} // namespace quillmark
