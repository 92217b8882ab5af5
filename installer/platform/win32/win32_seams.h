// The Win32 filling of every seam of installer/src/machine.h. Each system call sits in one small wrapper in
// the source file of its seam group: registry_environment.cpp, processes.cpp, staging.cpp, elevation.cpp.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "file_place.h"
#include "handles.h"
#include "machine.h"

namespace quillmark::win32 {

// RegGetValueW on HKEY_LOCAL_MACHINE, REG_SZ only, 32-bit or 64-bit view.
class Win32Registry final : public Registry {
public:
    std::uint32_t read_string(RegistryView view, std::u16string_view sub_key, std::u16string_view value_name,
                              std::span<char16_t> buffer) const override;
};

// GetEnvironmentVariableW.
class Win32Environment final : public Environment {
public:
    std::optional<std::u16string> variable(std::u16string_view name) const override;
};

// CreateFileW on the path, following links.
class Win32PathProbe final : public PathProbe {
public:
    bool exists(std::string_view path) const override;
};

// CreateProcessW without a window, both output pipes drained at once with overlapped reads.
class Win32ToolRunner final : public ToolRunner {
public:
    std::optional<std::string> run_captured(std::string_view application,
                                            std::string_view command_line) const override;
    std::string system_folder() const override;
};

// CreateProcessW in a working folder, not waited for.
class Win32ProgramStarter final : public ProgramStarter {
public:
    bool start(std::string_view application, std::string_view command_line,
               std::string_view working_folder) const override;
};

// ShellExecuteW with the verb "open".
class Win32AddressOpener final : public AddressOpener {
public:
    void open(std::string_view address) const override;
};

// The temporary folder, the staging folder and file held against change with every folder above, their seals
// and checks, removal without following links, and system error texts.
class Win32StagingArea final : public StagingArea {
public:
    Expected<std::u16string, OsError> temp_folder() const override;
    std::uint32_t current_process_id() const override;
    Expected<FileHandle, OsError> create_folder(std::u16string_view path) const override;
    Expected<FileHandle, OsError> create_file(std::u16string_view path) const override;
    Expected<std::size_t, OsError> write(FileHandle file,
                                         std::span<const unsigned char> bytes) const override;
    Expected<FileHandle, OsError> seal(FileHandle entry) const override;
    void unseal(FileHandle seal) const override;
    bool remove_sealed(FileHandle seal) const override;
    Expected<FileHandle, OsError> open_held(std::u16string_view path) const override;
    Expected<bool, OsError> holds_exactly(FileHandle file,
                                          std::span<const unsigned char> expected) const override;
    Expected<bool, OsError> holds_only(FileHandle folder, std::u16string_view name) const override;
    void close(FileHandle handle) const override;
    bool remove_tree(std::u16string_view path) const override;
    bool set_aside(std::u16string_view path) const override;
    std::string error_text(std::uint32_t code) const override;

private:
    // A staging folder handed out: its path, where it lies, and the holds on the folders above it.
    struct HeldFolder {
        std::wstring path;
        FilePlace place;
        std::vector<UniqueHandle> parent_holds;
    };

    Expected<FilePlace, OsError> folder_place(const std::wstring& path) const;

    // Each staging folder handed out, by its handle.
    mutable std::mutex m_lock;
    mutable std::map<std::uintptr_t, HeldFolder> m_held_folders;
};

// ShellExecuteExW with the verb "runas", and the wait for the process it starts.
class Win32ElevatedRunner final : public ElevatedRunner {
public:
    ElevatedStart start(FileHandle held, std::u16string_view file,
                        std::u16string_view parameters) const override;
    WaitResult wait(ProcessHandle process, std::chrono::milliseconds timeout) const override;
    std::optional<std::uint32_t> exit_code(ProcessHandle process) const override;
    void close(ProcessHandle process) const override;
    void sleep(std::chrono::milliseconds duration) const override;
};

} // namespace quillmark::win32
