// What both windows answer for an address of the page's origin: which addresses belong to the page, and the
// status, headers and bytes each gets.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "embedded_page.h"
#include "page_response.h"

using namespace quillmark;
using namespace quillmark::shell;

namespace {

// Every answer below, whether 200, 404 or 500, is expected to carry this text unchanged in its
// Content-Security-Policy header.
constexpr std::string_view policy = "default-src 'self'; connect-src 'none'";
constexpr PageOrigin origin{"https://setup.quillmark.invalid"};

std::string page_address(std::string_view key) {
    return origin.address(key);
}

// Binary mode keeps line endings and the PNG's bytes as they are on disk, since the result is
// compared byte for byte. A file that cannot be opened gives an empty string instead of an error,
// so a wrong name shows up only as a mismatch with the served body.
std::string source_file(const std::string& name) {
    std::ifstream file(std::string(QUILLMARK_UI_DIR) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// Copying into plain pairs lets one comparison cover names, values, order and count, so an extra
// or reordered header fails too.
Headers headers_of(const PageResponse& answer) {
    Headers headers;
    for (const auto& header : answer.headers)
        headers.emplace_back(header.name, header.value);
    return headers;
}

} // namespace

TEST(PageOrigin, OnlyTheOriginItselfNamesAssets) {
    struct Case {
        std::string_view address;
        // Empty when the address lies outside the origin. That differs from "/", which belongs to
        // the origin even though no asset is served under it.
        std::optional<std::string> key;
    };
    // The key starts at the slash after the host and ends before any query or fragment, so
    // "/setup.css?v=2#top" gives "/setup.css". Matching the origin as a mere prefix would wrongly
    // accept the ".example" and ":8443" addresses, and searching for it anywhere would accept the
    // one that carries it in its path.
    const Case cases[] = {
        {"https://setup.quillmark.invalid/index.html", "/index.html"},
        {"https://setup.quillmark.invalid/setup.css?v=2#top", "/setup.css"},
        {"https://setup.quillmark.invalid/", "/"},
        {"https://setup.quillmark.invalid", std::nullopt},
        {"https://setup.quillmark.invalid.example/index.html", std::nullopt},
        {"https://setup.quillmark.invalid:8443/index.html", std::nullopt},
        {"http://setup.quillmark.invalid/index.html", std::nullopt},
        {"https://example.com/https://setup.quillmark.invalid/index.html", std::nullopt},
        {"file:///C:/Users/me/Downloads/page.html", std::nullopt},
        {"about:blank", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(origin.key(c.address), c.key) << c.address;
        // holds() has to agree with key() on each address: true exactly when there is a key.
        EXPECT_EQ(origin.holds(c.address), c.key.has_value()) << c.address;
    }
    EXPECT_EQ(origin.address("/index.html"), "https://setup.quillmark.invalid/index.html");
}

TEST(PageResponse, ServesEachAssetDecompressedWithItsTypeAndThePolicy) {
    struct Case {
        std::string file;
        std::string content_type;
    };
    const Case cases[] = {{"index.html", "text/html; charset=utf-8"},
                          {"setup.css", "text/css; charset=utf-8"},
                          {"setup.js", "text/javascript; charset=utf-8"},
                          {"app-icon.png", "image/png"}};
    for (const auto& c : cases) {
        // The "?fresh" query must be dropped before the lookup, or no asset would match.
        const auto answer =
            page_response(embedded_page_assets(), origin, page_address("/" + c.file + "?fresh"), policy);
        EXPECT_EQ(answer.status, 200) << c.file;
        EXPECT_EQ(answer.reason, "OK");
        // Comparing with the source on disk checks the decompression and also catches an embedded
        // copy that no longer matches its source.
        EXPECT_EQ(answer.body, source_file(c.file)) << c.file;
        EXPECT_EQ(headers_of(answer), (Headers{{"Content-Type", c.content_type},
                                               {"Content-Security-Policy", std::string(policy)}}))
            << c.file;
    }
}

TEST(PageResponse, AnythingElseIsNotFound) {
    // The root has no default document, keys are case-sensitive and must match whole, and a known
    // path under another origin finds nothing.
    for (std::string_view address :
         {"https://setup.quillmark.invalid/", "https://setup.quillmark.invalid/INDEX.HTML",
          "https://setup.quillmark.invalid/ui/index.html", "https://setup.quillmark.invalid/index.html/",
          "https://other.invalid/index.html"}) {
        const auto answer = page_response(embedded_page_assets(), origin, address, policy);
        EXPECT_EQ(answer.status, 404) << address;
        EXPECT_EQ(answer.reason, "Not Found");
        EXPECT_TRUE(answer.body.empty());
        EXPECT_EQ(headers_of(answer), (Headers{{"Content-Type", "text/plain"},
                                               {"Content-Security-Policy", std::string(policy)}}));
    }
}

TEST(PageResponse, AnAssetThatDoesNotDecompressIsAServerError) {
    static const unsigned char garbage[] = {0xFF, 0x00, 0x13, 0x37};
    // The key matches the address requested below, so the lookup succeeds and only the unreadable
    // bytes can cause the failure. That is what separates this 500 from a 404.
    const PageAsset broken[] = {{"/index.html", "text/html", garbage, 100}};
    const auto answer = page_response(broken, origin, page_address("/index.html"), policy);
    EXPECT_EQ(answer.status, 500);
    EXPECT_TRUE(answer.body.empty());
    EXPECT_EQ(headers_of(answer),
              (Headers{{"Content-Type", "text/plain"}, {"Content-Security-Policy", std::string(policy)}}));
}
