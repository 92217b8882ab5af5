// Product constants fixed at build time.
#pragma once

#include <string_view>

namespace quillmark {

inline constexpr std::string_view product_name = "Quillmark";
inline constexpr std::string_view product_executable = "quillmark.exe";
inline constexpr std::string_view setup_version = "1.0.0";
inline constexpr std::string_view uninstall_key_prefix =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
inline constexpr std::string_view staging_folder_prefix = "QuillmarkSetup-";
inline constexpr std::string_view staged_installer_name = "Quillmark installer.exe";

} // namespace quillmark
