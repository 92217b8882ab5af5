// The inner installer, stored in the program's read-only data at build time.
#pragma once

#include "machine.h"

namespace quillmark {

Payload embedded_payload();

} // namespace quillmark
