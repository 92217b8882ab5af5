// The script the shell injects into the page before the page's own scripts run.
#pragma once

#include <string_view>

namespace quillmark::shell {

std::string_view shell_script();

// SHA-256 of the script as a content-policy hash source: 'sha256-' + 44 base64 characters + '.
std::string_view shell_script_hash_source();

} // namespace quillmark::shell
