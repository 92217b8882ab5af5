// The embedded payload as bytes of the program's own file, so that staging copies it file to file in the
// kernel and never reads it into this process's memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "expected.h"
#include "posix_process.h"

namespace quillmark::standin {

class PayloadSource {
public:
    // Finds the file mapping that holds `payload`; without one, copy_to() always declines.
    explicit PayloadSource(std::span<const unsigned char> payload);

    // Copies some of `bytes` into `fd` straight from the file when they lie in the payload: how many were
    // copied or an errno; nothing when these bytes cannot be copied that way.
    std::optional<Expected<std::size_t, int>> copy_to(int fd, std::span<const unsigned char> bytes) const;

private:
    std::span<const unsigned char> m_payload;
    UniqueFd m_file;
    std::uint64_t m_file_offset = 0;
};

} // namespace quillmark::standin
