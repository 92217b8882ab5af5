#include "installed_product.h"

#include <array>

#include "product.h"
#include "text.h"

namespace quillmark {

namespace {

// RegGetValueW is given 2,048 bytes: the longest readable value is 1,023 units and its terminator.
constexpr std::size_t registry_buffer_units = 1024;

std::optional<std::string> environment_text(const Machine& machine, std::string_view name) {
    auto value = machine.environment.variable(*utf8_to_utf16(name));
    if (!value)
        return std::nullopt;
    return utf16_to_utf8(*value);
}

} // namespace

std::optional<std::string> read_uninstall_value(const Machine& machine, std::string_view value_name) {
    std::u16string sub_key = *utf8_to_utf16(std::string(uninstall_key_prefix) + std::string(product_name));
    std::u16string name = *utf8_to_utf16(value_name);
    for (RegistryView view : {RegistryView::Bits32, RegistryView::Bits64}) {
        std::array<char16_t, registry_buffer_units> buffer{};
        if (machine.registry.read_string(view, sub_key, name, buffer) != 0)
            continue;
        std::u16string_view units(buffer.data(), buffer.size());
        units = units.substr(0, units.find(u'\0'));
        std::string value = trim_space_then_quotes(utf16_to_utf8_lossy(units));
        if (!value.empty())
            return value;
    }
    return std::nullopt;
}

Discovery discover_install(const Machine& machine) {
    if (auto location = read_uninstall_value(machine, "InstallLocation")) {
        if (machine.paths.exists(join_windows_path(*location, product_executable)))
            return {read_uninstall_value(machine, "DisplayVersion"), *location};
    }
    return {std::nullopt, default_install_dir(machine)};
}

std::string default_install_dir(const Machine& machine) {
    auto base = environment_text(machine, "ProgramW6432");
    if (!base)
        base = environment_text(machine, "ProgramFiles");
    return base.value_or("C:\\Program Files") + "\\" + std::string(product_name);
}

SetupInfo setup_info(const Machine& machine) {
    Discovery found = discover_install(machine);
    bool running = app_running(machine);
    return {std::string(setup_version), std::move(found.installed), std::move(found.install_dir), running};
}

bool app_running(const Machine& machine) {
    std::string tool = join_windows_path(machine.tools.system_folder(), "tasklist.exe");
    std::string filter = "IMAGENAME eq " + std::string(product_executable);
    auto output =
        machine.tools.run_captured(tool, windows_command_line(tool, {"/FI", filter, "/NH", "/FO", "CSV"}));
    return output && task_list_names_product(*output);
}

bool task_list_names_product(std::string_view output) {
    return ascii_lower(utf8_lossy(output)).find(product_executable) != std::string::npos;
}

Expected<Unit, std::string> launch_app(const Machine& machine) {
    std::string folder = discover_install(machine).install_dir;
    std::string executable = join_windows_path(folder, product_executable);
    if (!machine.programs.start(executable, "\"" + executable + "\"", folder))
        return Unexpected{std::string(launch_failure)};
    return Unit{};
}

bool is_acceptable_link(std::string_view url) {
    if (!url.starts_with("https://"))
        return false;
    for (std::size_t i = 0; i < url.size();) {
        char32_t c = decode_utf8_at(url, i);
        if (c == U'"' || is_white_space(c))
            return false;
    }
    return true;
}

Expected<Unit, std::string> open_link(const Machine& machine, std::string_view url) {
    if (!is_acceptable_link(url))
        return Unexpected{std::string(bad_link)};
    machine.addresses.open(url);
    return Unit{};
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& arguments) {
    std::string line = "\"" + std::string(program) + "\"";
    for (const std::string& argument : arguments) {
        line += ' ';
        if (argument.find_first_of(" \t") != std::string::npos)
            line += "\"" + argument + "\"";
        else
            line += argument;
    }
    return line;
}

} // namespace quillmark
