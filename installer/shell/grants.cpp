#include "grants.h"

#include <algorithm>

namespace quillmark::shell {

bool is_granted(std::span<const Grant> grants, std::string_view window_label, std::string_view operation) {
    return std::ranges::any_of(grants, [&](const Grant& grant) {
        return grant.window_label == window_label && grant.operation == operation;
    });
}

} // namespace quillmark::shell
