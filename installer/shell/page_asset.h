// One file of the page, stored Brotli-compressed in the program.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace quillmark::shell {

struct PageAsset {
    // The path the page asks for, with its leading slash ("/index.html").
    std::string_view key;
    std::string_view content_type;
    std::span<const unsigned char> compressed;
    std::size_t served_size;
};

} // namespace quillmark::shell
