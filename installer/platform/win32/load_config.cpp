// The executable's load configuration, found by the loader through entry 10 of the data directory (the build
// points it here after linking, as GNU ld does not). Windows 10 1607 and later take DependentLoadFlags as the
// search of the static imports and of what they import in turn: the system folder only, even before the
// entry point runs.
//
// The structure is the 64-bit load configuration up to SEHandlerCount; mingw-w64's header still names
// DependentLoadFlags Reserved1. SecurityCookie stays 0: nothing in the program checks the loader-seeded /GS
// cookie (GCC's code does not use it, and mingw-w64's C runtime seeds its own cookie at start), and a zero
// address tells the loader to leave it alone. No Control Flow Guard fields: the image does not claim it.
#include <windows.h>

#include <cstddef>

static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64, Reserved1) == 78,
              "DependentLoadFlags lies at offset 78 of the 64-bit load configuration");

namespace {

constexpr IMAGE_LOAD_CONFIG_DIRECTORY64 restricted_search_load_config() {
    IMAGE_LOAD_CONFIG_DIRECTORY64 config{};
    config.Size = sizeof(IMAGE_LOAD_CONFIG_DIRECTORY64);
    config.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32; // DependentLoadFlags
    return config;
}

} // namespace

// In a section of its own, .loadcfg, where the build's post-link step finds it.
extern "C" constinit const IMAGE_LOAD_CONFIG_DIRECTORY64 _load_config_used
    __attribute__((section(".loadcfg"))) = restricted_search_load_config();
