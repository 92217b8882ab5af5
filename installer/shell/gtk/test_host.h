// Test-only hooks of the shell, compiled into quillmark-setup-testhost and never into quillmark-setup:
// extra pages from $QUILLMARK_TEST_PAGES served beside the embedded ones, JavaScript run from standard input,
// and a line on standard output each time a page has loaded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace quillmark::shell::gtk {

struct TestPageFile {
    std::string content_type;
    std::string bytes;
};

// The file `key` of the test page folder, if there is one.
std::optional<TestPageFile> test_page_file(std::string_view key);

// Reads requests from standard input, one a line, and writes one answer line for each:
//   {"id": ..., "js": "<async function body>"} runs the body in the page: {"id": ..., "ok": <result>} or
//       {"id": ..., "err": "<message>"};
//   {"id": ..., "load": "<address>"} loads the address as the page and answers with what the web view
//       received: {"id": ..., "ok": {"status": ..., "mime_type": ..., "base64": ...}}.
// Writes {"event": "load-finished", "uri": ..., "monotonic_us": ...} whenever a page has loaded.
void attach_test_host(WebKitWebView* web_view);

} // namespace quillmark::shell::gtk
