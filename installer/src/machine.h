// The seams through which the core reaches the machine. Each has a Win32 filling, a Linux stand-in filling
// and an in-memory fake for tests; the core itself includes no OS header.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "expected.h"

namespace quillmark {

// A Windows error code (GetLastError, LSTATUS, HRESULT-free).
struct OsError {
    std::uint32_t code;
};

// The inner installer as the program carries it: its bytes, written out from where they lie and compared
// with what was staged.
struct Payload {
    std::span<const unsigned char> bytes;
};

enum class RegistryView { Bits32, Bits64 };

class Registry {
public:
    virtual ~Registry() = default;
    // Reads a REG_SZ value of HKEY_LOCAL_MACHINE\`sub_key` in `view` into `buffer`, as RegGetValueW does:
    // 0 with a NUL-terminated string in the buffer, or a Windows error code (234 when it does not fit).
    virtual std::uint32_t read_string(RegistryView view, std::u16string_view sub_key,
                                      std::u16string_view value_name, std::span<char16_t> buffer) const = 0;
};

class Environment {
public:
    virtual ~Environment() = default;
    // The variable's raw UTF-16 value, or nothing when it is unset.
    virtual std::optional<std::u16string> variable(std::u16string_view name) const = 0;
};

class PathProbe {
public:
    virtual ~PathProbe() = default;
    // Whether a file or folder of that name exists, following links; any failure counts as absence.
    virtual bool exists(std::string_view path) const = 0;
};

class ToolRunner {
public:
    virtual ~ToolRunner() = default;
    // Runs `application` with `command_line` and no window, reads standard output to its end (standard error
    // is drained and dropped), waits for the exit; gives the output bytes, or nothing when any of that fails.
    virtual std::optional<std::string> run_captured(std::string_view application,
                                                    std::string_view command_line) const = 0;
    // The Windows system folder (where tasklist.exe lives).
    virtual std::string system_folder() const = 0;
};

class ProgramStarter {
public:
    virtual ~ProgramStarter() = default;
    // Creates the process directly (not through the shell) in `working_folder`; true when it exists.
    virtual bool start(std::string_view application, std::string_view command_line,
                       std::string_view working_folder) const = 0;
};

class AddressOpener {
public:
    virtual ~AddressOpener() = default;
    // Hands an address to the shell's "open" verb; the result is not examined.
    virtual void open(std::string_view address) const = 0;
};

// Opaque handles owned by the filling that issued them. A FileHandle is an open file or folder.
struct FileHandle {
    std::uintptr_t value;
};
struct ProcessHandle {
    std::uintptr_t value;
};

class StagingArea {
public:
    virtual ~StagingArea() = default;
    // The user's temporary folder, with its trailing separator as Windows reports it.
    virtual Expected<std::u16string, OsError> temp_folder() const = 0;
    virtual std::uint32_t current_process_id() const = 0;
    // Creates the folder as a new one, and any missing parents, and holds it open so that nobody can rename,
    // replace or delete it until it is closed; every folder above it, from its volume's root, is held the
    // same way for as long. Anything already at its name fails (183), and so does a link on the way to it or
    // at its place; where its volume keeps no access rights, so that nothing in it could be sealed, the
    // folder is removed again and the call fails (665).
    virtual Expected<FileHandle, OsError> create_folder(std::u16string_view path) const = 0;
    // Creates a new file for writing, shared with nobody; anything already at its name, a link included,
    // fails.
    virtual Expected<FileHandle, OsError> create_file(std::u16string_view path) const = 0;
    // Writes some of `bytes`; gives how many were written.
    virtual Expected<std::size_t, OsError> write(FileHandle file,
                                                 std::span<const unsigned char> bytes) const = 0;
    // Leaves everyone, the entry's owner included, only reading and executing (listing, for a folder) the
    // entry of a handle from create_folder or create_file: nobody can then write, replace, rename or delete
    // it, add to a folder or give the rights back. Gives a handle that holds what unseal needs to give them
    // back.
    virtual Expected<FileHandle, OsError> seal(FileHandle entry) const = 0;
    // Gives the owner full rights again on the entry a handle from seal stands for.
    virtual void unseal(FileHandle seal) const = 0;
    // Deletes the entry a handle from seal stands for, once unseal has given its rights back, through that
    // handle and never by a name: a file as it is (the read-only attribute cleared only of a file with no
    // other name), a folder only when empty. It goes when its last handle closes. False when it cannot be
    // deleted so now (another program holds it, say); removal by path is then what clears it.
    virtual bool remove_sealed(FileHandle seal) const = 0;
    // Opens a file for reading only and holds it so that nobody can write, rename or delete it until it is
    // closed, while it can still be read and started. A link at its name is refused.
    virtual Expected<FileHandle, OsError> open_held(std::u16string_view path) const = 0;
    // Whether the whole content of a file from open_held is `expected`, byte for byte, read from its start
    // in large sequential reads.
    virtual Expected<bool, OsError> holds_exactly(FileHandle file,
                                                  std::span<const unsigned char> expected) const = 0;
    // Whether the folder of a handle from create_folder holds one entry, named `name`, and nothing else.
    virtual Expected<bool, OsError> holds_only(FileHandle folder, std::u16string_view name) const = 0;
    virtual void close(FileHandle handle) const = 0;
    // Removes the folder at `path` with everything in it, or the link at `path` itself, never following a
    // link at the top or inside; a plain file at `path` is left. True when no folder or link is left there.
    virtual bool remove_tree(std::u16string_view path) const = 0;
    // Moves what is left at `path` and cannot be removed (a folder, or a link, never followed) to a free name
    // beside it, unchanged, so that the name can be used again. True when it was moved.
    virtual bool set_aside(std::u16string_view path) const = 0;
    // The system's message for a Windows error code, trailing white space removed.
    virtual std::string error_text(std::uint32_t code) const = 0;
};

enum class WaitResult { Exited, TimedOut, Failed };

struct ElevatedStart {
    std::optional<std::uint32_t> failure; // the Windows error code when the start failed (0 is possible)
    std::optional<ProcessHandle> process; // may be missing even on success
};

class ElevatedRunner {
public:
    virtual ~ElevatedRunner() = default;
    // Starts `file` with `parameters` through the elevation prompt (verb "runas"), hidden, owned by no
    // window. `held` is that file as StagingArea::open_held gave it; where the system can start a program
    // from an open file, it starts that one, so that a file swapped in at the path is not what runs.
    virtual ElevatedStart start(FileHandle held, std::u16string_view file,
                                std::u16string_view parameters) const = 0;
    virtual WaitResult wait(ProcessHandle process, std::chrono::milliseconds timeout) const = 0;
    virtual std::optional<std::uint32_t> exit_code(ProcessHandle process) const = 0;
    virtual void close(ProcessHandle process) const = 0;
    virtual void sleep(std::chrono::milliseconds duration) const = 0;
};

// Every seam of one machine, handed to the command bodies.
struct Machine {
    const Registry& registry;
    const Environment& environment;
    const PathProbe& paths;
    const ToolRunner& tools;
    const ProgramStarter& programs;
    const AddressOpener& addresses;
    const StagingArea& staging;
    const ElevatedRunner& elevation;
    Payload payload;
};

} // namespace quillmark
