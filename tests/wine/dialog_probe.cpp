// Test program for the checks under Wine: starts a program and reports, as JSON lines in a file, the windows
// it shows until it ends.
//   {"dialog": {"title": ..., "rect": [left, top, right, bottom], "controls": [{"class", "text",
//   "rect"}...]}}
//     once, for the first visible top-level window of the program titled "Error";
//   {"exit": <status>, "windows": [<titles of every visible top-level window the program ever showed>]}
//     when it has ended (or {"exit": null, ...} if it has not within a minute, after ending it).
// Usage: dialog-probe.exe REPORT.jsonl PROGRAM.exe
#include <windows.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr,
                        nullptr);
    return result;
}

std::string json_string(const std::wstring& text) {
    std::string out = "\"";
    for (unsigned char byte : utf8(text)) {
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out + "\"";
}

std::string json_rect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    std::string out = "[";
    for (LONG edge : {rect.left, rect.top, rect.right, rect.bottom}) {
        out += std::to_string(edge);
        out += ',';
    }
    out.back() = ']';
    return out;
}

// The window's text through WM_GETTEXT, which the system carries across processes.
std::wstring window_text(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length))
        return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 2000, &copied);
    text.resize(copied);
    return text;
}

std::wstring class_name(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

struct Program {
    DWORD process_id;
    std::vector<HWND> windows;
};

BOOL CALLBACK collect_window(HWND window, LPARAM context) {
    auto& program = *reinterpret_cast<Program*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == program.process_id && IsWindowVisible(window))
        program.windows.push_back(window);
    return TRUE;
}

BOOL CALLBACK collect_child(HWND window, LPARAM context) {
    reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
    return TRUE;
}

std::string describe_dialog(HWND dialog) {
    std::vector<HWND> children;
    EnumChildWindows(dialog, collect_child, reinterpret_cast<LPARAM>(&children));
    std::string line = "{\"dialog\":{\"title\":";
    line += json_string(window_text(dialog));
    line += ",\"rect\":";
    line += json_rect(dialog);
    line += ",\"controls\":[";
    for (HWND child : children) {
        if (!IsWindowVisible(child))
            continue;
        line += "{\"class\":";
        line += json_string(class_name(child));
        line += ",\"text\":";
        line += json_string(window_text(child));
        line += ",\"rect\":";
        line += json_rect(child);
        line += "},";
    }
    if (line.back() == ',')
        line.pop_back();
    return line + "]}}\n";
}

void append(const wchar_t* path, const std::string& line) {
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputs("usage: dialog-probe.exe REPORT.jsonl PROGRAM.exe\n", stderr);
        return 2;
    }
    std::wstring command_line = L"\"" + std::wstring(argv[2]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(argv[2], command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
        std::fprintf(stderr, "dialog-probe: cannot start the program (error %lu)\n", GetLastError());
        return 1;
    }
    CloseHandle(started.hThread);

    std::set<std::wstring> titles;
    bool dialog_reported = false;
    const ULONGLONG deadline = GetTickCount64() + 60000;
    DWORD waited = WAIT_TIMEOUT;
    while (waited == WAIT_TIMEOUT && GetTickCount64() < deadline) {
        Program program{started.dwProcessId, {}};
        EnumWindows(collect_window, reinterpret_cast<LPARAM>(&program));
        for (HWND window : program.windows) {
            const std::wstring title = window_text(window);
            titles.insert(title);
            if (title == L"Error" && !dialog_reported) {
                append(argv[1], describe_dialog(window));
                dialog_reported = true;
            }
        }
        waited = WaitForSingleObject(started.hProcess, 20);
    }
    std::string exit_status = "null";
    if (waited == WAIT_OBJECT_0) {
        DWORD status = 0;
        GetExitCodeProcess(started.hProcess, &status);
        exit_status = std::to_string(status);
    } else {
        TerminateProcess(started.hProcess, 1);
    }
    std::string line = "{\"exit\":";
    line += exit_status;
    line += ",\"windows\":[";
    for (const auto& title : titles) {
        line += json_string(title);
        line += ',';
    }
    if (line.back() == ',')
        line.pop_back();
    append(argv[1], line + "]}\n");
    CloseHandle(started.hProcess);
    return 0;
}
