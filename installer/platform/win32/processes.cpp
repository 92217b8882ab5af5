// Runs the task-list tool and captures its output, starts the product in its folder, and hands addresses to
// the shell.
#include <windows.h>

#include <shellapi.h>

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "handles.h"
#include "process_exit.h"
#include "utf16.h"
#include "wide_decimal.h"
#include "win32_seams.h"

namespace quillmark::win32 {

namespace {

// ---- System calls, one typed wrapper each -------------------------------------------------------------

// CreateNamedPipeW: the reading end of a one-instance inbound byte pipe, opened for overlapped reads.
UniqueHandle create_inbound_pipe(const std::wstring& name) {
    return UniqueHandle(::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 64 * 1024, 0, nullptr));
}

// CreateFileW on a path with an inheritable handle (the child's ends: a pipe's writing end, the NUL device).
UniqueHandle open_inheritable(const wchar_t* path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return UniqueHandle(::CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
}

// CreateEventW: a manual-reset event, not signalled.
UniqueHandle create_event() {
    return UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

// CreateProcessW. `command_line` is modified in place by the system, hence the mutable buffer.
bool create_process(const std::wstring& application, std::vector<wchar_t>& command_line, BOOL inherit_handles,
                    DWORD flags, const wchar_t* working_folder, STARTUPINFOW& startup,
                    PROCESS_INFORMATION& process) {
    return ::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, inherit_handles,
                            flags, nullptr, working_folder, &startup, &process) != FALSE;
}

// ReadFile, overlapped: true when the read finished at once; false with the error code otherwise.
bool read_overlapped(HANDLE pipe, void* buffer, DWORD size, OVERLAPPED& overlapped, DWORD& error) {
    if (::ReadFile(pipe, buffer, size, nullptr, &overlapped))
        return true;
    error = ::GetLastError();
    return false;
}

// GetOverlappedResult without waiting: the bytes moved, or the error code.
bool overlapped_result(HANDLE pipe, OVERLAPPED& overlapped, DWORD& transferred, DWORD& error) {
    if (::GetOverlappedResult(pipe, &overlapped, &transferred, FALSE))
        return true;
    error = ::GetLastError();
    return false;
}

// CancelIoEx on one pending read, then waits for the cancellation to land so the OVERLAPPED may be freed.
void cancel_read(HANDLE pipe, OVERLAPPED& overlapped) {
    DWORD transferred = 0;
    if (::CancelIoEx(pipe, &overlapped) || ::GetLastError() != ERROR_NOT_FOUND)
        ::GetOverlappedResult(pipe, &overlapped, &transferred, TRUE);
}

// WaitForMultipleObjects, any one of them, no time limit.
DWORD wait_for_any(const std::vector<HANDLE>& handles) {
    return ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
}

// WaitForSingleObject with no time limit.
bool wait_for_exit(HANDLE process) {
    return ::WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0;
}

// GetSystemDirectoryW, growing the buffer when needed.
std::wstring get_system_directory() {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        UINT length = ::GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size())
            return std::wstring(buffer.data(), length);
        buffer.resize(length + 1);
    }
}

// ShellExecuteW(no owner, "open", address, no parameters, no folder, SW_SHOWNORMAL); the result is ignored.
void shell_open(const std::wstring& address) {
    (void)::ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// ---- Pipes ---------------------------------------------------------------------------------------------

// Creating inheritable handles and the process that inherits them is one step: a process created by another
// thread meanwhile would inherit our pipe ends too and hold the pipes open after the tool has ended.
std::mutex inheritance_lock;

// A pipe for one output stream of the child: our overlapped reading end and the child's writing end.
struct OutputPipe {
    UniqueHandle ours;
    UniqueHandle childs;
};

std::optional<OutputPipe> make_output_pipe() {
    static std::atomic<unsigned> serial{0};
    std::wstring name = L"\\\\.\\pipe\\QuillmarkSetup." + wide_decimal(::GetCurrentProcessId()) + L"." +
                        wide_decimal(::GetCurrentThreadId()) + L"." + wide_decimal(serial++);
    OutputPipe pipe;
    pipe.ours = create_inbound_pipe(name);
    if (!pipe.ours)
        return std::nullopt;
    pipe.childs = open_inheritable(name.c_str(), GENERIC_WRITE, OPEN_EXISTING);
    if (!pipe.childs)
        return std::nullopt;
    return pipe;
}

// Reads one pipe with overlapped reads into `sink` (or drops what arrives when `sink` is null).
class PipeReader {
public:
    PipeReader(HANDLE pipe, std::string* sink) : m_pipe(pipe), m_sink(sink) {}
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    ~PipeReader() {
        if (m_pending)
            cancel_read(m_pipe, m_overlapped);
    }

    bool open() {
        m_event = create_event();
        m_overlapped.hEvent = m_event.get();
        return m_event.valid();
    }
    bool pending() const { return m_pending; }
    HANDLE event() const { return m_event.get(); }

    // Issues reads until one is left pending or the pipe has ended; false on a read error.
    bool issue() {
        for (;;) {
            ::ResetEvent(m_event.get());
            DWORD error = 0;
            if (read_overlapped(m_pipe, m_buffer.data(), static_cast<DWORD>(m_buffer.size()), m_overlapped,
                                error)) {
                if (!collect())
                    return false;
                if (m_finished)
                    return true;
                continue;
            }
            if (error == ERROR_IO_PENDING) {
                m_pending = true;
                return true;
            }
            return ended(error);
        }
    }

    // Takes the result of the pending read whose event has fired, then issues the next one.
    bool complete() {
        m_pending = false;
        if (!collect())
            return false;
        return m_finished || issue();
    }

private:
    bool collect() {
        DWORD transferred = 0;
        DWORD error = 0;
        if (!overlapped_result(m_pipe, m_overlapped, transferred, error))
            return ended(error);
        if (m_sink)
            m_sink->append(m_buffer.data(), transferred);
        return true;
    }
    // The writer has gone: the end of the stream. Anything else is a failure.
    bool ended(DWORD error) {
        if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_HANDLE_EOF) {
            m_finished = true;
            return true;
        }
        return false;
    }

    HANDLE m_pipe;
    std::string* m_sink;
    UniqueHandle m_event;
    OVERLAPPED m_overlapped{};
    std::array<char, 4096> m_buffer{};
    bool m_pending = false;
    bool m_finished = false;
};

