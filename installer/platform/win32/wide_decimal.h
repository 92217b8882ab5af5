// Numbers as wide text.
#pragma once

#include <cstdint>
#include <string>

namespace quillmark::win32 {

// The decimal digits of `number`. Unlike std::to_wstring, it does not link the C library's wide formatter in.
inline std::wstring wide_decimal(std::uint64_t number) {
    const std::string digits = std::to_string(number);
    return std::wstring(digits.begin(), digits.end());
}

} // namespace quillmark::win32
