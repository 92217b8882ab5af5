// In-memory fillings of every seam, with switches for the faults tests inject.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "machine.h"

namespace quillmark::testing {

// A test fills the public fields of these fakes first, passes FakeMachine::machine() to the code
// under test, then reads back what the fakes recorded. The seam methods are const, so records and
// countdowns that change during a run are mutable. FakeStaging carries the most state: its handles
// are positions in a list that only grows, and creating, sealing, closing and removing consult
// that list together with the path sets. FakeElevation scripts a start, a number of timed-out
// waits and an exit code, and takes a lock around most of its records.
class FakeRegistry : public Registry {
public:
    // Values are UTF-16 so tests can store unpaired surrogates; a missing entry fails with 2.
    std::map<std::tuple<RegistryView, std::u16string, std::u16string>, std::u16string> values;
    // Entries that exist but hold something other than a string; they win over an entry of the
    // same key in `values`.
    std::set<std::tuple<RegistryView, std::u16string, std::u16string>> non_strings;

    void set(RegistryView view, std::u16string_view sub_key, std::u16string_view name, std::u16string value) {
        values[{view, std::u16string(sub_key), std::u16string(name)}] = std::move(value);
    }
    std::uint32_t read_string(RegistryView view, std::u16string_view sub_key, std::u16string_view name,
                              std::span<char16_t> buffer) const override {
        // The key must match exactly, view and letter case included, whereas the real registry
        // ignores case in key and value names.
        auto key = std::make_tuple(view, std::u16string(sub_key), std::u16string(name));
        if (non_strings.contains(key))
            return 1630; // ERROR_UNSUPPORTED_TYPE
        auto found = values.find(key);
        if (found == values.end())
            return 2;
        // The terminator needs a place too: a buffer of 1024 units takes a value of 1023 and
        // refuses one of 1024. On any failure the buffer is left untouched.
        if (found->second.size() + 1 > buffer.size())
            return 234; // ERROR_MORE_DATA
        std::copy(found->second.begin(), found->second.end(), buffer.begin());
        buffer[found->second.size()] = u'\0';
        return 0;
    }
};

class FakeEnvironment : public Environment {
public:
    // std::less<> lets find take a string view without building a string. Names are matched by
    // exact case, unlike on Windows.
    std::map<std::u16string, std::u16string, std::less<>> variables;
    std::optional<std::u16string> variable(std::u16string_view name) const override {
        auto found = variables.find(name);
        if (found == variables.end())
            return std::nullopt;
        // A variable set to an empty text comes back as an empty string, which stays distinct from
        // an absent one.
        return found->second;
    }
};

class FakePaths : public PathProbe {
public:
    std::set<std::string, std::less<>> existing;
    bool exists(std::string_view path) const override { return existing.contains(path); }
};

class FakeTools : public ToolRunner {
public:
    // The same answer is given to whichever tool is run. The default names no program, so a task
    // list read from it shows the product as not running; std::nullopt stands for a run that gave
    // no output.
    std::optional<std::string> output =
        std::string("INFO: No tasks are running which match the specified criteria.\r\n");
    mutable std::vector<std::pair<std::string, std::string>> runs;
    std::optional<std::string> run_captured(std::string_view application,
                                            std::string_view line) const override {
        runs.emplace_back(application, line);
        return output;
    }
    std::string system_folder() const override { return "C:\\Windows\\system32"; }
};

class FakePrograms : public ProgramStarter {
public:
    // Empty by default, so a start fails until the test lists the exact application path.
    std::set<std::string, std::less<>> startable;
    struct Start {
        std::string application, command_line, folder;
    };
    // Attempts that were refused are recorded as well, since the entry is added before `startable`
    // is consulted.
    mutable std::vector<Start> starts;
    bool start(std::string_view application, std::string_view line, std::string_view folder) const override {
        starts.push_back({std::string(application), std::string(line), std::string(folder)});
        return startable.contains(application);
    }
};

class FakeAddresses : public AddressOpener {
public:
    mutable std::vector<std::string> opened;
    void open(std::string_view address) const override { opened.emplace_back(address); }
};

// A file system of folders, files and links keyed by UTF-16 path, with the staging area's holds and fault
// switches. A link is an entry of its own; the path it leads to is never touched through it.
class FakeStaging : public StagingArea {
public:
    std::u16string temp = u"C:\\Users\\ana\\AppData\\Local\\Temp\\";
    // When set, temp_folder fails with this before anything is created.
    std::optional<OsError> temp_failure;
    std::uint32_t pid = 4242;
    mutable std::set<std::u16string> folders;
    mutable std::map<std::u16string, std::vector<unsigned char>> files;
    mutable std::map<std::u16string, std::u16string> links; // where each link leads
    mutable std::set<std::u16string> locked_files;          // held open elsewhere without sharing
    // Strikes only once the file has content, so the first write that moves bytes succeeds. With
    // write_chunk at 1000, a 3000-byte write moves 1000 bytes and the next call fails.
    std::optional<OsError> write_failure;
    bool short_writes_stop = false; // a write moves nothing after the first chunk
    // The most bytes one write moves. Lower it below the payload size to make the caller loop over
    // partial writes.
    std::size_t write_chunk = 1 << 20;
    // What another program makes of the written file, and what it puts beside it, in the moment between its
    // closing and its holding: changes made below the system, which no seal stops.
    std::optional<std::vector<unsigned char>> changed_after_writing;
    std::optional<std::u16string> planted_after_writing;
    std::optional<OsError> folder_failure; // as where the volume keeps no access rights
    std::optional<OsError> seal_failure;
    // Paths, not handles: a seal is lifted by unseal, and closing the seal's handle leaves the
    // path in here.
    mutable std::set<std::u16string> sealed;
    // What was sealed when the written file was closed.
    mutable std::optional<std::set<std::u16string>> sealed_at_closing;
    std::optional<OsError> hold_failure;
    mutable int hold_failures_left = 1 << 30; // how many holds fail with hold_failure before one succeeds
    int removals_refused = 0;                 // removals of an existing folder that fail before one succeeds
    mutable int removal_attempts = 0;         // removals by path
    mutable std::vector<std::u16string> removed_through_seals;
    // Handles issued minus handles closed, so zero at the end of a test means that nothing leaked.
    mutable int open_files = 0;

