// The Linux filling of every seam: a stand-in Windows PC under the stand-in root folder.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "payload_source.h"
#include "platform_machine.h"
#include "posix_process.h"
#include "staging_files.h"
#include "standin_registry.h"
#include "standin_root.h"
#include "text.h"
#include "windows_errors.h"

namespace quillmark {

namespace {

using namespace standin;

std::optional<std::filesystem::path> host_path_of(std::u16string_view windows_path) {
    auto text = utf16_to_utf8(windows_path);
    if (!text)
        return std::nullopt;
    return host_path(*text);
}

class StandinRegistry : public Registry {
public:
    std::uint32_t read_string(RegistryView view, std::u16string_view sub_key, std::u16string_view name,
                              std::span<char16_t> buffer) const override {
        auto key = utf16_to_utf8(sub_key), value_name = utf16_to_utf8(name);
        if (!key || !value_name)
            return error_file_not_found;
        auto file = RegistryFile::load();
        const auto* value = file.find(view == RegistryView::Bits32 ? "32" : "64", *key, *value_name);
        if (!value)
            return error_file_not_found;
        if (!value->is_string())
            return error_unsupported_type;
        auto units = utf8_to_utf16(value->get<std::string>()).value_or(u"");
        if (units.size() + 1 > buffer.size())
            return error_more_data;
        std::copy(units.begin(), units.end(), buffer.begin());
        buffer[units.size()] = u'\0';
        return 0;
    }
};

class StandinEnvironment : public Environment {
public:
    std::optional<std::u16string> variable(std::u16string_view name) const override {
        auto key = utf16_to_utf8(name);
        const char* value = key ? std::getenv(key->c_str()) : nullptr;
        if (!value)
            return std::nullopt;
        return utf8_to_utf16(value);
    }
};

class StandinPaths : public PathProbe {
public:
    bool exists(std::string_view path) const override {
        std::error_code error;
        return std::filesystem::exists(host_path(path), error);
    }
};

class StandinTools : public ToolRunner {
public:
    std::optional<std::string> run_captured(std::string_view application,
                                            std::string_view command_line) const override {
        auto arguments = split_command_line(command_line);
        if (arguments.empty())
            return std::nullopt;
        auto output = run_and_capture(host_path(application), arguments);
        if (!output)
            return std::nullopt;
        return *output;
    }
    std::string system_folder() const override { return std::string(standin::system_folder); }
};

class StandinPrograms : public ProgramStarter {
public:
    bool start(std::string_view application, std::string_view command_line,
               std::string_view working_folder) const override {
        auto arguments = split_command_line(command_line);
        if (arguments.empty())
            return false;
        return start_detached(host_path(application), arguments, host_path(working_folder)).has_value();
    }
};

// The stand-in shell records every address it is asked to open, one a line.
class StandinAddresses : public AddressOpener {
public:
    void open(std::string_view address) const override {
        std::ofstream(root_folder() / "opened-addresses.txt", std::ios::app) << address << '\n';
    }
};

class StandinStaging : public StagingArea {
public:
    explicit StandinStaging(std::span<const unsigned char> payload) : m_payload(payload) {}

