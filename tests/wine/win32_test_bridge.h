// What the Win32 test bridges share: the folder they run from, and the command bridge over standard input and
// output on the Win32 machine, with the staging area and elevated runner a test puts in place of the real
// ones.
#pragma once

#include <string>

#include "machine.h"

namespace quillmark::win32 {

// The folder of this program, without a trailing backslash.
std::wstring program_folder();

// Serves JSON requests from standard input until it ends; returns the process's exit status.
int run_test_bridge(StagingArea& staging, ElevatedRunner& elevation);

} // namespace quillmark::win32
