// Which runtime's browser runs on a user data folder: one record a folder, shared by every copy of the double
// on the machine (each copy stands for one runtime version). A browser of another version cannot start on a
// folder while one runs there, as the runtime refuses a browser whose command line differs from the running
// one's: a renewal that does not wait for the old browser's processes to end cannot move to a new version.
#pragma once

#include <string>

namespace webview2_double {

// Takes `folder` for the browser of the copy at `library`: false while the browser of another copy runs
// there.
bool claim_browser(const std::wstring& folder, const std::wstring& library);
// Whether the browser of a copy other than the one at `library` runs on `folder`.
bool another_browser_runs(const std::wstring& folder, const std::wstring& library);
// The browser of the copy at `library` has ended on `folder`.
void release_browser(const std::wstring& folder, const std::wstring& library);

} // namespace webview2_double
