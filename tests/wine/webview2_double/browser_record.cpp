/*
 * Keeps one shared string for each user data folder: the path of the library whose browser runs
 * there. Claiming writes the path unless a different one stands there, asking only compares, and
 * releasing empties it. When the shared memory cannot be had, a claim succeeds and no other
 * browser is reported.
 */
#include "browser_record.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <map>
#include <string_view>

namespace webview2_double {

namespace {

constexpr DWORD record_chars = 32768;

// The record of `folder`: a named mapping of the path of the copy whose browser runs there, "" for none. Each
// copy keeps its view open for the process's life, so the record lasts while any copy is loaded.
wchar_t* record_of(const std::wstring& folder) {
    static std::map<std::wstring, wchar_t*> opened;
    // The cache goes by the folder as spelled; spellings that differ only in case still reach one
    // mapping, since its name comes from the lowered path.
    if (const auto found = opened.find(folder); found != opened.end())
        return found->second;
    std::wstring key = folder;
    std::transform(key.begin(), key.end(), key.begin(), [](wchar_t c) { return std::towlower(c); });
    std::uint64_t hash = 14695981039346656037ULL;
    for (const wchar_t c : key)
        hash = (hash ^ static_cast<std::uint64_t>(c)) * 1099511628211ULL;
    const std::wstring name = L"Local\\QuillmarkWebView2DoubleBrowser-" + std::to_wstring(hash);
    // This opens the mapping with its contents if it exists already; a new one is zero-filled and
    // so reads as "".
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        record_chars * sizeof(wchar_t), name.c_str());
    if (mapping == nullptr)
        return nullptr;
    auto* record = static_cast<wchar_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (record != nullptr)
        opened.emplace(folder, record);
    return record;
}

} // namespace

bool claim_browser(const std::wstring& folder, const std::wstring& library) {
    wchar_t* record = record_of(folder);
    if (record == nullptr)
        return true;
    const std::wstring_view running(record);
    if (!running.empty() && running != library)
        return false;
    const std::size_t length = std::min<std::size_t>(library.size(), record_chars - 1);
    std::copy_n(library.c_str(), length, record);
    record[length] = L'\0';
    return true;
}

bool another_browser_runs(const std::wstring& folder, const std::wstring& library) {
    const wchar_t* record = record_of(folder);
    return record != nullptr && record[0] != L'\0' && std::wstring_view(record) != library;
}

// Clears the record only if it holds this copy's path, so a late release leaves another copy's
// claim standing.
void release_browser(const std::wstring& folder, const std::wstring& library) {
    wchar_t* record = record_of(folder);
    if (record != nullptr && std::wstring_view(record) == library)
        record[0] = L'\0';
}

} // namespace webview2_double
