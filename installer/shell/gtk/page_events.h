// The shell's application handle: events to the page, and the task runner and pool of the threaded runtime.
#pragma once

#include "page_messenger.h"
#include "threaded_runtime.h"

namespace quillmark::shell::gtk {

class PageEvents final : public ThreadedRuntime {
public:
    explicit PageEvents(PageMessenger& messenger) : m_messenger(messenger) {}

    // Safe from any thread: the injected script hands the event to the page's listeners; an event nobody
    // listens to is lost.
    bool emit(std::string_view event, std::string json_payload) override;

private:
    PageMessenger& m_messenger;
};

} // namespace quillmark::shell::gtk
