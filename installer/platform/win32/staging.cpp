// The staging area: temporary folder, staging folder, the staged installer file, removal and system error
// texts.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "handles.h"
#include "utf16.h"
#include "win32_seams.h"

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

// SetFileAttributesW.
bool set_file_attributes(const std::wstring& path, DWORD attributes) {
    return ::SetFileAttributesW(path.c_str(), attributes) != FALSE;
}

// CreateFileW(GENERIC_WRITE, share read|write|delete, CREATE_ALWAYS): a new file, or the existing one
// emptied.
UniqueHandle create_for_writing(const std::wstring& path) {
    return UniqueHandle(::CreateFileW(path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// WriteFile, synchronous.
bool write_file(HANDLE file, const void* bytes, DWORD size, DWORD& written) {
    return ::WriteFile(file, bytes, size, &written, nullptr) != FALSE;
}

// FindFirstFileW.
UniqueFind find_first(const std::wstring& pattern, WIN32_FIND_DATAW& entry) {
    return UniqueFind(::FindFirstFileW(pattern.c_str(), &entry));
}

// FindNextFileW.
bool find_next(HANDLE find, WIN32_FIND_DATAW& entry) {
    return ::FindNextFileW(find, &entry) != FALSE;
}

// DeleteFileW.
bool delete_file(const std::wstring& path) {
    return ::DeleteFileW(path.c_str()) != FALSE;
}

// RemoveDirectoryW.
bool remove_directory(const std::wstring& path) {
    return ::RemoveDirectoryW(path.c_str()) != FALSE;
}

// FormatMessageW from the system table, inserts ignored, language neutral: the length written, or 0.
DWORD format_system_message(DWORD code, wchar_t* buffer, DWORD size) {
    return ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                            buffer, size, nullptr);
}

// ---- Helpers -------------------------------------------------------------------------------------------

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

// CreateDirectoryW over the path's components: the missing parents first, then the folder itself. An entry
// that already exists is accepted only when it is a folder (a file of that name fails with 183).
Expected<Unit, OsError> create_folder_tree(const std::wstring& path) {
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

std::wstring join(const std::wstring& folder, const wchar_t* name) {
    std::wstring joined = folder;
    if (!joined.empty() && !is_separator(joined.back()))
        joined += L'\\';
    return joined + name;
}

// Deletes one file, clearing a read-only attribute that would stop DeleteFileW.
bool delete_entry_file(const std::wstring& path, DWORD attributes) {
    if (delete_file(path))
        return true;
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0)
        return false;
    return set_file_attributes(path, attributes & ~FILE_ATTRIBUTE_READONLY) && delete_file(path);
}

// Removes everything inside `folder`, then the folder. A linked folder is removed as a link, not followed.
bool remove_folder_tree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry{};
    UniqueFind find = find_first(join(folder, L"*"), entry);
    if (!find)
        return false;
    bool all_removed = true;
    do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        std::wstring path = join(folder, name.c_str());
        DWORD attributes = entry.dwFileAttributes;
        bool folder_entry = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (folder_entry && !link)
            all_removed = remove_folder_tree(path) && all_removed;
        else if (folder_entry)
            all_removed = remove_directory(path) && all_removed;
        else
            all_removed = delete_entry_file(path, attributes) && all_removed;
    } while (find_next(find.get(), entry));
    find.reset();
    return all_removed && remove_directory(folder);
}

HANDLE as_handle(FileHandle file) {
    return reinterpret_cast<HANDLE>(file.value);
}

} // namespace

Expected<std::u16string, OsError> Win32StagingArea::temp_folder() const {
    static const GetTempPath2WFunction get_temp_path2 = find_get_temp_path2();
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        DWORD length = get_temp_path(get_temp_path2, static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0)
            return Unexpected{last_error()};
        if (length < buffer.size())
            return units16(std::wstring_view(buffer.data(), length));
        buffer.resize(length + 1);
    }
}

std::uint32_t Win32StagingArea::current_process_id() const {
    return ::GetCurrentProcessId();
}

Expected<Unit, OsError> Win32StagingArea::create_folders(std::u16string_view path) const {
    return create_folder_tree(wide(path));
}

Expected<FileHandle, OsError> Win32StagingArea::create_file(std::u16string_view path) const {
    UniqueHandle file = create_for_writing(wide(path));
    if (!file)
        return Unexpected{last_error()};
    return FileHandle{reinterpret_cast<std::uintptr_t>(file.release())};
}

Expected<std::size_t, OsError> Win32StagingArea::write(FileHandle file,
                                                       std::span<const unsigned char> bytes) const {
    DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 0x7fffffffu));
    DWORD written = 0;
    if (!write_file(as_handle(file), bytes.data(), size, written))
        return Unexpected{last_error()};
    return static_cast<std::size_t>(written);
}

void Win32StagingArea::close(FileHandle file) const {
    UniqueHandle owned(as_handle(file));
}

bool Win32StagingArea::remove_tree(std::u16string_view path) const {
    return remove_folder_tree(wide(path));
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
