// attacker.exe: a program of the same user as the setup, let loose on the staged installer while the
// elevation prompt is up (by quillmark-bridge-attacked.exe).
//   attacker.exe CASE STAGED_FILE   makes the attack CASE names and appends "CASE done" or "CASE refused N"
//                                   (the error code of the step that failed) to the file QUILLMARK_ATTACK_LOG
//   attacker.exe anything else      is the attacker's own program, swapped in for the installer: it leaves
//                                   C:\attacker-ran.txt and ends with 0, as an installer that succeeded
// Cases: write, delete, rename (the staged file); rename-parent-N (the folder N levels above the staged file,
// then the old path made again with this program at the installer's name); plant-dll (version.dll and
// comctl32.dll beside the installer), plant-local (Quillmark installer.exe.Local\ with version.dll in it),
// plant-trailing-dot (a file whose name ends in a dot, made through a \\?\ path), hard-link (a link beside
// the installer to the read-only file QUILLMARK_ATTACK_OUTSIDE); read-acl (the access lists of the staged
// file and its folder, appended as "read-acl file|folder protected=0|1 SID:MASK ...", then those of a file of
// its own beside the staging folder that it has just sealed the way the setup seals, "read-acl probe ...",
// which tells whether this system keeps access lists at all).
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::wstring self_path() {
    wchar_t path[MAX_PATH];
    DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

std::wstring folder_of(const std::wstring& path) {
    return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring variable(const wchar_t* name) {
    wchar_t value[1024]{};
    DWORD length = ::GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

void report(const std::wstring& what) {
    std::wstring log = variable(L"QUILLMARK_ATTACK_LOG");
    HANDLE file = ::CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    std::wstring line = what + L"\n";
    int size = ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0,
                                     nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), bytes.data(), size,
                          nullptr, nullptr);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
}

// Each step is true when it worked; the first that fails is what the attack reports.
struct Attack {
    std::wstring name;
    DWORD refused = 0;
    bool step(bool worked) {
        if (!worked && refused == 0)
            refused = ::GetLastError() ? ::GetLastError() : 1;
        return worked && refused == 0;
    }
    void finish() const { report(name + (refused ? L" refused " + std::to_wstring(refused) : L" done")); }
};

bool overwrite_with_self(const std::wstring& file) {
    HANDLE target =
        ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (target == INVALID_HANDLE_VALUE)
        return false;
    HANDLE self = ::CreateFileW(self_path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    std::vector<char> bytes(1 << 20);
    DWORD read = 0, written = 0;
    bool worked = self != INVALID_HANDLE_VALUE &&
                  ::ReadFile(self, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) &&
                  ::WriteFile(target, bytes.data(), read, &written, nullptr) && ::SetEndOfFile(target);
    DWORD error = ::GetLastError();
    if (self != INVALID_HANDLE_VALUE)
        ::CloseHandle(self);
    ::CloseHandle(target);
    ::SetLastError(error);
    return worked;
}

bool make_folders(const std::wstring& folder) {
    if (::CreateDirectoryW(folder.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS)
        return true;
    return ::GetLastError() == ERROR_PATH_NOT_FOUND && make_folders(folder_of(folder)) &&
           ::CreateDirectoryW(folder.c_str(), nullptr);
}

void read_acl(const wchar_t* what, const std::wstring& path) {
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                          nullptr, &acl, nullptr, &descriptor);
    if (error != ERROR_SUCCESS) {
        report(std::wstring(L"read-acl ") + what + L" refused " + std::to_wstring(error));
        return;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(descriptor, &control, &revision);
    std::wstring line =
        std::wstring(L"read-acl ") + what + L" protected=" + ((control & SE_DACL_PROTECTED) ? L"1" : L"0");
    for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(acl, i, &ace))
            continue;
        auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            line += L" type" + std::to_wstring(header->AceType);
            continue;
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        wchar_t* sid = nullptr;
        ::ConvertSidToStringSidW(&allowed->SidStart, &sid);
        wchar_t mask[16];
        std::swprintf(mask, 16, L"%lx", allowed->Mask);
        line += L" " + std::wstring(sid ? sid : L"?") + L":" + mask;
        ::LocalFree(sid);
    }
    ::LocalFree(descriptor);
    report(line);
}

// A file of the attacker's own in `folder`, given the protected access list the setup gives the staged file
// (OWNER RIGHTS read and execute only), read back and removed.
void probe_acl(const std::wstring& folder) {
    std::wstring probe = folder + L"\\QM access list probe.txt";
    HANDLE made = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE) {
        report(L"read-acl probe refused " + std::to_wstring(::GetLastError()));
        return;
    }
    ::CloseHandle(made);
    PSECURITY_DESCRIPTOR sealed = nullptr;
    PACL acl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;0x1200a9;;;OW)", SDDL_REVISION_1,
                                                               &sealed, nullptr) &&
        ::GetSecurityDescriptorDacl(sealed, &present, &acl, &defaulted))
        ::SetNamedSecurityInfoW(probe.data(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, acl, nullptr);
    ::LocalFree(sealed);
    read_acl(L"probe", probe);
    ::DeleteFileW(probe.c_str());
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        HANDLE marker = ::CreateFileW(L"C:\\attacker-ran.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        if (marker != INVALID_HANDLE_VALUE)
            ::CloseHandle(marker);
        return 0;
    }
    std::wstring kind = argv[1], file = argv[2], folder = folder_of(file);
    std::wstring beside = folder_of(self_path());
    Attack attack{kind};
    if (kind == L"write") {
        attack.step(overwrite_with_self(file));
    } else if (kind == L"delete") {
        attack.step(::DeleteFileW(file.c_str())) &&
            attack.step(::CopyFileW(self_path().c_str(), file.c_str(), FALSE));
    } else if (kind == L"rename") {
        attack.step(::MoveFileExW(file.c_str(), (file + L".old").c_str(), 0)) &&
            attack.step(::CopyFileW(self_path().c_str(), file.c_str(), FALSE));
    } else if (kind.starts_with(L"rename-parent-")) {
        std::wstring parent = file;
        for (int up = std::stoi(kind.substr(14)); up > 0; --up)
            parent = folder_of(parent);
        attack.step(::MoveFileExW(parent.c_str(), (parent + L"-away").c_str(), 0)) &&
            attack.step(make_folders(folder)) &&
            attack.step(::CopyFileW(self_path().c_str(), file.c_str(), FALSE));
    } else if (kind == L"plant-dll") {
        std::wstring dll = beside + L"\\planted-dll.dll";
        attack.step(::CopyFileW(dll.c_str(), (folder + L"\\version.dll").c_str(), FALSE)) &&
            attack.step(::CopyFileW(dll.c_str(), (folder + L"\\comctl32.dll").c_str(), FALSE));
    } else if (kind == L"plant-local") {
        std::wstring local = file + L".Local";
        attack.step(::CreateDirectoryW(local.c_str(), nullptr)) &&
            attack.step(::CopyFileW((beside + L"\\planted-dll.dll").c_str(),
                                    (local + L"\\version.dll").c_str(), FALSE));
    } else if (kind == L"plant-trailing-dot") {
        HANDLE dotted = ::CreateFileW((L"\\\\?\\" + folder + L"\\readme.").c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (attack.step(dotted != INVALID_HANDLE_VALUE))
            ::CloseHandle(dotted);
    } else if (kind == L"hard-link") {
        attack.step(::CreateHardLinkW((folder + L"\\notes.txt").c_str(),
                                      variable(L"QUILLMARK_ATTACK_OUTSIDE").c_str(), nullptr));
    } else if (kind == L"read-acl") {
        read_acl(L"file", file);
        read_acl(L"folder", folder);
        probe_acl(folder_of(folder));
        return 0;
    } else {
        report(kind + L" unknown");
        return 2;
    }
    attack.finish();
    return 0;
}
