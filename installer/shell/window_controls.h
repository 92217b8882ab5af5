// What the page may have its own window do: the three operations the grants can let through. Each window
// implements them with its own toolkit.
#pragma once

#include <string>

#include "expected.h"

namespace quillmark::shell {

class WindowControls {
public:
    virtual void minimise() = 0;
    // Closes the window, which ends the process.
    virtual void close() = 0;
    // Starts a move of the window that follows the pointer while the left button stays down; an error when
    // the button is not down.
    virtual Expected<Unit, std::string> start_dragging() = 0;

protected:
    ~WindowControls() = default;
};

} // namespace quillmark::shell
