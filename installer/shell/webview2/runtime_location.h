// Where the web-view runtime is and where it keeps its data, found from the same inputs the WebView2 SDK's
// loader reads: its environment variables, the administrator's policies and the runtime's own registration.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmark::shell::webview2 {

// How the runtime's client library is told where its runtime came from.
enum class RuntimeKind : int { installed = 0, named_folder = 1 };

struct RuntimeLocation {
    // The folder that holds EBWebView\x64\EmbeddedBrowserWebView.dll.
    std::wstring folder;
    RuntimeKind kind;
};

// The runtime's client library in `folder`: folder\EBWebView\x64\EmbeddedBrowserWebView.dll.
std::wstring client_library_path(const std::wstring& folder);

// The runtime a WebView2 application started from this program would get:
// - a folder named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, else by the BrowserExecutableFolder policy: the
//   machine's key before the user's, in each the key's default value, else a value named after this program's
//   file, else the value "*"; the first value there counts, and an empty one names nothing. A relative folder
//   is taken from this program's folder;
// - else the first installed channel in the search order: stable, beta, dev, canary, narrowed by
//   WEBVIEW2_RELEASE_CHANNELS or the ReleaseChannels policy ("0,2": stable and dev) and reversed by
//   WEBVIEW2_CHANNEL_SEARCH_KIND (or the older WEBVIEW2_RELEASE_CHANNEL_PREFERENCE) or their policies set
//   to 1 (each policy read as BrowserExecutableFolder is). A channel is installed when EdgeUpdate's
//   ClientState key of the channel (the machine's, else the user's; 32-bit view) names in its value
//   "EBWebView" a folder that holds the client library and whose last name reads as a version of at least
//   86.0.616.0, read leniently as the loader reads it ("current" is 0.0.0.0, "120.0.beta.1" is 120.0.0.1; the
//   last name follows the last backslash, so a folder named with one at its end reads as 0.0.0.0).
// Nothing when none of that holds.
std::optional<RuntimeLocation> find_runtime();

// The folder the web view keeps its data in: WEBVIEW2_USER_DATA_FOLDER when it is set, else the
// UserDataFolder policy (read as BrowserExecutableFolder is, but without the value "*"), else the user's
// local application data folder plus `identifier` plus "EBWebView"; nothing when none of them can be had.
// The local application data folder is LOCALAPPDATA when it holds a full path (Windows sets it in
// every session from the known folder), else the known folder, looked up only then: the lookup loads the
// shell's library, which would hold up the start.
std::optional<std::wstring> web_view_data_folder(std::wstring_view identifier);

} // namespace quillmark::shell::webview2
