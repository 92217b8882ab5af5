// The machine of the platform this program is built for: Win32, or the Linux stand-in of a Windows PC.
#pragma once

#include <memory>
#include <span>

#include "machine.h"

namespace quillmark {

class PlatformMachine {
public:
    virtual ~PlatformMachine() = default;
    // Every seam of this machine; valid for as long as this object lives. Safe to use from any thread.
    virtual Machine machine() const = 0;
};

// `payload` is the embedded inner installer; it is written out from where it lies, never copied.
std::unique_ptr<PlatformMachine> make_platform_machine(const Payload& payload);

} // namespace quillmark
