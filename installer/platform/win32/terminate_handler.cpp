// What happens to an exception that nothing catches. The C++ library's default handler prints the exception's
// demangled type and calls abort(), which puts up the C runtime's box; this program prints nothing but its
// own start-failure message, so it ends the same way as a failed start instead. Defined here, in the
// program's own objects, the handler keeps the library's out of the link, and with it the library's demangler
// (about 44 KiB of code and tables).
#include <exception>

#include "abnormal_end.h"

namespace __gnu_cxx {

void __verbose_terminate_handler() {
    quillmark::end_abnormally();
}

} // namespace __gnu_cxx