// Reads both pipes to their end at the same time; false when a read fails part-way.
bool drain(PipeReader& output, PipeReader& errors) {
    std::array<PipeReader*, 2> readers{&output, &errors};
    for (PipeReader* reader : readers)
        if (!reader->open() || !reader->issue())
            return false;
    for (;;) {
        std::vector<HANDLE> events;
        std::vector<PipeReader*> waiting;
        for (PipeReader* reader : readers) {
            if (reader->pending()) {
                events.push_back(reader->event());
                waiting.push_back(reader);
            }
        }
        if (events.empty())
            return true;
        DWORD fired = wait_for_any(events);
        if (fired >= WAIT_OBJECT_0 + events.size())
            return false;
        if (!waiting[fired - WAIT_OBJECT_0]->complete())
            return false;
    }
}

std::vector<wchar_t> mutable_copy(const std::wstring& text) {
    std::vector<wchar_t> copy(text.begin(), text.end());
    copy.push_back(L'\0');
    return copy;
}

} // namespace

std::optional<std::string> Win32ToolRunner::run_captured(std::string_view application,
                                                         std::string_view command_line) const {
    auto wide_application = wide_from_utf8(application);
    auto wide_command_line = wide_from_utf8(command_line);
    if (!wide_application || !wide_command_line)
        return std::nullopt;
    std::vector<wchar_t> line = mutable_copy(*wide_command_line);

    std::optional<OutputPipe> output;
    std::optional<OutputPipe> errors;
    UniqueHandle process;
    UniqueHandle thread;
    {
        std::lock_guard guard(inheritance_lock);
        UniqueHandle null_input = open_inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
        output = make_output_pipe();
        errors = make_output_pipe();
        if (!null_input || !output || !errors)
            return std::nullopt;

        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = null_input.get();
        startup.hStdOutput = output->childs.get();
        startup.hStdError = errors->childs.get();
        PROCESS_INFORMATION created{};
        if (!create_process(*wide_application, line, TRUE, CREATE_NO_WINDOW, nullptr, startup, created))
            return std::nullopt;
        process.reset(created.hProcess);
        thread.reset(created.hThread);
        // Only the child holds the writing ends now, so the pipes end when it does.
        output->childs.reset();
        errors->childs.reset();
    }

    std::string captured;
    bool drained;
    {
        PipeReader output_reader(output->ours.get(), &captured);
        PipeReader error_reader(errors->ours.get(), nullptr);
        drained = drain(output_reader, error_reader);
    }
    // On a failed read, close our ends so a child still writing sees a broken pipe rather than blocking.
    output->ours.reset();
    errors->ours.reset();
    if (!wait_for_exit(process.get()) || !process_exit_code(process.get()) || !drained)
        return std::nullopt;
    return captured;
}

std::string Win32ToolRunner::system_folder() const {
    return utf8_from_wide(get_system_directory());
}

bool Win32ProgramStarter::start(std::string_view application, std::string_view command_line,
                                std::string_view working_folder) const {
    auto wide_application = wide_from_utf8(application);
    auto wide_command_line = wide_from_utf8(command_line);
    auto wide_folder = wide_from_utf8(working_folder);
    if (!wide_application || !wide_command_line || !wide_folder)
        return false;
    std::vector<wchar_t> line = mutable_copy(*wide_command_line);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION created{};
    if (!create_process(*wide_application, line, FALSE, 0, wide_folder->c_str(), startup, created))
        return false;
    UniqueHandle process(created.hProcess);
    UniqueHandle thread(created.hThread);
    return true;
}

void Win32AddressOpener::open(std::string_view address) const {
    // The core has checked the address; it is valid UTF-8.
    if (auto wide_address = wide_from_utf8(address))
        shell_open(*wide_address);
}

} // namespace quillmark::win32
