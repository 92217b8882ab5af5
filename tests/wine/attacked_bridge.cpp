// quillmark-bridge-attacked.exe: the command bridge on a machine where another program of the same user
// attacks the staged installer while the elevation prompt is up. At the first elevated start of the process,
// every check passed and every hold taken, attacker.exe (beside this program) makes the attack
// QUILLMARK_ATTACK names on the staged file, and the start goes on once it has ended; later starts (Try
// again) are not attacked.
#include <windows.h>

#include <atomic>
#include <iostream>
#include <string>

#include "handles.h"
#include "utf16.h"
#include "win32_seams.h"
#include "win32_test_bridge.h"

namespace {

using namespace quillmark;
using win32::program_folder;
using win32::UniqueHandle;

std::wstring attack_case() {
    wchar_t value[64]{};
    DWORD length = ::GetEnvironmentVariableW(L"QUILLMARK_ATTACK", value, 64);
    return length > 0 && length < 64 ? std::wstring(value, length) : std::wstring();
}

// Runs attacker.exe on `file` and waits for it to end.
void attack(const std::wstring& kind, const std::wstring& file) {
    std::wstring attacker = program_folder() + L"\\attacker.exe";
    std::wstring command = L"\"" + attacker + L"\" " + kind + L" \"" + file + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(attacker.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                          nullptr, nullptr, &startup, &process))
        return;
    UniqueHandle owned_process(process.hProcess), owned_thread(process.hThread);
    ::WaitForSingleObject(owned_process.get(), INFINITE);
}

// The Win32 elevated runner, with the attack made at the moment the prompt would show, the first time.
class AttackedElevation final : public ElevatedRunner {
public:
    explicit AttackedElevation(std::wstring kind) : m_kind(std::move(kind)) {}

    ElevatedStart start(FileHandle held, std::u16string_view file,
                        std::u16string_view parameters) const override {
        if (!m_attacked.exchange(true))
            attack(m_kind, win32::wide(file));
        return m_real.start(held, file, parameters);
    }
    WaitResult wait(ProcessHandle process, std::chrono::milliseconds timeout) const override {
        return m_real.wait(process, timeout);
    }
    std::optional<std::uint32_t> exit_code(ProcessHandle process) const override {
        return m_real.exit_code(process);
    }
    void close(ProcessHandle process) const override { m_real.close(process); }
    void sleep(std::chrono::milliseconds duration) const override { m_real.sleep(duration); }

private:
    win32::Win32ElevatedRunner m_real;
    std::wstring m_kind;
    mutable std::atomic<bool> m_attacked = false;
};

} // namespace

int main() {
    std::wstring kind = attack_case();
    if (kind.empty()) {
        std::cerr << "quillmark-bridge-attacked: set QUILLMARK_ATTACK\n";
        return 2;
    }
    win32::Win32StagingArea staging;
    AttackedElevation elevation(kind);
    return win32::run_test_bridge(staging, elevation);
}
