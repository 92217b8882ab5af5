// The link check of open_link: an accepted address is https, holds no white space or quotation mark once
// decoded, and is exactly what reaches the shell; a refused one reaches nothing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fake_machine.h"
#include "installed_product.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    quillmark::testing::FakeMachine fake;
    const auto outcome = quillmark::open_link(fake.machine(), url);
    if (static_cast<bool>(outcome) != quillmark::is_acceptable_link(url))
        std::abort();
    if (!outcome) {
        if (!fake.addresses.opened.empty() || outcome.error() != quillmark::bad_link)
            std::abort();
        return 0;
    }
    if (!url.starts_with("https://") || fake.addresses.opened != std::vector<std::string>{url})
        std::abort();
    for (std::size_t i = 0; i < url.size();) {
        const char32_t c = quillmark::decode_utf8_at(url, i);
        if (c == U'"' || quillmark::is_white_space(c))
            std::abort();
    }
    return 0;
}
