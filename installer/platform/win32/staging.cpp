// The staging area: temporary folder, staging folder, the staged installer file, removal and system error
// texts. Entries are opened as themselves (FILE_FLAG_OPEN_REPARSE_POINT), and an entry counts as itself only
// when it is no reparse point and lies where its name says: on its folder's volume and, where the file system
// names entries, at its own path there. Wine, for one, shows a link as what it leads to even when opened that
// way, and deletes through it. The place is asked of the handle (file_place.h), never through the volume's
// drive letter, which volumes unknown to the mount manager, such as RAM disks, cannot give.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "access_seal.h"
#include "file_contents.h"
#include "file_place.h"
#include "handles.h"
#include "literal_path.h"
#include "seam_handles.h"
#include "utf16.h"
#include "wide_decimal.h"
#include "win32_seams.h"
#include "windows_path.h"

namespace quillmark::win32 {

namespace {

// ---- System calls, one typed wrapper each -------------------------------------------------------------

using GetTempPath2WFunction = DWORD(WINAPI*)(DWORD, LPWSTR);

// GetTempPath2W where kernel32 offers it (Windows 11, recent Windows 10), else null.
GetTempPath2WFunction find_get_temp_path2() {
    HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    if (!kernel32)
        return nullptr;
    return reinterpret_cast<GetTempPath2WFunction>(
        reinterpret_cast<void*>(::GetProcAddress(kernel32, "GetTempPath2W")));
}

// GetTempPath2W, else GetTempPathW: the length written (without NUL), the size needed, or 0.
DWORD get_temp_path(GetTempPath2WFunction get_temp_path2, DWORD size, wchar_t* buffer) {
    return get_temp_path2 ? get_temp_path2(size, buffer) : ::GetTempPathW(size, buffer);
}

// CreateDirectoryW with default security.
bool create_directory(const std::wstring& path) {
    return ::CreateDirectoryW(path.c_str(), nullptr) != FALSE;
}

// GetFileAttributesW.
DWORD file_attributes(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str());
}

// CreateFileW on an existing entry, files and folders alike (FILE_FLAG_BACKUP_SEMANTICS); with `as_itself` a
// link is opened as the link (FILE_FLAG_OPEN_REPARSE_POINT), else followed.
UniqueHandle open_existing(const std::wstring& path, DWORD access, DWORD share, bool as_itself) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (as_itself ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    return UniqueHandle(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr));
}

