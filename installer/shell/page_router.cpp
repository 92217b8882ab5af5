#include "page_router.h"

#include "grants.h"

namespace quillmark::shell {

void PageRouter::route(PageCall call, std::shared_ptr<Reply> reply) {
    if (auto* command = std::get_if<CommandCall>(&call)) {
        m_install_watch.route(
            CommandRequest{std::move(command->name), std::move(command->arguments), std::move(reply)},
            m_handler);
    } else if (auto* operation = std::get_if<WindowCall>(&call)) {
        auto outcome = operate(*operation);
        if (outcome)
            reply->resolve("null");
        else
            reply->reject(nlohmann::json(outcome.error()).dump());
    } else if (auto* facility = std::get_if<ShellCall>(&call)) {
        m_install_watch.serve(*facility, std::move(reply));
    } else {
        reply->reject(nlohmann::json(std::get<RefusedCall>(call).why).dump());
    }
}

Expected<Unit, std::string> PageRouter::operate(const WindowCall& call) {
    if (call.label != m_window_label || !is_granted(m_grants, call.label, call.operation))
        return Unexpected{"window." + call.operation + " is not allowed for window " + call.label};
    if (call.operation == "minimize") {
        m_window.minimise();
    } else if (call.operation == "close") {
        m_window.close();
    } else if (call.operation == "start_dragging") {
        return m_window.start_dragging();
    } else {
        return Unexpected{"window." + call.operation + " is not an operation of this shell"};
    }
    return Unit{};
}

} // namespace quillmark::shell
