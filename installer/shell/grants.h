// The check of a page request for a shell operation against the configured grants.
#pragma once

#include <span>
#include <string_view>

#include "shell_config.h"

namespace quillmark::shell {

bool is_granted(std::span<const Grant> grants, std::string_view window_label, std::string_view operation);

} // namespace quillmark::shell
