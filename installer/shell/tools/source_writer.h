// Helpers of the build-time tools that turn files into C++ sources.
#pragma once

#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace quillmark::shell::tools {

inline std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// `static const unsigned char name[] = {...};`, with one extra zero byte so that empty input still compiles.
inline void write_byte_array(std::ostream& out, std::string_view name, std::string_view bytes) {
    out << "alignas(16) static const unsigned char " << name << "[] = {";
    std::size_t column = 0;
    for (unsigned char byte : bytes) {
        out << (column++ % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(byte) << ',';
    }
    out << "\n    0};\n";
}

// `text` as a C++ string literal made of hexadecimal escapes, safe for any content.
inline void write_string_literal(std::ostream& out, std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    out << '"';
    std::size_t column = 0;
    for (unsigned char byte : text) {
        if (++column % 32 == 0)
            out << "\"\n    \"";
        out << "\\x" << digits[byte >> 4] << digits[byte & 15];
    }
    out << '"';
}

} // namespace quillmark::shell::tools
