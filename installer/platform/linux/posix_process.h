// Starting and watching Linux processes for the stand-in machine; each call wraps one system facility.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "expected.h"

namespace quillmark::standin {

// Owns a file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();
    int get() const { return m_fd; }
    // Gives up ownership of the descriptor.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
};

// Splits a Windows command line into arguments: blanks separate, double quotes group and are dropped.
std::vector<std::string> split_command_line(std::string_view command_line);

// Runs `program` with `arguments` (argv[0] included), standard input and error on /dev/null, and gives its
// standard output once it has exited; an errno on failure.
Expected<std::string, int> run_and_capture(const std::filesystem::path& program,
                                           const std::vector<std::string>& arguments);

// Starts `program` in `folder`, detached from this process (its own session, reaped by init); an errno if it
// could not be executed.
Expected<Unit, int> start_detached(const std::filesystem::path& program,
                                   const std::vector<std::string>& arguments,
                                   const std::filesystem::path& folder);

// Starts `program` as a child of this process, to be waited for.
Expected<pid_t, int> spawn_child(const std::filesystem::path& program,
                                 const std::vector<std::string>& arguments);

// Starts the program open as `program_fd` as a child of this process: the very file of that descriptor runs,
// whatever its path names by then.
Expected<pid_t, int> spawn_child_from(int program_fd, const std::vector<std::string>& arguments);

// Process ids of live (not zombie) processes whose name equals `image_name` without regard to ASCII case and
// whose executable lies under `machine_root`: each stand-in machine sees only its own programs.
std::vector<pid_t> processes_named(std::string_view image_name, const std::filesystem::path& machine_root);

// Resident memory of a process in KiB, 0 when unknown.
long resident_kib(pid_t pid);

} // namespace quillmark::standin
