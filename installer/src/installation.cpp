#include "installation.h"

#include <algorithm>

#include "product.h"
#include "text.h"
#include "windows_path.h"

namespace quillmark {

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t error_cancelled = 1223;
constexpr int removal_attempts = 20;
constexpr auto removal_pause = 150ms;
constexpr auto wait_slice = 200ms;

std::string prepare_failure(const StagingArea& staging, OsError error) {
    return "Could not prepare the installer: " + staging.error_text(error.code) + " (os error " +
           std::to_string(error.code) + ")";
}

// Writes the payload straight from where it lies; a write that moves nothing ends the loop.
Expected<Unit, std::string> write_payload(const Machine& machine, FileHandle file) {
    std::span<const unsigned char> rest = machine.payload;
    while (!rest.empty()) {
        auto written = machine.staging.write(file, rest);
        if (!written)
            return Unexpected{prepare_failure(machine.staging, written.error())};
        if (*written == 0)
            return Unexpected{std::string("Could not prepare the installer: failed to write whole buffer")};
        rest = rest.subspan(std::min(*written, rest.size()));
    }
    return Unit{};
}

Expected<Unit, std::string> stage_installer(const Machine& machine, std::u16string_view folder,
                                            std::u16string_view installer) {
    if (auto created = machine.staging.create_folders(folder); !created)
        return Unexpected{prepare_failure(machine.staging, created.error())};
    auto file = machine.staging.create_file(installer);
    if (!file)
        return Unexpected{prepare_failure(machine.staging, file.error())};
    auto written = write_payload(machine, *file);
    machine.staging.close(*file);
    return written;
}

Expected<Unit, std::string> outcome_of_exit(std::uint32_t code) {
    if (code == 0)
        return Unit{};
    if (code == 2)
        return Unexpected{
            std::string("Setup could not finish. If Quillmark is open, close it and try again.")};
    return Unexpected{"Setup could not finish (code " + std::to_string(code) +
                      "). Restart your PC and try again."};
}

// Starts the staged installer elevated and waits for its end; emits both stages as they happen.
Expected<Unit, std::string> run_staged(const Machine& machine, std::u16string_view installer,
                                       bool desktop_shortcut, const StageEmitter& emit_stage) {
    if (!utf16_to_utf8(installer))
        return Unexpected{std::string("bad temp path")};
    std::u16string_view parameters = desktop_shortcut ? u"/S" : u"/S /NODESKTOP";
    emit_stage(stage_permission);
    ElevatedStart started = machine.elevation.start(installer, parameters);
    if (started.failure == error_cancelled)
        return Unexpected{std::string("cancelled")};
    if (started.failure)
        return Unexpected{"Windows could not start the installer (error " + std::to_string(*started.failure) +
                          ")."};
    if (!started.process)
        return Unexpected{std::string("Windows could not start the installer.")};

    emit_stage(stage_installing);
    ProcessHandle process = *started.process;
    WaitResult waited;
    do {
        waited = machine.elevation.wait(process, wait_slice);
    } while (waited == WaitResult::TimedOut);
    // A wait that fails will fail again: stop waiting instead of spinning for ever.
    std::optional<std::uint32_t> code;
    if (waited == WaitResult::Exited)
        code = machine.elevation.exit_code(process);
    machine.elevation.close(process);
    if (waited == WaitResult::Failed)
        return Unexpected{
            std::string("Setup could not wait for the installer to finish. Restart your PC and try again.")};
    return outcome_of_exit(code.value_or(1));
}

void remove_staging(const Machine& machine, std::u16string_view folder) {
    for (int attempt = 0; attempt < removal_attempts; ++attempt) {
        if (machine.staging.remove_tree(folder))
            return;
        machine.elevation.sleep(removal_pause);
    }
}

} // namespace

Expected<Unit, std::string> run_install(const Machine& machine, bool desktop_shortcut,
                                        const StageEmitter& emit_stage) {
    auto temp = machine.staging.temp_folder();
    if (!temp)
        return Unexpected{prepare_failure(machine.staging, temp.error())};
    std::string folder_name =
        std::string(staging_folder_prefix) + std::to_string(machine.staging.current_process_id());
    std::u16string folder = join_windows_path(*temp, *utf8_to_utf16(folder_name));
    std::u16string installer = join_windows_path(folder, *utf8_to_utf16(staged_installer_name));

    if (auto staged = stage_installer(machine, folder, installer); !staged)
        return staged;
    auto outcome = run_staged(machine, installer, desktop_shortcut, emit_stage);
    remove_staging(machine, folder);
    return outcome;
}

} // namespace quillmark
