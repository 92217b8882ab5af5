#include "file_contents.h"

#include <algorithm>
#include <memory>

namespace quillmark::win32 {

namespace {

// ---- System calls, one typed wrapper each -------------------------------------------------------------

// SetFilePointerEx to the start.
bool rewind(HANDLE file) {
    LARGE_INTEGER start{};
    return ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) != FALSE;
}

// ReadFile, synchronous, from the file pointer: the bytes read (0 at the end).
bool read_next(HANDLE file, void* buffer, DWORD size, DWORD& read) {
    read = 0;
    return ::ReadFile(file, buffer, size, &read, nullptr) != FALSE;
}

// Large enough that a payload of a few MiB takes a few dozen reads, small enough to add little memory.
constexpr DWORD read_size = 64 * 1024;

} // namespace

Expected<bool, OsError> file_holds_exactly(HANDLE file, std::span<const unsigned char> expected) {
    if (!rewind(file))
        return Unexpected{OsError{::GetLastError()}};
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(read_size);
    std::span<const unsigned char> rest = expected;
    for (;;) {
        DWORD read = 0;
        if (!read_next(file, buffer.get(), read_size, read))
            return Unexpected{OsError{::GetLastError()}};
        if (read == 0)
            return rest.empty();
        if (read > rest.size() || !std::equal(buffer.get(), buffer.get() + read, rest.begin()))
            return false;
        rest = rest.subspan(read);
    }
}

} // namespace quillmark::win32
