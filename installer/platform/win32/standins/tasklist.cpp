// tasklist.exe, our own: Wine's prints nothing. Understands what the setup program asks of it,
//   tasklist /FI "IMAGENAME eq <name>" /NH /FO CSV
// and prints one Windows-style CSV line per process of that image name (compared case-insensitively):
//   "quillmark.exe","1234","Console","1","12,345 K"
// or the INFO line when none matches. Without /NH a header line comes first; without /FI every process shows.
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <cwctype>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Task {
    std::wstring image;
    DWORD pid;
};

bool same_text_ignoring_case(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

// CreateToolhelp32Snapshot + Process32FirstW/NextW.
std::vector<Task> running_tasks() {
    std::vector<Task> tasks;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return tasks;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry))
        tasks.push_back({entry.szExeFile, entry.th32ProcessID});
    ::CloseHandle(snapshot);
    return tasks;
}

DWORD session_of(DWORD pid) {
    DWORD session = 0;
    return ::ProcessIdToSessionId(pid, &session) ? session : 0;
}

// The working set in KiB, as "12,345 K".
std::wstring memory_of(DWORD pid) {
    SIZE_T bytes = 0;
    if (HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
        PROCESS_MEMORY_COUNTERS counters{};
        if (::K32GetProcessMemoryInfo(process, &counters, sizeof(counters)))
            bytes = counters.WorkingSetSize;
        ::CloseHandle(process);
    }
    std::wstring digits = std::to_wstring(bytes / 1024);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), L",");
    return digits + L" K";
}

void print(const std::wstring& line) {
    std::wstring text = line + L"\r\n";
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                     nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                          nullptr);
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                nullptr);
}

std::wstring quoted(const std::wstring& field) {
    return L"\"" + field + L"\"";
}

// "IMAGENAME eq <name>" (keywords in any case, spaces around them free): the name.
std::optional<std::wstring> image_name_of_filter(std::wstring filter) {
    auto word = [&](std::size_t& at) {
        while (at < filter.size() && std::iswspace(filter[at]))
            ++at;
        std::size_t start = at;
        while (at < filter.size() && !std::iswspace(filter[at]))
            ++at;
        return filter.substr(start, at - start);
    };
    std::size_t at = 0;
    if (!same_text_ignoring_case(word(at), L"IMAGENAME") || !same_text_ignoring_case(word(at), L"eq"))
        return std::nullopt;
    while (at < filter.size() && std::iswspace(filter[at]))
        ++at;
    std::wstring name = filter.substr(at);
    while (!name.empty() && std::iswspace(name.back()))
        name.pop_back();
    return name;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::optional<std::wstring> image;
    bool header = true;
    for (int i = 1; i < argc; ++i) {
        std::wstring argument = argv[i];
        if (same_text_ignoring_case(argument, L"/FI") && i + 1 < argc) {
            image = image_name_of_filter(argv[++i]);
            if (!image) {
                print(L"ERROR: The search filter cannot be recognized.");
                return 1;
            }
        } else if (same_text_ignoring_case(argument, L"/NH")) {
            header = false;
        } else if (same_text_ignoring_case(argument, L"/FO") && i + 1 < argc) {
            ++i; // CSV is the only format printed
        } else {
            print(L"ERROR: Invalid argument/option - '" + argument + L"'.");
            return 1;
        }
    }

    std::vector<std::wstring> lines;
    for (const Task& task : running_tasks()) {
        if (image && !same_text_ignoring_case(task.image, *image))
            continue;
        lines.push_back(quoted(task.image) + L"," + quoted(std::to_wstring(task.pid)) + L"," +
                        quoted(L"Console") + L"," + quoted(std::to_wstring(session_of(task.pid))) + L"," +
                        quoted(memory_of(task.pid)));
    }
    if (lines.empty()) {
        print(L"INFO: No tasks are running which match the specified criteria.");
        return 0;
    }
    if (header)
        print(L"\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"");
    for (const std::wstring& line : lines)
        print(line);
    return 0;
}
