// One message of the page through the shell's reader: nothing crashes or recurses without bound, an id is
// always handed back as the answer's id, a byte payload holds exactly the bytes the message listed, a text
// that is not one JSON object is refused as unreadable, and an object is refused as nested too deep exactly
// when it nests deeper than the bound.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bounded_json.h"
#include "page_message.h"

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

// Whether `value` holds containers `levels` deep (an array or object is one level, one inside it two).
bool nests(const nlohmann::json& value, int levels) {
    if (levels <= 0)
        return true;
    if (!value.is_structured())
        return false;
    for (const auto& member : value)
        if (nests(member, levels - 1))
            return true;
    return levels == 1;
}

// The id the input itself gives, read without the reader's bound: its "id" member, null when it has none or
// is not a JSON object, and null when the id nests too deep (such a member is left out whole). Nothing is
// expected of a message that names "id" twice.
std::optional<nlohmann::json> own_id(std::string_view text) {
    int ids = 0;
    auto count = [&ids](int depth, nlohmann::json::parse_event_t event, nlohmann::json& value) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1 && value == "id")
            ++ids;
        return true;
    };
    const auto whole = nlohmann::json::parse(text, count, false);
    if (ids > 1)
        return std::nullopt;
    const auto id = whole.is_object() ? whole.find("id") : whole.end();
    if (!whole.is_object() || id == whole.end() || nests(*id, quillmark::max_request_depth))
        return nlohmann::json(nullptr);
    return *id;
}

// What the text is, read without the reader's bound and without building anything below its top level.
struct Shape {
    // The text is one JSON object.
    bool object = false;
    // The most containers nested in the text, the outermost one counted.
    int deepest = 0;
};

Shape shape_of(std::string_view text) {
    Shape shape;
    auto measure = [&shape](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                           event == nlohmann::json::parse_event_t::array_start;
        if (opens && depth + 1 > shape.deepest)
            shape.deepest = depth + 1;
        return !opens || depth == 0;
    };
    shape.object = nlohmann::json::parse(text, measure, false).is_object();
    return shape;
}

// The reader refuses what it cannot read, or what nests too deep, with the sentence the page then gets.
void check_refusal(std::string_view text, const quillmark::shell::PageMessage& read) {
    const auto* refused = std::get_if<quillmark::shell::RefusedCall>(&read.call);
    const Shape shape = shape_of(text);
    if (!shape.object)
        require(refused && refused->why == "the shell cannot read this request");
    else if (shape.deepest > quillmark::max_request_depth)
        require(refused && refused->why == quillmark::too_deep_text());
    else
        require(!refused || refused->why != quillmark::too_deep_text());
}

// The answer to `read` reaches the page as one JSON object carrying the request's own id.
void check_answer(std::string_view text, const quillmark::shell::PageMessage& read) {
    const auto answer =
        nlohmann::json::parse(quillmark::shell::answer_message(read.id, false, "\"no\""), nullptr, false);
    require(answer.is_object() && answer.at("err") == "no");
    if (const auto id = own_id(text))
        require(answer.at("id") == *id);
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
    check_answer(text, read);
    check_refusal(text, read);

    if (const auto* call = std::get_if<quillmark::shell::CommandCall>(&read.call)) {
        if (const auto* payload = std::get_if<quillmark::BytesPayload>(&call->arguments))
            check_bytes(quillmark::parse_bounded_json(text).value, *payload);
    }
    return 0;
}
