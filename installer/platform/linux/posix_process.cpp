#include "posix_process.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "text.h"

extern char** environ;

namespace quillmark::standin {

namespace {

std::vector<char*> argv_of(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// posix_spawn file actions with an owner.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

} // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::vector<std::string> split_command_line(std::string_view line) {
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false, started = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            started = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (started)
                arguments.push_back(std::exchange(current, {}));
            started = false;
        } else {
            current += c;
            started = true;
        }
    }
    if (started)
        arguments.push_back(current);
    return arguments;
}

Expected<std::string, int> run_and_capture(const std::filesystem::path& program,
                                           const std::vector<std::string>& arguments) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return Unexpected{errno};
    UniqueFd read_end(ends[0]), write_end(ends[1]);
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 1);
    posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    auto argv = argv_of(arguments);
    pid_t pid;
    if (int error = posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
        error != 0)
        return Unexpected{error};
    write_end = UniqueFd();
    std::string output;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    int status;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return Unexpected{errno};
    return output;
}

Expected<Unit, int> start_detached(const std::filesystem::path& program,
                                   const std::vector<std::string>& arguments,
                                   const std::filesystem::path& folder) {
    // Everything the children touch is prepared before fork: only async-signal-safe calls follow it.
    auto argv = argv_of(arguments);
    std::string path = program.string(), directory = folder.string();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return Unexpected{errno};
    UniqueFd read_end(ends[0]), write_end(ends[1]);
    pid_t middle = ::fork();
    if (middle < 0)
        return Unexpected{errno};
    if (middle == 0) {
        ::setsid();
        if (::fork() == 0) {
            int error = ::chdir(directory.c_str()) == 0 ? 0 : errno;
            if (error == 0) {
                ::execve(path.c_str(), argv.data(), environ);
                error = errno;
            }
            (void)!::write(write_end.get(), &error, sizeof error);
            ::_exit(127);
        }
        ::_exit(0);
    }
    write_end = UniqueFd();
    int status;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int child_error = 0;
    ssize_t n;
    while ((n = ::read(read_end.get(), &child_error, sizeof child_error)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof child_error))
        return Unexpected{child_error};
    return Unit{};
}

Expected<pid_t, int> spawn_child(const std::filesystem::path& program,
                                 const std::vector<std::string>& arguments) {
    auto argv = argv_of(arguments);
    pid_t pid;
    if (int error = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ); error != 0)
        return Unexpected{error};
    return pid;
}

Expected<pid_t, int> spawn_child_from(int program_fd, const std::vector<std::string>& arguments) {
    // The child resolves this name to its own copy of the descriptor before closing it at the start.
    return spawn_child("/proc/self/fd/" + std::to_string(program_fd), arguments);
}

std::vector<pid_t> processes_named(std::string_view image_name, const std::filesystem::path& machine_root) {
    std::vector<pid_t> found;
    std::string wanted = ascii_lower(image_name);
    std::error_code error;
    std::string root = std::filesystem::weakly_canonical(machine_root, error).string() + "/";
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // "pid (comm) state ..." - the name may itself hold parentheses, so take the last ')'.
        auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size())
            continue;
        if (line[close + 2] == 'Z' || ascii_lower(line.substr(open + 1, close - open - 1)) != wanted)
            continue;
        if (!std::filesystem::read_symlink(entry.path() / "exe", error).string().starts_with(root))
            continue;
        found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

} // namespace quillmark::standin
