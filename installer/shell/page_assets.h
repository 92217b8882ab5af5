// Looks up and decompresses the page's files.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "expected.h"
#include "page_asset.h"

namespace quillmark::shell {

enum class AssetError { not_found, corrupt };

// The table entry for `key`; the table is ordered by key.
const PageAsset* find_page_asset(std::span<const PageAsset> assets, std::string_view key);

// The bytes the page receives for `asset`.
Expected<std::string, AssetError> served_bytes(const PageAsset& asset);

} // namespace quillmark::shell
