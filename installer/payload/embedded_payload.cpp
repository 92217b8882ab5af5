#include "embedded_payload.h"

extern "C" const unsigned char quillmark_payload_begin[];
extern "C" const unsigned char quillmark_payload_end[];

namespace quillmark {

Payload embedded_payload() {
    return {{quillmark_payload_begin, quillmark_payload_end}};
}

} // namespace quillmark
