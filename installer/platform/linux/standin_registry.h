// The stand-in registry: one JSON file with both views of HKEY_LOCAL_MACHINE.
//   {"32": {"<sub key>": {"<value name>": "text" | number}}, "64": {...}}
// A JSON string is a REG_SZ, a number a REG_DWORD. Key and value names match without regard to ASCII case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillmark::standin {

class RegistryFile {
public:
    // Reads the file under the root (an absent or unreadable file is an empty registry).
    static RegistryFile load();

    // The value, or nothing when the key or value is missing.
    const nlohmann::json* find(std::string_view view, std::string_view sub_key, std::string_view name) const;
    void set(std::string_view view, std::string_view sub_key, std::string_view name, nlohmann::json value);

    // Replaces the file in one step, so readers never see half of it.
    bool save() const;

private:
    nlohmann::json m_views = nlohmann::json::object();
};

} // namespace quillmark::standin
