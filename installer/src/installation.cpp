#include "installation.h"

#include <algorithm>
#include <utility>

#include "product.h"
#include "text.h"
#include "windows_path.h"

namespace quillmark {

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t error_cancelled = 1223;
constexpr std::uint32_t error_sharing_violation = 32;
constexpr std::uint32_t error_already_exists = 183;
constexpr int removal_attempts = 20;
constexpr auto removal_pause = 150ms;
constexpr auto wait_slice = 200ms;
// Anti-malware scanners open a new program for a moment, without sharing it. The staged installer's re-open
// and its start wait for such a hold with the patience clean-up shows: 20 tries, 150 ms apart.
constexpr int busy_attempts = 20;
constexpr auto busy_pause = 150ms;

std::string prepare_failure(const StagingArea& staging, OsError error) {
    return "Could not prepare the installer: " + staging.error_text(error.code) + " (os error " +
           std::to_string(error.code) + ")";
}

// Closes a file or folder of the staging area when it goes out of scope.
class StagingHandle {
public:
    StagingHandle(const StagingArea& staging, FileHandle handle) : m_staging(&staging), m_handle(handle) {}
    StagingHandle(StagingHandle&& other) noexcept
        : m_staging(std::exchange(other.m_staging, nullptr)), m_handle(other.m_handle) {}
    StagingHandle(const StagingHandle&) = delete;
    StagingHandle& operator=(const StagingHandle&) = delete;
    StagingHandle& operator=(StagingHandle&&) = delete;
    ~StagingHandle() {
        if (m_staging)
            m_staging->close(m_handle);
    }
    FileHandle get() const { return m_handle; }

private:
    const StagingArea* m_staging;
    FileHandle m_handle;
};

bool is_busy(const Expected<FileHandle, OsError>& opened) {
    return !opened && opened.error().code == error_sharing_violation;
}

bool is_busy(const ElevatedStart& started) {
    return started.failure == error_sharing_violation;
}

// Makes `attempt` again while another program holds the file it needs, up to busy_attempts times in all.
template <typename Attempt> auto retried_while_busy(const Machine& machine, Attempt attempt) {
    auto result = attempt();
    for (int tried = 1; tried < busy_attempts && is_busy(result); ++tried) {
        machine.elevation.sleep(busy_pause);
        result = attempt();
    }
    return result;
}

// Writes the payload straight from where it lies; a write that moves nothing ends the loop.
Expected<Unit, std::string> write_payload(const Machine& machine, FileHandle file) {
    std::span<const unsigned char> rest = machine.payload.bytes;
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

void remove_staging(const Machine& machine, std::u16string_view folder) {
    for (int attempt = 0; attempt < removal_attempts; ++attempt) {
        if (machine.staging.remove_tree(folder))
            return;
        machine.elevation.sleep(removal_pause);
    }
}

// Makes the staging folder afresh and holds it, with every folder above it. Whatever a folder or link left at
// its name holds is never reused: it is removed first, with the clean-up's patience (a scanner or a program
// may still hold the last installer), links unlinked and never followed; what still cannot be removed is
// moved aside, so that one leftover does not make every later install fail.
Expected<StagingHandle, std::string> make_staging_folder(const Machine& machine, std::u16string_view folder) {
    remove_staging(machine, folder);
    auto created = machine.staging.create_folder(folder);
    if (!created && created.error().code == error_already_exists && machine.staging.set_aside(folder))
        created = machine.staging.create_folder(folder);
    if (!created)
        return Unexpected{prepare_failure(machine.staging, created.error())};
    return StagingHandle(machine.staging, *created);
}

// Gives back the rights a seal took, deletes its entry through it and closes it, when it goes out of scope:
// the clean-up's first try, by the handle kept rather than by a name. What it cannot delete is left to the
// removal by path that follows.
class Sealed {
public:
    Sealed(const StagingArea& staging, FileHandle seal) : m_staging(&staging), m_seal(seal) {}
    Sealed(Sealed&& other) noexcept
        : m_staging(std::exchange(other.m_staging, nullptr)), m_seal(other.m_seal) {}
    Sealed(const Sealed&) = delete;
    Sealed& operator=(const Sealed&) = delete;
    Sealed& operator=(Sealed&&) = delete;
    ~Sealed() {
        if (!m_staging)
            return;
        m_staging->unseal(m_seal);
        m_staging->remove_sealed(m_seal);
        m_staging->close(m_seal);
    }

private:
    const StagingArea* m_staging;
    FileHandle m_seal;
};

Expected<Sealed, std::string> sealed(const Machine& machine, FileHandle entry) {
    auto seal = machine.staging.seal(entry);
    if (!seal)
        return Unexpected{prepare_failure(machine.staging, seal.error())};
    return Sealed(machine.staging, *seal);
}

// What must stay as it is until the installer has ended: the folder and every folder above it, the staged
// installer held shared for reading only, and both sealed. Members go in reverse order: the installer's hold
// closes first, so that the file's seal can give its rights back and delete it while the folder's hold still
// pins the folder; the folder's hold, which allows no deletion, closes before the folder's seal does the
// same.
struct Staged {
    Sealed folder_seal;
    StagingHandle folder;
    Sealed file_seal;
    StagingHandle installer;
};

// Writes the payload into a new file and gives it still open for writing.
Expected<StagingHandle, std::string> write_installer(const Machine& machine, std::u16string_view installer) {
    auto file = machine.staging.create_file(installer);
    if (!file)
        return Unexpected{prepare_failure(machine.staging, file.error())};
    StagingHandle written_file(machine.staging, *file);
    if (auto written = write_payload(machine, written_file.get()); !written)
        return Unexpected{written.error()};
    return written_file;
}

// Seals the folder and the written installer while it is still open for writing, so that from the moment it
// is closed nobody but the setup can change it or add anything beside it; then reopens it held against any
// change and checks that it is the payload and that the folder holds it and nothing else.
Expected<Staged, std::string> seal_and_check(const Machine& machine, StagingHandle folder,
                                             StagingHandle written_file, std::u16string_view installer) {
    if (!utf16_to_utf8(installer))
        return Unexpected{std::string("bad temp path")};
    // The file first: a folder's new access list would otherwise be handed down to it.
    auto file_seal = sealed(machine, written_file.get());
    if (!file_seal)
        return Unexpected{file_seal.error()};
    auto folder_seal = sealed(machine, folder.get());
    if (!folder_seal)
        return Unexpected{folder_seal.error()};
    { [[maybe_unused]] StagingHandle closed = std::move(written_file); }
    auto opened = retried_while_busy(machine, [&] { return machine.staging.open_held(installer); });
    if (!opened)
        return Unexpected{prepare_failure(machine.staging, opened.error())};
    Staged staged{std::move(*folder_seal), std::move(folder), std::move(*file_seal),
                  StagingHandle(machine.staging, *opened)};
    auto same = machine.staging.holds_exactly(staged.installer.get(), machine.payload.bytes);
    if (!same)
        return Unexpected{prepare_failure(machine.staging, same.error())};
    if (!*same)
        return Unexpected{std::string(
            "Could not prepare the installer: the staged copy does not match the installer inside Setup")};
    auto alone = machine.staging.holds_only(staged.folder.get(), *utf8_to_utf16(staged_installer_name));
    if (!alone)
        return Unexpected{prepare_failure(machine.staging, alone.error())};
    if (!*alone)
        return Unexpected{std::string(
            "Could not prepare the installer: something other than the installer was put beside it")};
    return staged;
}

// Starts the held installer elevated.
Expected<ProcessHandle, std::string> start_held(const Machine& machine, const Staged& staged,
                                                std::u16string_view installer, bool desktop_shortcut,
                                                const StageEmitter& emit_stage) {
    std::u16string_view parameters = desktop_shortcut ? u"/S" : u"/S /NODESKTOP";
    emit_stage(stage_permission);
    ElevatedStart started = retried_while_busy(
        machine, [&] { return machine.elevation.start(staged.installer.get(), installer, parameters); });
    if (started.failure == error_cancelled)
        return Unexpected{std::string("cancelled")};
    if (started.failure)
        return Unexpected{"Windows could not start the installer (error " + std::to_string(*started.failure) +
                          ")."};
    if (!started.process)
        return Unexpected{std::string("Windows could not start the installer.")};
    return *started.process;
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

// Waits for the started installer to end and turns its exit code into the outcome.
Expected<Unit, std::string> wait_for_installer(const Machine& machine, ProcessHandle process,
                                               const StageEmitter& emit_stage) {
    emit_stage(stage_installing);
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

    auto folder_hold = make_staging_folder(machine, folder);
    if (!folder_hold)
        return Unexpected{folder_hold.error()};
    auto written_file = write_installer(machine, installer);
    if (!written_file)
        return Unexpected{written_file.error()};
    Expected<Unit, std::string> outcome = Unit{};
    {
        auto staged = seal_and_check(machine, std::move(*folder_hold), std::move(*written_file), installer);
        auto started = staged ? start_held(machine, *staged, installer, desktop_shortcut, emit_stage)
                              : Expected<ProcessHandle, std::string>(Unexpected{staged.error()});
        // The holds and seals stay until the installer has ended: it reads itself while it runs.
        outcome = started ? wait_for_installer(machine, *started, emit_stage)
                          : Expected<Unit, std::string>(Unexpected{started.error()});
    }
    remove_staging(machine, folder);
    return outcome;
}

} // namespace quillmark
