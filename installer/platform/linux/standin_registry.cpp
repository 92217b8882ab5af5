#include "standin_registry.h"

#include <fstream>
#include <unistd.h>

#include "standin_root.h"
#include "text.h"

namespace quillmark::standin {

namespace {

std::filesystem::path registry_path() {
    return root_folder() / "registry.json";
}

// Finds `name` in `object` by ASCII-insensitive comparison.
template <typename Json> auto find_member(Json& object, std::string_view name) {
    std::string wanted = ascii_lower(name);
    for (auto it = object.begin(); it != object.end(); ++it)
        if (ascii_lower(it.key()) == wanted)
            return it;
    return object.end();
}

} // namespace

RegistryFile RegistryFile::load() {
    RegistryFile file;
    std::ifstream in(registry_path());
    if (in) {
        auto parsed = nlohmann::json::parse(in, nullptr, false);
        if (parsed.is_object())
            file.m_views = std::move(parsed);
    }
    return file;
}

const nlohmann::json* RegistryFile::find(std::string_view view, std::string_view sub_key,
                                         std::string_view name) const {
    auto views = m_views.find(view);
    if (views == m_views.end() || !views->is_object())
        return nullptr;
    auto key = find_member(*views, sub_key);
    if (key == views->end() || !key->is_object())
        return nullptr;
    auto value = find_member(*key, name);
    return value == key->end() ? nullptr : &*value;
}

void RegistryFile::set(std::string_view view, std::string_view sub_key, std::string_view name,
                       nlohmann::json value) {
    auto& views = m_views[std::string(view)];
    auto key = find_member(views, sub_key);
    auto& values = key == views.end() ? views[std::string(sub_key)] : *key;
    auto existing = find_member(values, name);
    if (existing != values.end())
        *existing = std::move(value);
    else
        values[std::string(name)] = std::move(value);
}

bool RegistryFile::save() const {
    std::filesystem::path target = registry_path();
    std::filesystem::path temporary = target;
    temporary += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << m_views.dump(2) << '\n';
        if (!out)
            return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    return !error;
}

} // namespace quillmark::standin
