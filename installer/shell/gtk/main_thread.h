// Hands work to the thread that runs the GTK event loop.
#pragma once

#include <functional>

namespace quillmark::shell::gtk {

// Runs `work` on the main thread: at once when called there, else from the event loop soon after.
void run_on_main_thread(std::function<void()> work);

} // namespace quillmark::shell::gtk
