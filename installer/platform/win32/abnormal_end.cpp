#include "abnormal_end.h"

#include <windows.h>

#include <cstdlib>

namespace quillmark {

namespace {

// The status abort() gives on Windows; here without the C runtime's "abnormal program termination" box.
constexpr UINT abnormal_exit_status = 3;

} // namespace

void end_abnormally() {
    TerminateProcess(GetCurrentProcess(), abnormal_exit_status);
    // Not reached: a process that terminates itself does not come back from TerminateProcess.
    std::_Exit(abnormal_exit_status);
}

} // namespace quillmark
