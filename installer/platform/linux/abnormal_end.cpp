#include "abnormal_end.h"

#include <cstdlib>

namespace quillmark {

void end_abnormally() {
    std::abort();
}

} // namespace quillmark
