// The files stored in the program at build time for the shell: the page assets and the window icon.
#pragma once

#include <span>

#include "page_asset.h"

namespace quillmark::shell {

// Ordered by key.
std::span<const PageAsset> embedded_page_assets();

std::span<const unsigned char> embedded_window_icon();

} // namespace quillmark::shell
