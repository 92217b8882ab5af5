#include "handler_list.h"

#include <atomic>

namespace webview2_double {

std::int64_t next_event_token() {
    static std::atomic<std::int64_t> last{0};
    return ++last;
}

} // namespace webview2_double
