// The install command's body: stage the inner installer, run it elevated, report and clean up.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "expected.h"
#include "machine.h"

namespace quillmark {

inline constexpr std::string_view stage_permission = "permission";
inline constexpr std::string_view stage_installing = "installing";

using StageEmitter = std::function<void(std::string_view stage)>;

// Runs the whole install on the calling (worker) thread; success or one sentence for the user.
Expected<Unit, std::string> run_install(const Machine& machine, bool desktop_shortcut,
                                        const StageEmitter& emit_stage);

} // namespace quillmark
