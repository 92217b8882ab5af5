// Drives the command bridge from JSON lines, so the backend can be exercised from outside any window.
#pragma once

#include <istream>
#include <ostream>

#include "machine.h"

namespace quillmark {

// Answers one request per input line; returns once input has ended and every pending answer has been written.
void run_bridge_driver(std::istream& in, std::ostream& out, const Machine& machine);

} // namespace quillmark
