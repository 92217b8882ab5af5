// The staging folder's files on the stand-in machine, made and removed without following links. Failures are
// the Windows error codes the staging area reports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "expected.h"
#include "machine.h"
#include "posix_process.h"

namespace quillmark::standin {

// Creates any missing parents, then `folder` itself as a new folder only the owner may enter, and opens it.
// Anything at its name fails with 183, as does a file where a parent must be; a link found at its place once
// made is refused (1920).
Expected<UniqueFd, std::uint32_t> make_fresh_folder(const std::filesystem::path& folder);

// Creates a new file for writing; anything at its name, a link included, fails with 80. A link at the place
// of its folder is refused (1920).
Expected<UniqueFd, std::uint32_t> create_new_file(const std::filesystem::path& file);

// Opens a plain file for reading, never through a link (1920).
Expected<UniqueFd, std::uint32_t> open_for_start(const std::filesystem::path& file);

// Whether the whole content of an open file, read from its start, is `expected` byte for byte.
Expected<bool, std::uint32_t> holds_exactly(int fd, std::span<const unsigned char> expected);

// Leaves the entry of `fd` readable and startable (listable, for a folder) only; gives a descriptor through
// which unseal_entry makes it the owner's again. Without access lists, a program of the same user can undo
// it.
Expected<UniqueFd, std::uint32_t> seal_entry(int fd);
void unseal_entry(int seal);

// Whether the open folder holds exactly one entry, `name`.
Expected<bool, std::uint32_t> holds_only(int folder, std::string_view name);

// Removes the folder at `path` with all it holds, or the link at `path`; links are unlinked and never
// followed, at the top or inside. A plain file at `path` is left. True when no folder or link is left there.
bool remove_without_following(const std::filesystem::path& path);

} // namespace quillmark::standin
