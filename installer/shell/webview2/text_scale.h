// The user's text size (Settings › Accessibility › Text size), which Windows keeps for each user.
#pragma once

namespace quillmark::shell::webview2 {

// The text size in percent, 100 to 225; 100 when the user has never changed it.
int user_text_scale_percent();

} // namespace quillmark::shell::webview2
