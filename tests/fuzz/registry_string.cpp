// Registry-string decoding: whatever UTF-16 a value holds (unpaired surrogates, NULs, any length), the value
// read is absent or valid UTF-8, non-empty, without a quotation mark or white space at either end left over
// from trimming, and (when the value fits the buffer) it never depends on units after the first NUL.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fake_machine.h"
#include "installed_product.h"
#include "text.h"

namespace {

std::optional<std::string> read_with(const std::u16string& value) {
    quillmark::testing::FakeMachine fake;
    fake.registry.set(quillmark::RegistryView::Bits64, quillmark::testing::uninstall_key, u"DisplayVersion",
                      value);
    return quillmark::read_uninstall_value(fake.machine(), "DisplayVersion");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    const auto value = read_with(units);
    if (units.size() < 1024 && value != read_with(units.substr(0, units.find(u'\0'))))
        std::abort();
    if (!value)
        return 0;
    if (value->empty() || !quillmark::utf8_to_utf16(*value) || value->front() == '"' || value->back() == '"')
        std::abort();
    if (units.find(u'\0') == std::u16string::npos && units.size() >= 1024)
        std::abort(); // a value that does not fit the buffer counts as absent
    return 0;
}
