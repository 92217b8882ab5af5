#include "page_assets.h"

#include <algorithm>

#include <brotli/decode.h>

namespace quillmark::shell {

const PageAsset* find_page_asset(std::span<const PageAsset> assets, std::string_view key) {
    auto found = std::ranges::lower_bound(assets, key, {}, &PageAsset::key);
    return found != assets.end() && found->key == key ? &*found : nullptr;
}

Expected<std::string, AssetError> served_bytes(const PageAsset& asset) {
    std::string bytes(asset.served_size, '\0');
    std::size_t decoded_size = bytes.size();
    auto result = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded_size,
                                          reinterpret_cast<std::uint8_t*>(bytes.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.served_size)
        return Unexpected{AssetError::corrupt};
    return bytes;
}

} // namespace quillmark::shell
