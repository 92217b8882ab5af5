#include "content_policy.h"

namespace quillmark::shell {

std::string page_content_policy(std::string_view base, std::string_view script_hash_source,
                                std::string_view ipc_source) {
    std::string policy(base);
    const auto script_src = policy.find("script-src");
    const auto directive_end = policy.find(';', script_src);
    policy.insert(directive_end == std::string::npos ? policy.size() : directive_end,
                  " " + std::string(script_hash_source));
    return policy + "; connect-src " + std::string(ipc_source);
}

} // namespace quillmark::shell
