// The configuration record of the setup shell: identity, the one window, the page and what it may ask for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "page_asset.h"

namespace quillmark::shell {

struct AppIdentity {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
};

struct Rgba {
    std::uint8_t red, green, blue, alpha;
};

// What the one window is called and how large and what colour it opens. The rest is the same on every
// window: frameless, centred, a fixed size, minimisable and closable but never maximised, shown and focused
// at once.
struct WindowConfig {
    std::string_view label;
    std::string_view title;
    int width;
    int height;
    Rgba background;
};

// An operation of the shell's own that the page may ask of a window.
struct Grant {
    std::string_view window_label;
    std::string_view operation;
};

// The page command that installs and the event that reports its stages: the shell follows that install so
// that a page brought back while it runs can show it.
struct InstallNames {
    std::string_view command;
    std::string_view stage_event;
};

struct ShellConfig {
    AppIdentity identity;
    WindowConfig window;
    // The key of the page the window opens on.
    std::string_view start_page;
    // The page's content policy; the shell adds its own script's hash source and its IPC channel.
    std::string_view content_policy;
    std::span<const Grant> grants;
    InstallNames install;
    // Ordered by key.
    std::span<const PageAsset> assets;
    // PNG of the window icon; empty for none.
    std::span<const unsigned char> icon_png;
};

} // namespace quillmark::shell