// ReOpenFile of the entry an open handle stands for, files and folders alike, the entry itself even where it
// is a link: no name is looked up, so it is that very entry.
UniqueHandle reopen(HANDLE entry, DWORD access, DWORD share) {
    return UniqueHandle(
        ::ReOpenFile(entry, access, share, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
}

// CreateFileW(GENERIC_WRITE, shared with nobody, CREATE_NEW): fails when anything, a link included, has the
// name.
UniqueHandle create_new_for_writing(const std::wstring& path) {
    return UniqueHandle(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// GetFileInformationByHandleEx(FileBasicInfo): the entry's attributes. Unlike GetFileInformationByHandle it
// asks nothing of the volume, which costs far more than the entry's own information.
bool basic_information(HANDLE entry, FILE_BASIC_INFO& basic) {
    return ::GetFileInformationByHandleEx(entry, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

// GetFileInformationByHandleEx(FileStandardInfo): among others, how many names the file has.
bool standard_information(HANDLE entry, FILE_STANDARD_INFO& standard) {
    return ::GetFileInformationByHandleEx(entry, FileStandardInfo, &standard, sizeof standard) != FALSE;
}

// CompareStringOrdinal without regard to case, as the file system compares names.
bool same_path(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// SetFileInformationByHandle(FileBasicInfo): new attributes, times unchanged.
bool set_attributes(HANDLE entry, DWORD attributes) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return ::SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

// FileDispositionInfoEx and its flags, which this toolchain declares only for builds that require Windows 10
// 1607 or later.
constexpr auto file_disposition_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD disposition_delete = 0x1;
constexpr DWORD disposition_ignore_read_only = 0x10;
struct DispositionEx {
    DWORD flags;
};

// SetFileInformationByHandle(FileDispositionInfoEx, delete, read-only attribute ignored): the entry goes when
// its last handle closes, and no attribute of the file is changed on the way. Windows 10 1809 and later.
bool mark_for_deletion_as_it_is(HANDLE entry) {
    DispositionEx disposition{disposition_delete | disposition_ignore_read_only};
    return ::SetFileInformationByHandle(entry, file_disposition_info_ex, &disposition, sizeof disposition) !=
           FALSE;
}

// SetFileInformationByHandle(FileDispositionInfo): the entry goes when its last handle closes.
bool mark_for_deletion(HANDLE entry) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return ::SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition) !=
           FALSE;
}

// WriteFile, synchronous.
bool write_file(HANDLE file, const void* bytes, DWORD size, DWORD& written) {
    return ::WriteFile(file, bytes, size, &written, nullptr) != FALSE;
}

// GetFileInformationByHandleEx(FileFullDirectoryInfo) of an open folder: the next entries into `buffer`, from
// the first with `restart`.
bool read_directory(HANDLE folder, bool restart, std::vector<ULONGLONG>& buffer) {
    return ::GetFileInformationByHandleEx(
               folder, restart ? FileFullDirectoryRestartInfo : FileFullDirectoryInfo, buffer.data(),
               static_cast<DWORD>(buffer.size() * sizeof(ULONGLONG))) != FALSE;
}

// GetFinalPathNameByHandleW, normalised, with the drive letter: the length written (without NUL), the size
// needed, or 0.
DWORD final_path(HANDLE entry, std::vector<wchar_t>& buffer) {
    return ::GetFinalPathNameByHandleW(entry, buffer.data(), static_cast<DWORD>(buffer.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
}

// GetVolumePathNameW: the root of the volume that `path` lies on.
bool volume_root(const std::wstring& path, std::vector<wchar_t>& buffer) {
    return ::GetVolumePathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size())) != FALSE;
}

// MoveFileExW of an entry to a new name in the same folder, never over an existing one.
bool move_entry(const std::wstring& from, const std::wstring& to) {
    return ::MoveFileExW(from.c_str(), to.c_str(), 0) != FALSE;
}

// FindFirstFileW.
UniqueFind find_first(const std::wstring& pattern, WIN32_FIND_DATAW& entry) {
    return UniqueFind(::FindFirstFileW(pattern.c_str(), &entry));
}

// FindNextFileW.
bool find_next(HANDLE find, WIN32_FIND_DATAW& entry) {
    return ::FindNextFileW(find, &entry) != FALSE;
}

// FormatMessageW from the system table, inserts ignored, language neutral: the length written, or 0.
DWORD format_system_message(DWORD code, wchar_t* buffer, DWORD size) {
    return ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                            buffer, size, nullptr);
}

// ---- Helpers -------------------------------------------------------------------------------------------

constexpr DWORD error_cant_access_file = 1920; // a link where only the entry itself will do

// Every share but deletion: while such a handle is open, nobody can rename, replace or delete the entry.
constexpr DWORD share_all_but_delete = FILE_SHARE_READ | FILE_SHARE_WRITE;

OsError last_error() {
    return OsError{::GetLastError()};
}

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool is_folder(const std::wstring& path) {
    DWORD attributes = file_attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The path without its last component ("C:\a\b" -> "C:\a", "C:\a" -> "C:\"), or nothing at a root.
std::optional<std::wstring> parent_of(const std::wstring& path) {
    std::size_t end = path.size();
    while (end > 0 && is_separator(path[end - 1]))
        --end;
    std::size_t cut = end;
    while (cut > 0 && !is_separator(path[cut - 1]))
        --cut;
    if (cut == 0)
        return std::nullopt;
    std::size_t keep = cut;
    while (keep > 0 && is_separator(path[keep - 1]))
        --keep;
    // Keep the separator of a drive root ("C:\") and of anything made only of separators ("\\server").
    if (keep == 0 || path[keep - 1] == L':')
        keep = cut;
    std::wstring parent = path.substr(0, keep);
    if (parent.size() >= path.size())
        return std::nullopt;
    return parent;
}

// The last component of a path.
std::wstring name_of(const std::wstring& path) {
    std::size_t end = path.size();
    while (end > 0 && is_separator(path[end - 1]))
        --end;
    std::size_t cut = end;
    while (cut > 0 && !is_separator(path[cut - 1]))
        --cut;
    return path.substr(cut, end - cut);
}

// CreateDirectoryW over the path's components: the missing parents first, then the folder itself. An entry
// that already exists is accepted only when it is a folder (a file of that name fails with 183). A folder
// that is there, as the temporary folder nearly always is, is only looked at: making it costs far more.
Expected<Unit, OsError> create_folder_tree(const std::wstring& path) {
    if (is_folder(path))
        return Unit{};
    if (create_directory(path))
        return Unit{};
    OsError first = last_error();
    if (first.code != ERROR_PATH_NOT_FOUND)
        return is_folder(path) ? Expected<Unit, OsError>(Unit{}) : Expected<Unit, OsError>(Unexpected{first});
    auto parent = parent_of(path);
    if (!parent)
        return Unexpected{first};
    if (auto made = create_folder_tree(*parent); !made)
        return made;
    if (create_directory(path))
        return Unit{};
    OsError second = last_error();
    return is_folder(path) ? Expected<Unit, OsError>(Unit{}) : Expected<Unit, OsError>(Unexpected{second});
}

// Where the folder holding `path` lies (links on the way to it followed).
Expected<FilePlace, OsError> place_of_parent(const std::wstring& path) {
    auto parent = parent_of(path);
    if (!parent)
        return Unexpected{OsError{ERROR_INVALID_NAME}};
    UniqueHandle folder = open_existing(*parent, FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false);
    if (!folder)
        return Unexpected{last_error()};
    return place_of(folder.get());
}

Expected<DWORD, OsError> attributes_of(HANDLE entry) {
    FILE_BASIC_INFO basic{};
    if (!basic_information(entry, basic))
        return Unexpected{last_error()};
    return basic.FileAttributes;
}

bool has(DWORD attributes, DWORD attribute) {
    return (attributes & attribute) != 0;
}

// The path with the dots and spaces that end its last name removed. Wine's name query drops them from a name
// made through a \\?\ path, where Windows tells the name as it is.
std::wstring without_trailing_dots(std::wstring path) {
    while (!path.empty() && (path.back() == L'.' || path.back() == L' '))
        path.pop_back();
    return path;
}

// Where `entry`, opened as itself from `name` in the folder at `folder`, lies, when it is that entry and not
// a link: no reparse point, on the folder's volume, and at the folder's path joined with `name` where the
// file system names its entries. Where it names none, a link is always a reparse point, so the first test
// suffices. Nothing for a link.
std::optional<FilePlace> place_if_itself(HANDLE entry, DWORD attributes, const FilePlace& folder,
                                         const std::wstring& name) {
    if (has(attributes, FILE_ATTRIBUTE_REPARSE_POINT))
        return std::nullopt;
    auto place = place_of(entry);
    if (!place || place->volume != folder.volume)
        return std::nullopt;
    if (!place->path || !folder.path)
        return std::move(*place);
    std::wstring expected = join_windows_path(*folder.path, name);
    if (!same_path(*place->path, expected) && !same_path(*place->path, without_trailing_dots(expected)))
        return std::nullopt;
    return std::move(*place);
}

// An entry opened as itself, and where it lies.
struct HeldEntry {
    UniqueHandle handle;
    FilePlace place;
};

// Opens `path`, an entry of the folder at `folder`, as itself and checks it is that very entry, of the kind
// wanted; 1920 for a link.
Expected<HeldEntry, OsError> open_itself(const std::wstring& path, DWORD access, DWORD share,
                                         bool want_folder, const FilePlace& folder) {
    UniqueHandle entry = open_existing(path, access, share, true);
    if (!entry)
        return Unexpected{last_error()};
    auto attributes = attributes_of(entry.get());
    if (!attributes)
        return Unexpected{attributes.error()};
    if (has(*attributes, FILE_ATTRIBUTE_DIRECTORY) != want_folder)
        return Unexpected{OsError{error_cant_access_file}};
    auto place = place_if_itself(entry.get(), *attributes, folder, name_of(path));
    if (!place)
        return Unexpected{OsError{error_cant_access_file}};
    return HeldEntry{std::move(entry), std::move(*place)};
}

// The path without trailing separators, for comparing folders.
std::wstring_view trimmed(const std::wstring& path) {
    std::wstring_view view = path;
    while (!view.empty() && is_separator(view.back()))
        view.remove_suffix(1);
    return view;
}

// The holds on every folder from the root of a volume down to one folder, and where that folder lies.
struct HeldChain {
    std::vector<UniqueHandle> holds;
    FilePlace last;
};

// Holds every folder from the root of its volume down to `folder`, each opened as itself with read access and
// shared for anything but deletion: while they are held, none can be renamed, moved, replaced or deleted. The
// holds are what would make renaming the temporary folder, or any folder above it, fail. A link on the way is
// refused (1920): its target can be changed with no rename at all. Each folder's place is asked once and
// checked against the one above it.
Expected<HeldChain, OsError> hold_folders_down_to(const std::wstring& folder) {
    std::vector<wchar_t> root(folder.size() + 2);
    if (!volume_root(folder, root))
        return Unexpected{last_error()};
    std::wstring root_path(root.data());
    std::vector<std::wstring> chain{folder};
    while (!same_path(std::wstring(trimmed(chain.back())), std::wstring(trimmed(root_path)))) {
        auto parent = parent_of(chain.back());
        if (!parent)
            return Unexpected{OsError{ERROR_INVALID_NAME}};
        chain.push_back(*parent);
    }
    std::vector<UniqueHandle> holds;
    std::optional<FilePlace> above;
    for (auto path = chain.rbegin(); path != chain.rend(); ++path) {
        UniqueHandle held = open_existing(*path, GENERIC_READ, share_all_but_delete, true);
        if (!held)
            return Unexpected{last_error()};
        auto attributes = attributes_of(held.get());
        if (!attributes)
            return Unexpected{attributes.error()};
        if (!has(*attributes, FILE_ATTRIBUTE_DIRECTORY) || has(*attributes, FILE_ATTRIBUTE_REPARSE_POINT))
            return Unexpected{OsError{error_cant_access_file}};
        if (above) {
            above = place_if_itself(held.get(), *attributes, *above, name_of(*path));
            if (!above)
                return Unexpected{OsError{error_cant_access_file}};
        } else {
            auto place = place_of(held.get());
            if (!place)
                return Unexpected{place.error()};
            above = std::move(*place);
        }
        holds.push_back(std::move(held));
    }
    return HeldChain{std::move(holds), std::move(*above)};
}

// The folder's path with every link on the way resolved, in its drive-letter form; nothing where the system
// cannot tell it.
std::optional<std::wstring> resolved_folder(const std::wstring& folder) {
    UniqueHandle opened = open_existing(folder, FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false);
    if (!opened)
        return std::nullopt;
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    DWORD length = final_path(opened.get(), buffer);
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = final_path(opened.get(), buffer);
    }
    if (length == 0 || length >= buffer.size())
        return std::nullopt;
    return win32_form(std::wstring(buffer.data(), length));
}

bool remove_entry(const FilePlace& folder_place, const std::wstring& path, const std::wstring& name,
                  bool top);

// Removes everything inside a folder open as itself. Its ancestors up to the removal's top are held without
// sharing deletion, so the names walked here cannot be swapped meanwhile.
bool remove_contents(const FilePlace& folder_place, const std::wstring& folder) {
    WIN32_FIND_DATAW entry{};
    UniqueFind find = find_first(join_windows_path(folder, L"*"), entry);
    if (!find)
        return false;
    bool all_removed = true;
    do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        all_removed = remove_entry(folder_place, join_windows_path(folder, name), name, false) && all_removed;
    } while (find_next(find.get(), entry));
    return all_removed;
}

// Marks a file or an empty folder, open with delete access, to go when its last handle closes: a read-only
// file as it is. Where Windows cannot delete a read-only file as it is, the attribute is cleared first, but
// only of a file with no other name: the attribute belongs to the file, and another name may lie outside.
bool mark_entry_for_deletion(HANDLE entry, DWORD attributes) {
    if (mark_for_deletion_as_it_is(entry))
        return true;
    if (!has(attributes, FILE_ATTRIBUTE_READONLY))
        return mark_for_deletion(entry);
    FILE_STANDARD_INFO standard{};
    if (!standard_information(entry, standard) || standard.NumberOfLinks > 1 ||
        !set_attributes(entry, attributes & ~FILE_ATTRIBUTE_READONLY))
        return false;
    return mark_for_deletion(entry);
}

// Deletes one entry of the folder at `folder_place`, opened as itself with delete access: a
// link the system shows as one is deleted as the link, a folder only when empty, a read-only file as it is
// (a file at the top is left). A link shown as its target is left alone, since deleting
// it would delete the target.
bool delete_entry(const FilePlace& folder_place, const std::wstring& path, const std::wstring& name,
                  bool top) {
    UniqueHandle entry = open_existing(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                       share_all_but_delete, true);
    if (!entry) {
        DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    auto attributes = attributes_of(entry.get());
    if (!attributes)
        return false;
    if (has(*attributes, FILE_ATTRIBUTE_REPARSE_POINT))
        return mark_for_deletion(entry.get());
    if (!place_if_itself(entry.get(), *attributes, folder_place, name))
        return false;
    if (top && !has(*attributes, FILE_ATTRIBUTE_DIRECTORY))
        return true;
    return mark_entry_for_deletion(entry.get(), *attributes);
}

// Removes one entry of the folder at `folder_place`; a folder that is itself is emptied first,
// held meanwhile without sharing deletion so that its name cannot be swapped while it is walked.
bool remove_entry(const FilePlace& folder_place, const std::wstring& path, const std::wstring& name,
                  bool top) {
    {
        UniqueHandle held = open_existing(path, FILE_READ_ATTRIBUTES, share_all_but_delete, true);
        auto attributes =
            held ? attributes_of(held.get()) : Expected<DWORD, OsError>(Unexpected{last_error()});
        if (attributes && has(*attributes, FILE_ATTRIBUTE_DIRECTORY)) {
            if (auto own_place = place_if_itself(held.get(), *attributes, folder_place, name);
                own_place && !remove_contents(*own_place, path))
                return false;
        }
    }
    return delete_entry(folder_place, path, name, top);
}

// Whether nothing at all, not even a link, has the name `path`.
bool nothing_at(const std::wstring& path) {
    if (file_attributes(path) != INVALID_FILE_ATTRIBUTES)
        return false;
    DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

FileHandle issued(UniqueHandle handle) {
    return file_handle_of(handle.release());
}

} // namespace

// The folder as Windows reports it, named by its path through no link where the system can tell that path:
// a link on the way could be pointed elsewhere between the checks and the start.
Expected<std::u16string, OsError> Win32StagingArea::temp_folder() const {
    static const GetTempPath2WFunction get_temp_path2 = find_get_temp_path2();
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    DWORD length;
    for (;;) {
        length = get_temp_path(get_temp_path2, static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0)
            return Unexpected{last_error()};
        if (length < buffer.size())
            break;
        buffer.resize(length + 1);
    }
    std::wstring reported(buffer.data(), length);
    if (auto resolved = resolved_folder(reported))
        return units16(*resolved + L"\\");
    return units16(reported);
}

std::uint32_t Win32StagingArea::current_process_id() const {
    return ::GetCurrentProcessId();
}

Expected<FileHandle, OsError> Win32StagingArea::create_folder(std::u16string_view path) const {
    std::wstring folder = wide(path);
    auto parent = parent_of(folder);
    if (!parent)
        return Unexpected{OsError{ERROR_INVALID_NAME}};
    if (auto made = create_folder_tree(*parent); !made)
        return Unexpected{made.error()};
    auto parents = hold_folders_down_to(*parent);
    if (!parents)
        return Unexpected{parents.error()};
    if (!create_directory(folder))
        return Unexpected{last_error()};
    auto held = open_itself(folder, GENERIC_READ, share_all_but_delete, true, parents->last);
    // Its volume is asked once for both entries it will hold: the installer's lies on it too.
    auto sealable =
        held ? require_access_lists(held->handle.get()) : Expected<Unit, OsError>(Unexpected{held.error()});
    if (!sealable) {
        // The folder just made must not stay behind to take the name from the next attempt.
        remove_tree(path);
        return Unexpected{sealable.error()};
    }
    FileHandle handle = issued(std::move(held->handle));
    std::lock_guard guard(m_lock);
    m_held_folders.emplace(handle.value,
                           HeldFolder{std::move(folder), std::move(held->place), std::move(parents->holds)});
    return handle;
}

Expected<FileHandle, OsError> Win32StagingArea::create_file(std::u16string_view path) const {
    UniqueHandle file = create_new_for_writing(wide(path));
    if (!file)
        return Unexpected{last_error()};
    return issued(std::move(file));
}

Expected<std::size_t, OsError> Win32StagingArea::write(FileHandle file,
                                                       std::span<const unsigned char> bytes) const {
    DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 0x7fffffffu));
    DWORD written = 0;
    if (!write_file(as_handle(file), bytes.data(), size, written))
        return Unexpected{last_error()};
    return static_cast<std::size_t>(written);
}

Expected<FileHandle, OsError> Win32StagingArea::seal(FileHandle entry) const {
    auto seal = seal_entry(as_handle(entry));
    if (!seal)
        return Unexpected{seal.error()};
    return issued(std::move(*seal));
}

void Win32StagingArea::unseal(FileHandle seal) const {
    unseal_entry(as_handle(seal));
}

bool Win32StagingArea::remove_sealed(FileHandle seal) const {
    UniqueHandle entry =
        reopen(as_handle(seal), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, share_all_but_delete);
    if (!entry)
        return false;
    auto attributes = attributes_of(entry.get());
    return attributes && mark_entry_for_deletion(entry.get(), *attributes);
}

Expected<FileHandle, OsError> Win32StagingArea::open_held(std::u16string_view path) const {
    std::wstring file = wide(path);
    auto folder = folder_place(file);
    if (!folder)
        return Unexpected{folder.error()};
    // Shared for reading only: the loader opens the image to read and execute, sharing reading and deletion,
    // which a handle without write or delete access lets it do; nobody can write, rename or delete it.
    auto held = open_itself(file, GENERIC_READ, FILE_SHARE_READ, false, *folder);
    if (!held)
        return Unexpected{held.error()};
    return issued(std::move(held->handle));
}

// Where the folder holding `path` lies: as it was found when it was made, for a folder this area holds.
Expected<FilePlace, OsError> Win32StagingArea::folder_place(const std::wstring& path) const {
    if (auto parent = parent_of(path)) {
        std::lock_guard guard(m_lock);
        for (const auto& [handle, folder] : m_held_folders)
            if (same_path(folder.path, *parent))
                return folder.place;
    }
    return place_of_parent(path);
}

Expected<bool, OsError> Win32StagingArea::holds_exactly(FileHandle file,
                                                        std::span<const unsigned char> expected) const {
    return file_holds_exactly(as_handle(file), expected);
}

// The entries listed through the folder's own handle, so that no name on the way is looked up again.
Expected<bool, OsError> Win32StagingArea::holds_only(FileHandle folder, std::u16string_view name) const {
    std::wstring wanted = wide(name);
    std::vector<ULONGLONG> buffer(8192);
    bool found = false;
    for (bool restart = true;; restart = false) {
        if (!read_directory(as_handle(folder), restart, buffer)) {
            DWORD error = ::GetLastError();
            if (error == ERROR_NO_MORE_FILES)
                return found;
            return Unexpected{OsError{error}};
        }
        const auto* bytes = reinterpret_cast<const std::byte*>(buffer.data());
        for (;;) {
            const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(bytes);
            std::wstring entry_name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (entry_name != L"." && entry_name != L"..") {
                if (found || !same_path(entry_name, wanted))
                    return false;
                found = true;
            }
            if (entry->NextEntryOffset == 0)
                break;
            bytes += entry->NextEntryOffset;
        }
    }
}

void Win32StagingArea::close(FileHandle handle) const {
    UniqueHandle owned(as_handle(handle));
    std::optional<HeldFolder> folder;
    std::lock_guard guard(m_lock);
    if (auto held = m_held_folders.extract(handle.value))
        folder = std::move(held.mapped());
}

bool Win32StagingArea::remove_tree(std::u16string_view path) const {
    std::wstring top = literal_path(wide(path));
    if (nothing_at(top))
        return true;
    auto folder_place = place_of_parent(top);
    return folder_place && remove_entry(*folder_place, top, name_of(top), true);
}

// Only a folder that is itself, or a link the system shows as one, is moved; a link shown as its target is
// left, since moving it would move the target.
bool Win32StagingArea::set_aside(std::u16string_view path) const {
    std::wstring top = literal_path(wide(path));
    auto folder_place = place_of_parent(top);
    UniqueHandle entry = open_existing(top, FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true);
    auto attributes = entry ? attributes_of(entry.get()) : Expected<DWORD, OsError>(Unexpected{last_error()});
    if (!folder_place || !attributes)
        return false;
    if (!has(*attributes, FILE_ATTRIBUTE_REPARSE_POINT) &&
        !(has(*attributes, FILE_ATTRIBUTE_DIRECTORY) &&
          place_if_itself(entry.get(), *attributes, *folder_place, name_of(top))))
        return false;
    entry.reset();
    for (int attempt = 1; attempt <= 100; ++attempt) {
        if (move_entry(top, top + L".old-" + wide_decimal(attempt)))
            return true;
        if (::GetLastError() != ERROR_ALREADY_EXISTS && ::GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    return false;
}

std::string Win32StagingArea::error_text(std::uint32_t code) const {
    std::vector<wchar_t> buffer(2048);
    DWORD length = format_system_message(code, buffer.data(), static_cast<DWORD>(buffer.size()));
    // Without a system message the caller's " (os error N)" is the only place the code appears.
    if (length == 0)
        return "Unknown error";
    std::wstring_view text(buffer.data(), length);
    while (!text.empty() &&
           (text.back() == L' ' || text.back() == L'\t' || text.back() == L'\r' || text.back() == L'\n'))
        text.remove_suffix(1);
    return utf8_from_wide(text);
}

} // namespace quillmark::win32
