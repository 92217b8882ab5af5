#include "setup_config.h"

#include <array>

#include "embedded_page.h"
#include "product.h"

namespace quillmark::shell {

namespace {

// Minimise, close and moving the window from a drag region; every other window operation is refused.
constexpr std::array granted_operations{
    Grant{"main", "minimize"},
    Grant{"main", "close"},
    Grant{"main", "start_dragging"},
};

} // namespace

const ShellConfig& setup_config() {
    static const ShellConfig config{
        .identity = {.product_name = "Quillmark Setup",
                     .version = setup_version,
                     .identifier = "app.quillmark.setup"},
        .window =
            {
                .label = "main",
                .title = "Quillmark Setup",
                .width = 780,
                .height = 520,
                .background = {0xEE, 0xF2, 0xFA, 0xFF},
            },
        .start_page = "/index.html",
        .content_policy =
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'",
        .grants = granted_operations,
        .install = {.command = "install", .stage_event = "setup-stage"},
        .assets = embedded_page_assets(),
        .icon_png = embedded_window_icon(),
    };
    return config;
}

} // namespace quillmark::shell
