// Ending the process as an abnormal termination when Setup cannot start.
#pragma once

namespace quillmark {

// Ends the process at once: no clean-up, no exit handlers, no unwinding, and no dialog of the C runtime.
[[noreturn]] void end_abnormally();

} // namespace quillmark
