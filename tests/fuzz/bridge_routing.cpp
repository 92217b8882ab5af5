// Request lines through the bridge driver: every request line gets exactly one answer line, every output line
// is one whole JSON object, and nothing crashes or hangs.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge_driver.h"
#include "fake_machine.h"

namespace {

// The lines the driver answers: every line that holds more than spaces and tabs (a final "\r" dropped).
std::size_t request_lines(const std::string& input) {
    std::size_t count = 0;
    std::istringstream lines(input);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos)
            ++count;
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Installs fail at their first step here, so that their workers share nothing with the reading thread.
    struct FailingStaging {
        quillmark::testing::FakeMachine fake;
        FailingStaging() { fake.staging.temp_failure = quillmark::OsError{5}; }
    };
    static FailingStaging machine;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::istringstream in(input);
    std::ostringstream out;
    quillmark::run_bridge_driver(in, out, machine.fake.machine());

    std::size_t answers = 0;
    std::istringstream output(out.str());
    for (std::string line; std::getline(output, line);) {
        auto message = nlohmann::json::parse(line, nullptr, false);
        if (!message.is_object() || (message.contains("id") == message.contains("event")))
            std::abort();
        answers += message.contains("id") ? 1 : 0;
    }
    if (answers != request_lines(input))
        std::abort();
    return 0;
}