    Expected<std::u16string, OsError> temp_folder() const override {
        std::error_code error;
        std::filesystem::create_directories(host_path(standin::temp_folder), error);
        if (error)
            return Unexpected{OsError{windows_error_of(error.value())}};
        return *utf8_to_utf16(standin::temp_folder);
    }
    std::uint32_t current_process_id() const override { return static_cast<std::uint32_t>(::getpid()); }
    Expected<FileHandle, OsError> create_folder(std::u16string_view path) const override {
        return issued(path, make_fresh_folder);
    }
    Expected<FileHandle, OsError> create_file(std::u16string_view path) const override {
        return issued(path, create_new_file);
    }
    Expected<std::size_t, OsError> write(FileHandle file,
                                         std::span<const unsigned char> bytes) const override {
        int fd = static_cast<int>(file.value);
        if (auto copied = m_payload.copy_to(fd, bytes)) {
            if (!*copied)
                return Unexpected{OsError{windows_error_of(copied->error())}};
            return **copied;
        }
        ssize_t written;
        while ((written = ::write(fd, bytes.data(), bytes.size())) < 0 && errno == EINTR) {
        }
        if (written < 0)
            return Unexpected{OsError{windows_error_of(errno)}};
        return static_cast<std::size_t>(written);
    }
    Expected<FileHandle, OsError> seal(FileHandle entry) const override {
        auto seal = seal_entry(static_cast<int>(entry.value));
        if (!seal)
            return Unexpected{OsError{seal.error()}};
        return FileHandle{static_cast<std::uintptr_t>(seal->release())};
    }
    void unseal(FileHandle seal) const override { unseal_entry(static_cast<int>(seal.value)); }
    // POSIX deletes an entry by its name only, never through a descriptor: removal by path does it here.
    bool remove_sealed(FileHandle) const override { return false; }
    Expected<FileHandle, OsError> open_held(std::u16string_view path) const override {
        return issued(path, open_for_start);
    }
    Expected<bool, OsError> holds_exactly(FileHandle file,
                                          std::span<const unsigned char> expected) const override {
        auto same = standin::holds_exactly(static_cast<int>(file.value), expected);
        if (!same)
            return Unexpected{OsError{same.error()}};
        return *same;
    }
    Expected<bool, OsError> holds_only(FileHandle folder, std::u16string_view name) const override {
        auto name_text = utf16_to_utf8(name);
        if (!name_text)
            return Unexpected{OsError{error_invalid_name}};
        auto alone = standin::holds_only(static_cast<int>(folder.value), *name_text);
        if (!alone)
            return Unexpected{OsError{alone.error()}};
        return *alone;
    }
    void close(FileHandle handle) const override { ::close(static_cast<int>(handle.value)); }
    bool remove_tree(std::u16string_view path) const override {
        auto host = host_path_of(path);
        return host && remove_without_following(*host);
    }
    // Nothing is moved aside here: without share modes, a folder another install of this process is using
    // looks like a leftover, and moving it would take it from under that install. On Windows its hold
    // refuses the move.
    bool set_aside(std::u16string_view) const override { return false; }
    std::string error_text(std::uint32_t code) const override { return windows_error_text(code); }

private:
    // Runs `open` on the host path of `path` and hands out the descriptor it gives.
    template <typename Open>
    static Expected<FileHandle, OsError> issued(std::u16string_view path, Open open) {
        auto host = host_path_of(path);
        if (!host)
            return Unexpected{OsError{error_invalid_name}};
        auto opened = open(*host);
        if (!opened)
            return Unexpected{OsError{opened.error()}};
        return FileHandle{static_cast<std::uintptr_t>(opened->release())};
    }

