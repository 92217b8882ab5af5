// One message of the page through the shell's reader: nothing crashes or recurses without bound, an id is
// always handed back as the answer's id, a byte payload holds exactly the bytes the message listed, and a
// message nested too deep is always refused.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bounded_json.h"
#include "page_message.h"

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

// The answer to `read` reaches the page as one JSON object carrying the request's own id.
void check_answer(const quillmark::shell::PageMessage& read) {
    const auto answer =
        nlohmann::json::parse(quillmark::shell::answer_message(read.id, false, "\"no\""), nullptr, false);
    require(answer.is_object() && answer.at("id") == read.id && answer.at("err") == "no");
}

void check_bytes(const nlohmann::json& message, const quillmark::BytesPayload& payload) {
    const auto& listed = message.at("bytes");
    require(listed.is_array() && listed.size() == payload.size());
    for (std::size_t index = 0; index < payload.size(); ++index)
        require(listed[index].is_number_unsigned() && listed[index].get<std::uint64_t>() == payload[index]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = quillmark::shell::read_page_message(text);
    check_answer(read);

    const quillmark::BoundedJson parsed = quillmark::parse_bounded_json(text);
    if (parsed.too_deep) {
        const auto* refused = std::get_if<quillmark::shell::RefusedCall>(&read.call);
        require(refused && refused->why == quillmark::too_deep_text());
    }
    if (const auto* call = std::get_if<quillmark::shell::CommandCall>(&read.call)) {
        if (const auto* payload = std::get_if<quillmark::BytesPayload>(&call->arguments))
            check_bytes(parsed.value, *payload);
    }
    return 0;
}
