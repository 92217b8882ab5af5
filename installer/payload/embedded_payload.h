// The inner installer, stored in the program's read-only data at build time.
#pragma once

#include <span>

namespace quillmark {

std::span<const unsigned char> embedded_payload();

} // namespace quillmark
