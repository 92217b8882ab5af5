// quillmark-bridge-scanned.exe: the command bridge on a machine with an anti-malware scanner. The moment the
// staged installer has been written and closed, scanner.exe (beside this program) opens it without sharing
// and holds it for QUILLMARK_SCANNER_HOLD_MS milliseconds; the install goes on once the scanner holds it.
// What the scanner says goes to the standard error stream, so that a check sees that it held the file.
#include <windows.h>

#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "handles.h"
#include "seam_handles.h"
#include "utf16.h"
#include "win32_seams.h"
#include "win32_test_bridge.h"

namespace {

using namespace quillmark;
using win32::program_folder;
using win32::UniqueHandle;

std::optional<std::wstring> hold_milliseconds() {
    wchar_t value[32]{};
    DWORD length = ::GetEnvironmentVariableW(L"QUILLMARK_SCANNER_HOLD_MS", value, 32);
    if (length == 0 || length >= 32)
        return std::nullopt;
    return std::wstring(value, length);
}

// Starts scanner.exe on `file` and returns once it says it holds the file (or has failed to), passing on what
// it said.
void scan(const std::wstring& file, const std::wstring& milliseconds) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inherit, 0))
        return;
    UniqueHandle reader(read_end), writer(write_end);
    ::SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writer.get();
    startup.hStdError = writer.get();
    std::wstring scanner = program_folder() + L"\\scanner.exe";
    std::wstring command = L"\"" + scanner + L"\" \"" + file + L"\" " + milliseconds;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(scanner.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &process)) {
        std::cerr << "scanner: not started (error " << ::GetLastError() << ")" << std::endl;
        return;
    }
    UniqueHandle owned_process(process.hProcess), owned_thread(process.hThread);
    writer.reset();
    char said[64];
    DWORD read = 0;
    ::ReadFile(reader.get(), said, sizeof said, &read, nullptr);
    std::cerr << "scanner: " << std::string(said, read) << std::flush;
}

// The Win32 staging area, with the scanner let loose on the written installer as it is closed.
class ScannedStaging final : public StagingArea {
public:
    explicit ScannedStaging(std::wstring milliseconds) : m_milliseconds(std::move(milliseconds)) {}

    Expected<std::u16string, OsError> temp_folder() const override { return m_real.temp_folder(); }
    std::uint32_t current_process_id() const override { return m_real.current_process_id(); }
    Expected<FileHandle, OsError> create_folder(std::u16string_view path) const override {
        return m_real.create_folder(path);
    }
    Expected<FileHandle, OsError> create_file(std::u16string_view path) const override {
        auto file = m_real.create_file(path);
        if (file) {
            std::lock_guard guard(m_lock);
            m_written = {file->value, win32::wide(path)};
        }
        return file;
    }
    Expected<std::size_t, OsError> write(FileHandle file,
                                         std::span<const unsigned char> bytes) const override {
        return m_real.write(file, bytes);
    }
    Expected<FileHandle, OsError> seal(FileHandle entry) const override { return m_real.seal(entry); }
    void unseal(FileHandle seal) const override { m_real.unseal(seal); }
    bool remove_sealed(FileHandle seal) const override { return m_real.remove_sealed(seal); }
    Expected<FileHandle, OsError> open_held(std::u16string_view path) const override {
        return m_real.open_held(path);
    }
    Expected<bool, OsError> holds_exactly(FileHandle file,
                                          std::span<const unsigned char> expected) const override {
        return m_real.holds_exactly(file, expected);
    }
    Expected<bool, OsError> holds_only(FileHandle folder, std::u16string_view name) const override {
        return m_real.holds_only(folder, name);
    }
    void close(FileHandle handle) const override {
        m_real.close(handle);
        std::optional<std::wstring> scanned;
        {
            std::lock_guard guard(m_lock);
            if (m_written && m_written->first == handle.value)
                scanned = std::exchange(m_written, std::nullopt)->second;
        }
        if (scanned)
            scan(*scanned, m_milliseconds);
    }
    bool remove_tree(std::u16string_view path) const override { return m_real.remove_tree(path); }
    bool set_aside(std::u16string_view path) const override { return m_real.set_aside(path); }
    std::string error_text(std::uint32_t code) const override { return m_real.error_text(code); }

private:
    win32::Win32StagingArea m_real;
    std::wstring m_milliseconds;
    mutable std::mutex m_lock;
    mutable std::optional<std::pair<std::uintptr_t, std::wstring>> m_written;
};

} // namespace

int main() {
    auto milliseconds = hold_milliseconds();
    if (!milliseconds) {
        std::cerr << "quillmark-bridge-scanned: set QUILLMARK_SCANNER_HOLD_MS\n";
        return 2;
    }
    ScannedStaging staging(*milliseconds);
    win32::Win32ElevatedRunner elevation;
    return win32::run_test_bridge(staging, elevation);
}
