// quillmark-bridge: the command bridge over standard input and output, one JSON request or answer a line.
#include <iostream>

#include "bridge_driver.h"
#include "embedded_payload.h"
#include "platform_machine.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

int main() {
#if defined(_WIN32)
    // Lines end in "\n" only, and answers may carry any UTF-8.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::ios::sync_with_stdio(false);
    auto platform = quillmark::make_platform_machine(quillmark::embedded_payload());
    quillmark::run_bridge_driver(std::cin, std::cout, platform->machine());
    return 0;
}
