#include "windows_errors.h"

#include <cerrno>

namespace quillmark::standin {

std::uint32_t windows_error_of(int errno_value) {
    switch (errno_value) {
    case ENOENT:
        return 3;
    case EACCES:
    case EPERM:
    case EISDIR:
        return error_access_denied;
    case EEXIST:
        return 183;
    case ENOTDIR:
        return 267;
    case ENOSPC:
        return 112;
    case EROFS:
        return 19;
    case ETXTBSY:
        return 32;
    case EMFILE:
        return 4;
    case ENAMETOOLONG:
        return 206;
    case ENOEXEC:
        return 193;
    default:
        return 31;
    }
}

std::string windows_error_text(std::uint32_t code) {
    switch (code) {
    case 2:
        return "The system cannot find the file specified.";
    case 3:
        return "The system cannot find the path specified.";
    case 4:
        return "The system cannot open the file.";
    case 5:
        return "Access is denied.";
    case 19:
        return "The media is write protected.";
    case 31:
        return "A device attached to the system is not functioning.";
    case 32:
        return "The process cannot access the file because it is being used by another process.";
    case 112:
        return "There is not enough space on the disk.";
    case 123:
        return "The filename, directory name, or volume label syntax is incorrect.";
    case 183:
        return "Cannot create a file when that file already exists.";
    case 193:
        return "%1 is not a valid Win32 application.";
    case 80:
        return "The file exists.";
    case 206:
        return "The filename or extension is too long.";
    case 267:
        return "The directory name is invalid.";
    case 1920:
        return "The file cannot be accessed by the system.";
    default:
        return "Unknown error";
    }
}

} // namespace quillmark::standin
