// Standard base64 (RFC 4648, with padding) for the driver's raw-bytes payloads.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quillmark {

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

} // namespace quillmark
