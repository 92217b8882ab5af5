// The stand-in Windows PC on Linux: a folder that holds its drives, its registry file and its settings.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::standin {

// `$QUILLMARK_STANDIN_ROOT`, else `$HOME/.local/share/quillmark-standin`.
std::filesystem::path root_folder();

// Where the stand-in programs (tasklist.exe, the elevation prompt) live.
std::filesystem::path tools_folder();

// Maps a Windows path onto the stand-in root: `C:\Program Files\Q` -> `<root>/C/Program Files/Q`.
std::filesystem::path host_path(std::string_view windows_path);

// The all-users folders the inner installer writes shortcuts into.
inline constexpr std::string_view start_menu_programs =
    "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
inline constexpr std::string_view public_desktop = "C:\\Users\\Public\\Desktop";
inline constexpr std::string_view system_folder = "C:\\Windows\\System32";
inline constexpr std::string_view temp_folder = "C:\\Windows\\Temp\\";

// A setting of the stand-in machine (an environment variable), if set and not empty.
std::optional<std::string> setting(const char* name);

} // namespace quillmark::standin