    Expected<std::u16string, OsError> temp_folder() const override {
        if (temp_failure)
            return Unexpected{*temp_failure};
        return temp;
    }
    std::uint32_t current_process_id() const override { return pid; }
    Expected<FileHandle, OsError> create_folder(std::u16string_view path) const override {
        std::u16string name(path);
        // A taken name is reported ahead of folder_failure, so a caller that tries another name on
        // 183 can be tested with both in play. Parent folders are not required to exist.
        if (taken(name))
            return Unexpected{OsError{183}};
        if (folder_failure)
            return Unexpected{*folder_failure};
        folders.insert(name);
        return issue(name, Use::Folder);
    }
    Expected<FileHandle, OsError> create_file(std::u16string_view path) const override {
        std::u16string name(path);
        if (taken(name))
            return Unexpected{OsError{80}};
        files[name].clear();
        return issue(name, Use::Writing);
    }
    Expected<std::size_t, OsError> write(FileHandle file,
                                         std::span<const unsigned char> bytes) const override {
        auto& content = files[handles.at(file.value).path];
        if (write_failure && !content.empty())
            return Unexpected{*write_failure};
        if (short_writes_stop && !content.empty())
            return std::size_t{0};
        // May be less than was asked for; the caller learns the count from the result and has to
        // send the rest itself.
        std::size_t n = std::min(bytes.size(), write_chunk);
        content.insert(content.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }
    Expected<FileHandle, OsError> open_held(std::u16string_view path) const override {
        std::u16string name(path);
        // The injected failure comes before any look at the path. With hold_failures_left at 2,
        // two calls fail whatever the path is, and the third gets the real answer.
        if (hold_failure && hold_failures_left > 0) {
            --hold_failures_left;
            return Unexpected{*hold_failure};
        }
        // A link is refused with its own error rather than followed, so a held file is the entry
        // at that very path.
        if (links.contains(name))
            return Unexpected{OsError{1920}};
        if (!files.contains(name))
            return Unexpected{OsError{2}};
        return issue(name, Use::Held);
    }
    Expected<FileHandle, OsError> seal(FileHandle entry) const override {
        if (seal_failure)
            return Unexpected{*seal_failure};
        // This reference points into `handles`, which issue() appends to and may reallocate. The
        // path is copied into issue's parameter before that happens; do not use `opened` after the
        // call.
        const Opened& opened = handles.at(entry.value);
        if (!opened.open || opened.use == Use::Held || opened.use == Use::Seal)
            return Unexpected{OsError{6}}; // only a handle from create_folder or create_file is sealed
        sealed.insert(opened.path);
        // The seal is a second handle to the same path. The first one stays open, and each needs
        // its own close.
        return issue(opened.path, Use::Seal);
    }
    void unseal(FileHandle seal) const override { sealed.erase(handles.at(seal.value).path); }
    // Nothing sealed, or open otherwise than through a seal, is deleted; a folder only when empty, and a
    // folder that resists removal by path resists this too.
    bool remove_sealed(FileHandle seal) const override {
        std::u16string path = handles.at(seal.value).path;
        bool open_otherwise = std::any_of(handles.begin(), handles.end(), [&](const Opened& opened) {
            return opened.open && opened.path == path && opened.use != Use::Seal;
        });
        if (sealed.contains(path) || open_otherwise || locked_files.contains(path))
            return false;
        // Erasing nothing means that the path is no file, so it is then judged as a folder.
        if (files.erase(path) == 0) {
            std::u16string inside = path + u"\\";
            auto is_inside = [&](const std::u16string& entry) { return entry.starts_with(inside); };
            bool empty =
                std::none_of(files.begin(), files.end(), [&](const auto& e) { return is_inside(e.first); }) &&
                std::none_of(links.begin(), links.end(), [&](const auto& e) { return is_inside(e.first); }) &&
                std::none_of(folders.begin(), folders.end(), is_inside);
            // The refusals are only read here; remove_tree is what counts them up. With
            // removals_refused at 2, this keeps failing until remove_tree has been refused twice.
            if (!folders.contains(path) || !empty || m_refused < removals_refused)
                return false;
            folders.erase(path);
        }
        removed_through_seals.push_back(path);
        return true;
    }
    Expected<bool, OsError> holds_exactly(FileHandle file,
                                          std::span<const unsigned char> expected) const override {
        const auto& content = files.at(handles.at(file.value).path);
        // Both ends are given for both ranges, so a difference in length fails too and a mere
        // prefix does not pass.
        return std::equal(content.begin(), content.end(), expected.begin(), expected.end());
    }
    Expected<bool, OsError> holds_only(FileHandle folder, std::u16string_view name) const override {
        std::u16string inside = handles.at(folder.value).path + u"\\";
        std::set<std::u16string> found;
        auto add = [&](const std::u16string& path) {
            // Only direct children count: under "T\a\", the path "T\a\x" is taken, while "T\a\b\y"
            // has a further backslash and is skipped. Links and folders count as entries like
            // files, so anything planted beside the expected name makes the answer false, as does
            // an empty folder.
            if (path.starts_with(inside) && path.find(u'\\', inside.size()) == std::u16string::npos)
                found.insert(path);
        };
        for (const auto& [path, bytes] : files)
            add(path);
        for (const auto& [path, target] : links)
            add(path);
        for (const auto& path : folders)
            add(path);
        return found == std::set<std::u16string>{inside + std::u16string(name)};
    }
    void close(FileHandle handle) const override {
        auto& opened = handles.at(handle.value);
        // The entry is marked rather than erased, because erasing it would shift the positions
        // that later handles stand for.
        opened.open = false;
        --open_files; // a handle closed twice shows as a negative count
        if (opened.use != Use::Writing)
            return;
        // Taken before the injected changes below, so a test can tell whether the seals were
        // already in place when writing ended. A later closing of another written file replaces
        // it.
        sealed_at_closing = sealed;
        if (changed_after_writing)
            files[opened.path] = *changed_after_writing;
        if (planted_after_writing)
            files[*planted_after_writing] = {1, 2, 3};
    }
    bool remove_tree(std::u16string_view path) const override {
        ++removal_attempts;
        std::u16string top(path);
        if (links.erase(top))
            return true;
        // A folder that is not there counts as removed, and uses up none of the refusals.
        if (!folders.contains(top))
            return true;
        if (m_refused < removals_refused) {
            ++m_refused;
            return false;
        }
        // The trailing backslash keeps siblings out: for "T\q", the path "T\q\x" is inside but
        // "T\q.old\x" is not.
        std::u16string inside = top + u"\\";
        auto is_inside = [&](const std::u16string& entry) { return entry.starts_with(inside); };
        // Nobody, the setup included, can empty a sealed folder or delete a sealed file.
        if (std::any_of(locked_files.begin(), locked_files.end(), is_inside) || sealed.contains(top) ||
            std::any_of(sealed.begin(), sealed.end(), is_inside))
            return false;
        std::erase_if(files, [&](const auto& entry) { return is_inside(entry.first); });
        std::erase_if(links, [&](const auto& entry) { return is_inside(entry.first); });
        std::erase_if(folders, is_inside);
        folders.erase(top);
        return true;
    }
    bool set_aside(std::u16string_view path) const override {
        std::u16string top(path), aside = top + u".old";
        // A missing folder or an occupied ".old" name fails before anything moves.
        if (!folders.contains(top) || taken(aside))
            return false;
        auto moved = [&](const std::u16string& entry) -> std::optional<std::u16string> {
            if (entry != top && !entry.starts_with(top + u"\\"))
                return std::nullopt;
            // Keeps the part below the top: with "T\q" moved, "T\q\x" becomes "T\q.old" plus "\x",
            // and the top itself becomes "T\q.old".
            return aside + entry.substr(top.size());
        };
        // Keys of a set or map cannot be changed in place, so the container is rebuilt with
        // renamed keys and then swapped in. Entries outside the folder keep their names.
        auto move_keys = [&](auto& entries) {
            std::remove_reference_t<decltype(entries)> kept;
            for (auto& entry : entries) {
                // Tells maps, whose entries are pairs with a value to carry over, from plain sets
                // of paths.
                if constexpr (requires { entry.first; })
                    kept.emplace(moved(entry.first).value_or(entry.first), entry.second);
                else
                    kept.insert(moved(entry).value_or(entry));
            }
            entries = std::move(kept);
        };
        move_keys(folders);
        move_keys(files);
        move_keys(links);
        move_keys(locked_files);
        return true;
    }
    std::string error_text(std::uint32_t code) const override {
        switch (code) {
        case 32:
            return "The process cannot access the file because it is being used by another process.";
        case 80:
            return "The file exists.";
        case 183:
            return "Cannot create a file when that file already exists.";
        default:
            // For instance, code 5 reads "Error 5."
            return "Error " + std::to_string(code) + ".";
        }
    }

    // Whether `path` is open now as a held file (open_held) or a held folder (create_folder).
    bool held(std::u16string_view path) const {
        // Closed handles stay in the list, so `open` has to be tested along with the path.
        return std::any_of(handles.begin(), handles.end(), [&](const Opened& opened) {
            return opened.open && opened.path == path &&
                   (opened.use == Use::Folder || opened.use == Use::Held);
        });
    }
    std::u16string path_of(FileHandle handle) const { return handles.at(handle.value).path; }

private:
    // Which call issued the handle: create_folder, create_file, open_held or seal, in this order.
    // Sealing, closing and removal through a seal all depend on it.
    enum class Use { Folder, Writing, Held, Seal };
    struct Opened {
        std::u16string path;
        Use use;
        bool open;
    };

    // Folders, files and links share one set of names, as in a Windows folder, so a planted link
    // blocks a creation just as a file does.
    bool taken(const std::u16string& path) const {
        return folders.contains(path) || files.contains(path) || links.contains(path);
    }
    FileHandle issue(std::u16string path, Use use) const {
        handles.push_back({std::move(path), use, true});
        ++open_files;
        // The value is the position in `handles`, counted from 0. Nothing is ever taken out, so a
        // value is not reused and a stale handle still finds its own entry.
        return FileHandle{handles.size() - 1};
    }

    mutable std::vector<Opened> handles;
    // Refusals handed out so far by remove_tree, measured against removals_refused.
    mutable int m_refused = 0;
};

// Stands in for the elevated start and the watch over the process it begins. No process runs and
// no time passes: waits and sleeps return at once, and the fields below decide the outcome.
class FakeElevation : public ElevatedRunner {
public:
    std::optional<std::uint32_t> start_error; // the start fails with this code
    mutable int start_errors_left = 1 << 30;  // how many starts fail with start_error before one succeeds
    // When false, a start succeeds but yields no process handle, so there is nothing to wait on.
    bool give_handle = true;
    // With 2, the first two waits time out and the third reports the exit. The count runs on
    // across starts, so a second process on the same fake exits at its first wait.
    int slices_before_exit = 2;
    bool wait_fails = false;
    // std::nullopt stands for an exit code that could not be read.
    std::optional<std::uint32_t> code = 0;
    // Guards the lists of starts, waits and sleeps and the wait count, which a worker thread may
    // fill while the test reads them.
    mutable std::mutex lock;
    mutable std::vector<std::pair<std::u16string, std::u16string>> starts;
    // Runs parallel to `starts`: the entry at an index is the handle passed with the start at that
    // index.
    mutable std::vector<FileHandle> held_at_start;
    mutable int waits = 0, closes = 0;
    mutable std::vector<std::chrono::milliseconds> sleeps;
    mutable std::vector<std::chrono::milliseconds> wait_timeouts;
    std::function<void()> on_start; // runs when the prompt would show
    std::function<void()> on_wait;  // runs at each wait for the installer's end

