#include "double_log.h"

#include "wide_text.h"

#include <mutex>
#include <string>

namespace webview2_double {

namespace {

DWORD ui_thread_id = 0;

// The log file, opened for appending on first use and kept open: the host may end its process at any moment,
// so each line is written through at once.
class LogFile {
public:
    LogFile() {
        const std::wstring path = environment_text(L"QUILLMARK_WEBVIEW2_DOUBLE_LOG");
        if (!path.empty())
            m_file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile() {
        if (m_file != INVALID_HANDLE_VALUE)
            CloseHandle(m_file);
    }

    void write_line(const std::string& line) {
        if (m_file == INVALID_HANDLE_VALUE)
            return;
        const std::lock_guard lock(m_mutex);
        DWORD written = 0;
        WriteFile(m_file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }

private:
    HANDLE m_file = INVALID_HANDLE_VALUE;
    std::mutex m_mutex;
};

LogFile& log_file() {
    static LogFile file;
    return file;
}

} // namespace

void adopt_ui_thread() {
    ui_thread_id = GetCurrentThreadId();
}

bool on_ui_thread() {
    return GetCurrentThreadId() == ui_thread_id;
}

void record(nlohmann::json entry) {
    entry["ui_thread"] = on_ui_thread();
    log_file().write_line(entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

HRESULT unsupported(const char* kind, const char* method) {
    record({{"call", std::string(kind) + "." + method}, {"unsupported", true}});
    return E_NOTIMPL;
}

void record_refused_interface(const char* kind, REFIID iid) {
    wchar_t text[40] = {};
    StringFromGUID2(iid, text, 40);
    record(
        {{"call", std::string(kind) + ".QueryInterface"}, {"iid", utf8(text)}, {"answer", "E_NOINTERFACE"}});
}

double unix_milliseconds() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    constexpr ULONGLONG unix_epoch = 116444736000000000ULL;
    return static_cast<double>(ticks - unix_epoch) / 10000.0;
}

} // namespace webview2_double
