#include "staging_files.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "windows_errors.h"

namespace quillmark::standin {

namespace {

constexpr std::uint32_t error_file_exists = 80;
constexpr std::uint32_t error_already_exists = 183;
constexpr std::uint32_t error_cant_access_file = 1920;

// A directory stream with an owner.
class UniqueDir {
public:
    explicit UniqueDir(DIR* dir) : m_dir(dir) {}
    UniqueDir(const UniqueDir&) = delete;
    UniqueDir& operator=(const UniqueDir&) = delete;
    ~UniqueDir() {
        if (m_dir)
            ::closedir(m_dir);
    }
    DIR* get() const { return m_dir; }

private:
    DIR* m_dir;
};

// open(2) without following a link at the last component.
UniqueFd open_no_follow(int folder, const char* name, int flags, mode_t mode = 0) {
    return UniqueFd(::openat(folder, name, flags | O_NOFOLLOW | O_CLOEXEC, mode));
}

// The folder that holds `path`, opened; a link at its own place is refused.
Expected<UniqueFd, std::uint32_t> open_parent(const std::filesystem::path& path) {
    UniqueFd parent = open_no_follow(AT_FDCWD, path.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (parent.get() < 0)
        return Unexpected{errno == ELOOP || errno == ENOTDIR ? error_cant_access_file
                                                             : windows_error_of(errno)};
    return parent;
}

// mkdir(2) for every missing parent; an existing one must be a folder (a link to one counts).
Expected<Unit, std::uint32_t> make_parents(const std::filesystem::path& folder) {
    std::filesystem::path walked;
    for (const auto& part : folder.parent_path()) {
        walked /= part;
        if (::mkdir(walked.c_str(), 0777) == 0)
            continue;
        if (errno != EEXIST)
            return Unexpected{errno == ENOTDIR ? error_already_exists : windows_error_of(errno)};
        struct stat found;
        if (::stat(walked.c_str(), &found) != 0 || !S_ISDIR(found.st_mode))
            return Unexpected{error_already_exists};
    }
    return Unit{};
}

bool remove_contents(int folder);

// Removes the folder `name` of `parent`, open as `folder`, with what it holds; its mode is first made the
// owner's so that a folder left read-only can be emptied.
bool remove_folder(int parent, const char* name, int folder) {
    return ::fchmod(folder, 0700) == 0 && remove_contents(folder) &&
           ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

// Empties an open folder: entries are unlinked as they are, and only real folders are entered.
bool remove_contents(int folder) {
    int listed = ::dup(folder);
    if (listed < 0)
        return false;
    UniqueDir entries(::fdopendir(listed));
    if (!entries.get()) {
        ::close(listed);
        return false;
    }
    bool all_removed = true;
    while (dirent* entry = ::readdir(entries.get())) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (::unlinkat(folder, name, 0) == 0)
            continue;
        if (errno != EISDIR) {
            all_removed = false;
            continue;
        }
        // A folder: entered only through a descriptor that refuses a link swapped in meanwhile.
        UniqueFd inner = open_no_follow(folder, name, O_RDONLY | O_DIRECTORY);
        all_removed = inner.get() >= 0 && remove_folder(folder, name, inner.get()) && all_removed;
    }
    return all_removed;
}

} // namespace

Expected<UniqueFd, std::uint32_t> make_fresh_folder(const std::filesystem::path& folder) {
    if (auto parents = make_parents(folder); !parents)
        return Unexpected{parents.error()};
    if (::mkdir(folder.c_str(), 0700) != 0)
        return Unexpected{errno == EEXIST || errno == ENOTDIR ? error_already_exists
                                                              : windows_error_of(errno)};
    UniqueFd made = open_no_follow(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (made.get() < 0)
        return Unexpected{errno == ELOOP || errno == ENOTDIR ? error_cant_access_file
                                                             : windows_error_of(errno)};
    return made;
}

Expected<UniqueFd, std::uint32_t> create_new_file(const std::filesystem::path& file) {
    auto parent = open_parent(file);
    if (!parent)
        return Unexpected{parent.error()};
    UniqueFd created =
        open_no_follow(parent->get(), file.filename().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0700);
    if (created.get() < 0)
        return Unexpected{errno == EEXIST ? error_file_exists : windows_error_of(errno)};
    // The mode asked for, whatever the process's umask.
    if (::fchmod(created.get(), 0700) != 0)
        return Unexpected{windows_error_of(errno)};
    return created;
}

Expected<UniqueFd, std::uint32_t> open_for_start(const std::filesystem::path& file) {
    auto parent = open_parent(file);
    if (!parent)
        return Unexpected{parent.error()};
    UniqueFd opened = open_no_follow(parent->get(), file.filename().c_str(), O_RDONLY);
    if (opened.get() < 0)
        return Unexpected{errno == ELOOP ? error_cant_access_file : windows_error_of(errno)};
    struct stat found;
    if (::fstat(opened.get(), &found) != 0)
        return Unexpected{windows_error_of(errno)};
    if (!S_ISREG(found.st_mode))
        return Unexpected{error_cant_access_file};
    return opened;
}

Expected<bool, std::uint32_t> holds_exactly(int fd, std::span<const unsigned char> expected) {
    // Large sequential reads from the start: a payload of a few MiB takes a few dozen.
    constexpr std::size_t read_size = 64 * 1024;
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(read_size);
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return Unexpected{windows_error_of(errno)};
    std::span<const unsigned char> rest = expected;
    for (;;) {
        ssize_t n = ::read(fd, buffer.get(), read_size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Unexpected{windows_error_of(errno)};
        if (n == 0)
            return rest.empty();
        auto read = static_cast<std::size_t>(n);
        if (read > rest.size() || !std::equal(buffer.get(), buffer.get() + read, rest.begin()))
            return false;
        rest = rest.subspan(read);
    }
}

Expected<UniqueFd, std::uint32_t> seal_entry(int fd) {
    // A descriptor of its own, read-only: one that shares the written file's would keep it open for writing,
    // and a file open for writing cannot be started.
    std::string same_entry = "/proc/self/fd/" + std::to_string(fd);
    UniqueFd seal(::open(same_entry.c_str(), O_RDONLY | O_CLOEXEC));
    if (seal.get() < 0 || ::fchmod(seal.get(), 0500) != 0)
        return Unexpected{windows_error_of(errno)};
    return seal;
}

void unseal_entry(int seal) {
    ::fchmod(seal, 0700);
}

Expected<bool, std::uint32_t> holds_only(int folder, std::string_view name) {
    int listed = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listed < 0)
        return Unexpected{windows_error_of(errno)};
    UniqueDir entries(::fdopendir(listed));
    if (!entries.get()) {
        ::close(listed);
        return Unexpected{windows_error_of(errno)};
    }
    ::rewinddir(entries.get());
    bool found = false;
    while (dirent* entry = ::readdir(entries.get())) {
        std::string_view entry_name = entry->d_name;
        if (entry_name == "." || entry_name == "..")
            continue;
        if (entry_name != name || found)
            return false;
        found = true;
    }
    return found;
}

bool remove_without_following(const std::filesystem::path& path) {
    UniqueFd parent(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0)
        return errno == ENOENT;
    std::string name = path.filename().string();
    struct stat found;
    if (::fstatat(parent.get(), name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (S_ISLNK(found.st_mode))
        return ::unlinkat(parent.get(), name.c_str(), 0) == 0;
    if (!S_ISDIR(found.st_mode))
        return true;
    UniqueFd folder = open_no_follow(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY);
    return folder.get() >= 0 && remove_folder(parent.get(), name.c_str(), folder.get());
}

} // namespace quillmark::standin
