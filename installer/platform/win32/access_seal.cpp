#include "access_seal.h"

#include <aclapi.h>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quillmark::win32 {

namespace {

// ---- System calls, one typed wrapper each -------------------------------------------------------------

// GetVolumeInformationByHandleW: the file system's flags of the entry's volume.
bool volume_flags(HANDLE entry, DWORD& flags) {
    return ::GetVolumeInformationByHandleW(entry, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) != FALSE;
}

// ReOpenFile for changing the access list only: no access to the content, so no share mode is at stake.
UniqueHandle reopen_for_access_list(HANDLE entry) {
    return UniqueHandle(::ReOpenFile(entry, READ_CONTROL | WRITE_DAC,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
}

// OpenProcessToken(TOKEN_QUERY) of this process.
UniqueHandle own_token() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return UniqueHandle();
    return UniqueHandle(token);
}

// GetTokenInformation(TokenUser) into `buffer`.
bool token_user(HANDLE token, std::vector<std::byte>& buffer) {
    DWORD needed = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
    buffer.resize(needed);
    return needed != 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed) != FALSE;
}

// CreateWellKnownSid into `sid`.
bool well_known_sid(WELL_KNOWN_SID_TYPE type, std::array<std::byte, SECURITY_MAX_SID_SIZE>& sid) {
    DWORD size = static_cast<DWORD>(sid.size());
    return ::CreateWellKnownSid(type, nullptr, sid.data(), &size) != FALSE;
}

// GetLengthSid.
DWORD sid_length(PSID sid) {
    return ::GetLengthSid(sid);
}

// InitializeAcl.
bool initialise_acl(ACL* acl, DWORD size) {
    return ::InitializeAcl(acl, size, ACL_REVISION) != FALSE;
}

// AddAccessAllowedAce.
bool allow(ACL* acl, DWORD rights, PSID sid) {
    return ::AddAccessAllowedAce(acl, ACL_REVISION, rights, sid) != FALSE;
}

// SetSecurityInfo of a protected access list: nothing inherited from the folder above is kept.
DWORD set_protected_acl(HANDLE entry, ACL* acl) {
    return ::SetSecurityInfo(entry, SE_FILE_OBJECT,
                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                             nullptr, acl, nullptr);
}

// ---- Helpers -------------------------------------------------------------------------------------------

constexpr DWORD error_file_system_limitation = 665;
constexpr DWORD read_and_execute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;

// An access list giving `rights` to the owner (OWNER RIGHTS), to this process's user, who may not be the
// owner when it is an administrator, and to the administrators and the system, who run an elevated installer.
Expected<std::vector<std::byte>, OsError> access_list(DWORD rights) {
    UniqueHandle token = own_token();
    std::vector<std::byte> user;
    if (!token || !token_user(token.get(), user))
        return Unexpected{OsError{::GetLastError()}};
    std::array<std::array<std::byte, SECURITY_MAX_SID_SIZE>, 3> known{};
    const WELL_KNOWN_SID_TYPE types[] = {WinCreatorOwnerRightsSid, WinBuiltinAdministratorsSid,
                                         WinLocalSystemSid};
    std::vector<PSID> sids{reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid};
    for (std::size_t i = 0; i < known.size(); ++i) {
        if (!well_known_sid(types[i], known[i]))
            return Unexpected{OsError{::GetLastError()}};
        sids.push_back(known[i].data());
    }
    DWORD size = sizeof(ACL);
    for (PSID sid : sids)
        size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + sid_length(sid);
    std::vector<std::byte> acl((size + 3) & ~DWORD{3});
    auto* list = reinterpret_cast<ACL*>(acl.data());
    if (!initialise_acl(list, static_cast<DWORD>(acl.size())))
        return Unexpected{OsError{::GetLastError()}};
    for (PSID sid : sids)
        if (!allow(list, rights, sid))
            return Unexpected{OsError{::GetLastError()}};
    return acl;
}

// The list that seals and the list that gives the rights back, made on the first seal and kept: the user they
// name stays the same while the process runs.
struct AccessLists {
    std::vector<std::byte> sealed;
    std::vector<std::byte> given_back;
};

Expected<AccessLists*, OsError> access_lists() {
    static std::mutex lock;
    static std::optional<AccessLists> lists;
    std::lock_guard guard(lock);
    if (!lists) {
        auto sealed = access_list(read_and_execute);
        if (!sealed)
            return Unexpected{sealed.error()};
        auto given_back = access_list(FILE_ALL_ACCESS);
        if (!given_back)
            return Unexpected{given_back.error()};
        lists = AccessLists{std::move(*sealed), std::move(*given_back)};
    }
    return &*lists;
}

ACL* as_acl(std::vector<std::byte>& list) {
    return reinterpret_cast<ACL*>(list.data());
}

} // namespace

Expected<Unit, OsError> require_access_lists(HANDLE entry) {
    DWORD flags = 0;
    if (!volume_flags(entry, flags))
        return Unexpected{OsError{::GetLastError()}};
    if ((flags & FILE_PERSISTENT_ACLS) == 0)
        return Unexpected{OsError{error_file_system_limitation}};
    return Unit{};
}

Expected<UniqueHandle, OsError> seal_entry(HANDLE entry) {
    auto lists = access_lists();
    if (!lists)
        return Unexpected{lists.error()};
    UniqueHandle seal = reopen_for_access_list(entry);
    if (!seal)
        return Unexpected{OsError{::GetLastError()}};
    if (DWORD error = set_protected_acl(seal.get(), as_acl((*lists)->sealed)); error != ERROR_SUCCESS)
        return Unexpected{OsError{error}};
    return seal;
}

void unseal_entry(HANDLE seal) {
    if (auto lists = access_lists())
        set_protected_acl(seal, as_acl((*lists)->given_back));
}

} // namespace quillmark::win32
