// Answers the web view's requests for the page's origin from the embedded assets.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <span>
#include <string>

#include "../page_asset.h"

namespace quillmark::shell::webview2 {

class PageServer {
public:
    // Every answer carries `content_policy`.
    PageServer(std::span<const PageAsset> assets, std::string content_policy)
        : m_assets(assets), m_content_policy(std::move(content_policy)) {}

    // Gives the request in `args` its response, made by `environment`.
    HRESULT serve(ICoreWebView2Environment* environment,
                  ICoreWebView2WebResourceRequestedEventArgs* args) const;

private:
    std::span<const PageAsset> m_assets;
    std::string m_content_policy;
};

} // namespace quillmark::shell::webview2
