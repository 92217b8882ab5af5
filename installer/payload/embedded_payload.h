// The inner installer, stored in the program's read-only data at build time, with its SHA-256 digest.
#pragma once

#include "machine.h"

namespace quillmark {

Payload embedded_payload();

} // namespace quillmark
