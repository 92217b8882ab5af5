// Windows error codes and texts as the stand-in machine reports them.
#pragma once

#include <cstdint>
#include <string>

namespace quillmark::standin {

inline constexpr std::uint32_t error_file_not_found = 2;
inline constexpr std::uint32_t error_access_denied = 5;
inline constexpr std::uint32_t error_unsupported_type = 1630;
inline constexpr std::uint32_t error_more_data = 234;
inline constexpr std::uint32_t error_invalid_name = 123;
inline constexpr std::uint32_t error_cancelled = 1223;
inline constexpr std::uint32_t error_elevation_required = 740;

// The Windows error code closest to a Linux errno.
std::uint32_t windows_error_of(int errno_value);

// The system's message for a Windows error code, as FormatMessageW gives it without trailing white space.
std::string windows_error_text(std::uint32_t code);

} // namespace quillmark::standin
