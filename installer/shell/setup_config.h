// The built-in configuration of Quillmark Setup.
#pragma once

#include "shell_config.h"

namespace quillmark::shell {

const ShellConfig& setup_config();

} // namespace quillmark::shell
