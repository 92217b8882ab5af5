// Task-list decoding: lossy UTF-8 decoding gives valid UTF-8 and keeps every ASCII byte, so the product is
// seen in the output exactly when its name stands there in ASCII, in any letter case.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "installed_product.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string output(reinterpret_cast<const char*>(data), size);
    const std::string decoded = quillmark::utf8_lossy(output);
    if (!quillmark::utf8_to_utf16(decoded))
        std::abort();
    const bool named = quillmark::ascii_lower(output).find("quillmark.exe") != std::string::npos;
    if (quillmark::task_list_names_product(output) != named)
        std::abort();
    return 0;
}