    PayloadSource m_payload;
};

// The elevation prompt is a separate program, as on Windows; a setting can answer it instead.
std::uint32_t ask_for_elevation() {
    if (auto answer = setting("QUILLMARK_STANDIN_ELEVATION"))
        return *answer == "yes" ? 0 : error_cancelled;
    std::filesystem::path prompt = tools_folder() / "quillmark-elevation-prompt";
    auto child = spawn_child(prompt, {prompt.string(), "Quillmark installer"});
    if (!child)
        return error_elevation_required;
    int status;
    while (::waitpid(*child, &status, 0) < 0)
        if (errno != EINTR)
            return error_elevation_required;
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return error_elevation_required;
    return WEXITSTATUS(status) == 0 ? 0 : error_cancelled;
}

// A Linux exit status as the Windows exit code it stands for: crashes become their NTSTATUS.
std::uint32_t windows_exit_code(int status) {
    if (WIFEXITED(status))
        return static_cast<std::uint32_t>(WEXITSTATUS(status));
    switch (WTERMSIG(status)) {
    case SIGSEGV:
        return 0xC0000005; // access violation
    case SIGILL:
        return 0xC000001D; // illegal instruction
    case SIGFPE:
        return 0xC0000094; // integer divide by zero
    case SIGABRT:
        return 3;
    default:
        return 1;
    }
}

class StandinElevation : public ElevatedRunner {
public:
    ElevatedStart start(FileHandle held, std::u16string_view file,
                        std::u16string_view parameters) const override {
        if (std::uint32_t answer = ask_for_elevation(); answer != 0)
            return {answer, std::nullopt};
        auto program = host_path_of(file);
        auto parameter_text = utf16_to_utf8(parameters);
        if (!program || !parameter_text)
            return {error_invalid_name, std::nullopt};
        std::vector<std::string> arguments{program->string()};
        for (auto& argument : split_command_line(*parameter_text))
            arguments.push_back(std::move(argument));
        // The file that was checked runs, even if another has been renamed over its path meanwhile.
        auto child = spawn_child_from(static_cast<int>(held.value), arguments);
        if (!child)
            return {windows_error_of(child.error()), std::nullopt};
        return {std::nullopt, ProcessHandle{static_cast<std::uintptr_t>(*child)}};
    }
    WaitResult wait(ProcessHandle process, std::chrono::milliseconds timeout) const override {
        pid_t pid = static_cast<pid_t>(process.value);
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status;
            pid_t reaped = ::waitpid(pid, &status, WNOHANG);
            if (reaped == pid) {
                std::lock_guard guard(m_lock);
                m_exit_codes[pid] = windows_exit_code(status);
                return WaitResult::Exited;
            }
            if (reaped < 0 && errno != EINTR) {
                std::lock_guard guard(m_lock);
                return m_exit_codes.contains(pid) ? WaitResult::Exited : WaitResult::Failed;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return WaitResult::TimedOut;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::optional<std::uint32_t> exit_code(ProcessHandle process) const override {
        std::lock_guard guard(m_lock);
        auto found = m_exit_codes.find(static_cast<pid_t>(process.value));
        if (found == m_exit_codes.end())
            return std::nullopt;
        return found->second;
    }
    void close(ProcessHandle process) const override {
        std::lock_guard guard(m_lock);
        m_exit_codes.erase(static_cast<pid_t>(process.value));
    }
    void sleep(std::chrono::milliseconds duration) const override { std::this_thread::sleep_for(duration); }

private:
    mutable std::mutex m_lock;
    mutable std::map<pid_t, std::uint32_t> m_exit_codes;
};

// Lays out the parts of the stand-in PC that programs expect to find: the system folder with tasklist.exe.
void provision_root() {
    std::error_code error;
    std::filesystem::path system = host_path(standin::system_folder);
    std::filesystem::create_directories(system, error);
    std::filesystem::path tasklist = system / "tasklist.exe";
    std::filesystem::path tool = tools_folder() / "tasklist.exe";
    if (std::filesystem::read_symlink(tasklist, error) != tool) {
        std::filesystem::remove(tasklist, error);
        std::filesystem::create_symlink(tool, tasklist, error);
    }
}

class LinuxMachine : public PlatformMachine {
public:
    explicit LinuxMachine(const Payload& payload) : m_staging(payload.bytes), m_payload(payload) {
        provision_root();
    }
    Machine machine() const override {
        return {m_registry,  m_environment, m_paths,     m_tools,  m_programs,
                m_addresses, m_staging,     m_elevation, m_payload};
    }

private:
    StandinRegistry m_registry;
    StandinEnvironment m_environment;
    StandinPaths m_paths;
    StandinTools m_tools;
    StandinPrograms m_programs;
    StandinAddresses m_addresses;
    StandinStaging m_staging;
    StandinElevation m_elevation;
    Payload m_payload;
};

} // namespace

std::unique_ptr<PlatformMachine> make_platform_machine(const Payload& payload) {
    return std::make_unique<LinuxMachine>(payload);
}

} // namespace quillmark
