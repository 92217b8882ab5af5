// make_platform_machine for Windows: one instance of each Win32 filling, shared by every command.
#include "platform_machine.h"

#include "dll_search.h"
#include "win32_seams.h"

namespace quillmark {

namespace {

class Win32PlatformMachine final : public PlatformMachine {
public:
    explicit Win32PlatformMachine(const Payload& payload) : m_payload(payload) {}

    Machine machine() const override {
        return Machine{m_registry,  m_environment, m_paths,     m_tools,  m_programs,
                       m_addresses, m_staging,     m_elevation, m_payload};
    }

private:
    win32::Win32Registry m_registry;
    win32::Win32Environment m_environment;
    win32::Win32PathProbe m_paths;
    win32::Win32ToolRunner m_tools;
    win32::Win32ProgramStarter m_programs;
    win32::Win32AddressOpener m_addresses;
    win32::Win32StagingArea m_staging;
    win32::Win32ElevatedRunner m_elevation;
    Payload m_payload;
};

} // namespace

std::unique_ptr<PlatformMachine> make_platform_machine(const Payload& payload) {
    // Every Windows program of ours builds its machine first thing: restrict the DLL search to the system
    // folder here, before any library is loaded by name.
    win32::harden_dll_search();
    return std::make_unique<Win32PlatformMachine>(payload);
}

} // namespace quillmark
