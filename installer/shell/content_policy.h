// The content policy under which the shell serves the page.
#pragma once

#include <string>
#include <string_view>

namespace quillmark::shell {

// `base` with `script_hash_source` added to its script-src directive (which it must have) and a connect-src
// directive that admits `ipc_source` alone.
std::string page_content_policy(std::string_view base, std::string_view script_hash_source,
                                std::string_view ipc_source);

} // namespace quillmark::shell
