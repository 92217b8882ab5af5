// tasklist.exe of the stand-in machine: answers `/FI "IMAGENAME eq <name>" /NH /FO CSV` from /proc.
#include <cstdio>
#include <string>
#include <string_view>

#include "posix_process.h"
#include "standin_root.h"

namespace {

// "48112" -> "48,112", as Windows groups the memory column.
std::string grouped(long value) {
    std::string digits = std::to_string(value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

} // namespace

int main(int argc, char** argv) {
    std::string image;
    for (int i = 1; i + 1 < argc; ++i) {
        std::string_view filter = argv[i + 1];
        if (std::string_view(argv[i]) == "/FI" && filter.starts_with("IMAGENAME eq "))
            image = filter.substr(13);
    }
    auto pids = image.empty() ? std::vector<pid_t>{}
                              : quillmark::standin::processes_named(image, quillmark::standin::root_folder());
    if (pids.empty()) {
        std::printf("INFO: No tasks are running which match the specified criteria.\r\n");
        return 0;
    }
    for (pid_t pid : pids)
        std::printf("\"%s\",\"%d\",\"Console\",\"1\",\"%s K\"\r\n", image.c_str(), static_cast<int>(pid),
                    grouped(quillmark::standin::resident_kib(pid)).c_str());
    return 0;
}