    ElevatedStart start(FileHandle held, std::u16string_view file,
                        std::u16string_view parameters) const override {
        {
            std::lock_guard guard(lock);
            starts.emplace_back(file, parameters);
            held_at_start.push_back(held);
        }
        // Called after the lock is released, since std::mutex is not recursive and a hook that
        // took the lock to read the records would otherwise deadlock. The current start is already
        // recorded by then.
        if (on_start)
            on_start();
        if (start_error && start_errors_left > 0) {
            --start_errors_left;
            return {start_error, std::nullopt};
        }
        if (!give_handle)
            return {std::nullopt, std::nullopt};
        return {std::nullopt, ProcessHandle{7}};
    }
    WaitResult wait(ProcessHandle, std::chrono::milliseconds timeout) const override {
        if (on_wait)
            on_wait();
        std::lock_guard guard(lock);
        wait_timeouts.push_back(timeout);
        // A failed wait leaves its timeout on record but does not advance `waits`.
        if (wait_fails)
            return WaitResult::Failed;
        return ++waits > slices_before_exit ? WaitResult::Exited : WaitResult::TimedOut;
    }
    std::optional<std::uint32_t> exit_code(ProcessHandle) const override { return code; }
    void close(ProcessHandle) const override { ++closes; }
    void sleep(std::chrono::milliseconds duration) const override {
        std::lock_guard guard(lock);
        sleeps.push_back(duration);
    }
};

// One fake machine with every seam.
struct FakeMachine {
    FakeRegistry registry;
    FakeEnvironment environment;
    FakePaths paths;
    FakeTools tools;
    FakePrograms programs;
    FakeAddresses addresses;
    FakeStaging staging;
    FakeElevation elevation;
    // Larger than a small write_chunk but far below the default one, so by default a single write
    // can move it whole.
    std::vector<unsigned char> payload = std::vector<unsigned char>(3000, 0x5A);

    // The seams in the result refer to this object's own fakes, which is how a test sees the
    // records afterwards; keep the FakeMachine alive as long as the Machine is used. The
    // initialisers are positional and must follow the order of Machine's members.
    Machine machine() const {
        return {registry,  environment, paths,     tools,           programs,
                addresses, staging,     elevation, Payload{payload}};
    }
};

// The subkey alone, without a root; the registry view is given separately in the fake's key. Being
// inline, it can be included by several test sources of one program.
inline const std::u16string uninstall_key =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillmark";

} // namespace quillmark::testing
