// What is installed and where, whether the product runs, starting it and opening web pages.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expected.h"
#include "machine.h"
#include "windows_path.h"

namespace quillmark {

struct SetupInfo {
    std::string version;
    std::optional<std::string> installed;
    std::string install_dir;
    bool app_running;
};

struct Discovery {
    std::optional<std::string> installed;
    std::string install_dir;
};

inline constexpr std::string_view launch_failure =
    "Quillmark could not be opened. Find it in the Start menu.";
inline constexpr std::string_view bad_link = "bad link";

// One string value of the product's uninstall entry, trimmed; the 32-bit view first, then the 64-bit view.
std::optional<std::string> read_uninstall_value(const Machine& machine, std::string_view value_name);
Discovery discover_install(const Machine& machine);
std::string default_install_dir(const Machine& machine);
SetupInfo setup_info(const Machine& machine);
bool app_running(const Machine& machine);
Expected<Unit, std::string> launch_app(const Machine& machine);
Expected<Unit, std::string> open_link(const Machine& machine, std::string_view url);

// The quoted program path followed by the arguments; arguments holding a space or tab are quoted.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& arguments);

// The https-only address check applied before anything is handed to the shell.
bool is_acceptable_link(std::string_view url);

// Whether task-list output names the product's executable (ASCII case folded).
bool task_list_names_product(std::string_view output);

} // namespace quillmark
