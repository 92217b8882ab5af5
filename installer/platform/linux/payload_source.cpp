#include "payload_source.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace quillmark::standin {

PayloadSource::PayloadSource(std::span<const unsigned char> payload) : m_payload(payload) {
    auto begin = reinterpret_cast<std::uintptr_t>(payload.data());
    auto end = begin + payload.size();
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // "start-end perms offset dev inode path"
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode;
        std::getline(fields >> std::ws, path);
        auto dash = range.find('-');
        std::uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
        std::uintptr_t stop = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (begin < start || end > stop || !path.starts_with("/"))
            continue;
        m_file = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        m_file_offset = std::stoull(offset, nullptr, 16) + (begin - start);
        return;
    }
}

std::optional<Expected<std::size_t, int>> PayloadSource::copy_to(int fd,
                                                                 std::span<const unsigned char> bytes) const {
    if (m_file.get() < 0 || bytes.data() < m_payload.data() ||
        bytes.data() + bytes.size() > m_payload.data() + m_payload.size())
        return std::nullopt;
    auto offset =
        static_cast<off64_t>(m_file_offset + static_cast<std::uint64_t>(bytes.data() - m_payload.data()));
    ssize_t copied;
    while ((copied = ::copy_file_range(m_file.get(), &offset, fd, nullptr, bytes.size(), 0)) < 0 &&
           errno == EINTR) {
    }
    if (copied < 0) {
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            return std::nullopt;
        return Unexpected{errno};
    }
    return static_cast<std::size_t>(copied);
}

} // namespace quillmark::standin
