#include "script_bridge.h"

#include "gobject_ptr.h"
#include "main_thread.h"
#include "page_message.h"
#include "page_scheme.h"
#include "shell_script.h"

namespace quillmark::shell::gtk {

namespace {

constexpr const char* channel_name = "shell";

// The answer channel of one script message. The page receives the text {"ok": result} or {"err": value},
// which the injected script turns into a resolved or rejected promise. WebKit objects are only touched on the
// main thread.
class ScriptReply final : public Reply {
public:
    ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : m_pending{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))} {}
    ~ScriptReply() override {
        if (m_pending.reply)
            run_on_main_thread([pending = m_pending] { release(pending); });
    }
    void resolve(std::string json_text) override { send("{\"ok\":" + json_text + "}"); }
    void reject(std::string json_value) override { send("{\"err\":" + json_value + "}"); }

private:
    struct Pending {
        WebKitScriptMessageReply* reply;
        JSCContext* context;
    };

    static void release(const Pending& pending) {
        webkit_script_message_reply_unref(pending.reply);
        g_object_unref(pending.context);
    }

    void send(std::string envelope) {
        Pending pending = std::exchange(m_pending, Pending{nullptr, nullptr});
        // The envelope crosses to the page as JSON text, which the page parses: WebKit carries an object
        // value between its processes without the order of its keys.
        run_on_main_thread([pending, envelope = std::move(envelope)] {
            auto value = adopt(jsc_value_new_string(pending.context, envelope.c_str()));
            webkit_script_message_reply_return_value(pending.reply, value.get());
            release(pending);
        });
    }

    Pending m_pending;
};

} // namespace

ScriptBridge::ScriptBridge(WebKitWebView* web_view, PageRouter& router)
    : m_web_view(web_view), m_manager(webkit_web_view_get_user_content_manager(web_view)), m_router(router) {
    const std::string script(shell_script());
    const std::string page_pattern = page_address("/*");
    const gchar* const allow_list[] = {page_pattern.c_str(), nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(m_manager, user_script);
    webkit_user_script_unref(user_script);

    webkit_user_content_manager_register_script_message_handler_with_reply(m_manager, channel_name, nullptr);
    g_signal_connect(m_manager, "script-message-with-reply-received::shell", G_CALLBACK(on_message), this);
}

ScriptBridge::~ScriptBridge() {
    g_signal_handlers_disconnect_by_data(m_manager, this);
    webkit_user_content_manager_unregister_script_message_handler(m_manager, channel_name);
}

gboolean ScriptBridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) {
    auto* bridge = static_cast<ScriptBridge*>(self);
    const char* address = webkit_web_view_get_uri(bridge->m_web_view);
    if (!address || !is_page_address(address))
        return TRUE;
    GCharPtr text(jsc_value_to_json(value, 0));
    PageMessage message = read_page_message(text ? text.get() : "");
    bridge->m_router.route(std::move(message.call),
                           std::make_shared<ScriptReply>(reply, jsc_value_get_context(value)));
    return TRUE;
}

} // namespace quillmark::shell::gtk
