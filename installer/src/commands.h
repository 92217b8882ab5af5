// The five page commands and the one event the backend sends to the page.
#pragma once

#include <string>
#include <string_view>

#include "command_request.h"
#include "installed_product.h"
#include "machine.h"

namespace quillmark {

// Answers (or hands on) a request for one of the five commands and gives true; false for any other name.
bool dispatch_command(CommandRequest& request, AppHandle& app, const Machine& machine);

// Sends "setup-stage" with `stage`; a failure to deliver is ignored.
void emit_setup_stage(AppHandle& app, std::string_view stage);

// The compact JSON text of a SetupInfo, keys in the order version, installed, install_dir, app_running.
std::string encode_setup_info(const SetupInfo& info);

} // namespace quillmark
