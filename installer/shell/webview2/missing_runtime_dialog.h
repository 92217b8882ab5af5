// The task dialog that tells the user the WebView2 runtime cannot be found.
#pragma once

namespace quillmark::shell {

// Shows the dialog, with no owner window, and comes back once the user has dismissed it. Its link opens
// Microsoft's download page of the runtime in the default browser and leaves the dialog open.
void show_missing_runtime_dialog();

} // namespace quillmark::shell
