#include <gtest/gtest.h>

#include <functional>

#include "fake_machine.h"
#include "installation.h"

using namespace quillmark;
using namespace quillmark::testing;
using namespace std::chrono_literals;

namespace {

const std::u16string staging_folder = u"C:\\Users\\ana\\AppData\\Local\\Temp\\QuillmarkSetup-4242";
const std::u16string staged_file = staging_folder + u"\\Quillmark installer.exe";

struct InstallRun {
    Expected<Unit, std::string> outcome = Unit{};
    std::vector<std::string> stages;
};

InstallRun run(FakeMachine& fake, bool shortcut = true) {
    InstallRun result;
    result.outcome = run_install(fake.machine(), shortcut,
                                 [&](std::string_view stage) { result.stages.emplace_back(stage); });
    return result;
}

std::string text_of(const InstallRun& r) {
    return r.outcome ? "<success>" : r.outcome.error();
}

enum class Left { Removed, Kept, NeverMade };

TEST(Install, FailureTable) {
    struct Case {
        const char* situation;
        std::function<void(FakeMachine&)> arrange;
        std::string answer;
        std::vector<std::string> stages;
        Left folder;
    };
    const std::vector<std::string> none{}, permission{"permission"}, both{"permission", "installing"};
    const Case cases[] = {
        {"success", [](FakeMachine&) {}, "<success>", both, Left::Removed},
        {"folder name taken by a file", [](FakeMachine& f) { f.staging.files[staging_folder] = {}; },
         "Could not prepare the installer: Cannot create a file when that file already exists. (os error "
         "183)",
         none, Left::NeverMade},
        {"file held without sharing",
         [](FakeMachine& f) {
             f.staging.locked_files.insert(staged_file), f.staging.files[staged_file] = {1};
         },
         "Could not prepare the installer: The process cannot access the file because it is being used by "
         "another "
         "process. (os error 32)",
         none, Left::Kept},
        {"write fails",
         [](FakeMachine& f) { f.staging.write_failure = OsError{112}, f.staging.write_chunk = 1000; },
         "Could not prepare the installer: Error 112. (os error 112)", none, Left::Kept},
        {"short write",
         [](FakeMachine& f) { f.staging.short_writes_stop = true, f.staging.write_chunk = 1000; },
         "Could not prepare the installer: failed to write whole buffer", none, Left::Kept},
        {"temporary folder unknown", [](FakeMachine& f) { f.staging.temp_failure = OsError{5}; },
         "Could not prepare the installer: Error 5. (os error 5)", none, Left::NeverMade},
        {"bad path",
         [](FakeMachine& f) { f.staging.temp = std::u16string(u"C:\\T") + char16_t(0xD800) + u"\\"; },
         "bad temp path", none, Left::Removed},
        {"prompt declined", [](FakeMachine& f) { f.elevation.start_error = 1223; }, "cancelled", permission,
         Left::Removed},
        {"start fails", [](FakeMachine& f) { f.elevation.start_error = 1155; },
         "Windows could not start the installer (error 1155).", permission, Left::Removed},
        {"start fails without an error code", [](FakeMachine& f) { f.elevation.start_error = 0; },
         "Windows could not start the installer (error 0).", permission, Left::Removed},
        {"no process handle", [](FakeMachine& f) { f.elevation.give_handle = false; },
         "Windows could not start the installer.", permission, Left::Removed},
        {"exit 2", [](FakeMachine& f) { f.elevation.code = 2; },
         "Setup could not finish. If Quillmark is open, close it and try again.", both, Left::Removed},
        {"exit 1", [](FakeMachine& f) { f.elevation.code = 1; },
         "Setup could not finish (code 1). Restart your PC and try again.", both, Left::Removed},
        {"exit 0xC0000005", [](FakeMachine& f) { f.elevation.code = 3221225477u; },
         "Setup could not finish (code 3221225477). Restart your PC and try again.", both, Left::Removed},
        {"exit code unreadable", [](FakeMachine& f) { f.elevation.code = std::nullopt; },
         "Setup could not finish (code 1). Restart your PC and try again.", both, Left::Removed},
        {"wait fails", [](FakeMachine& f) { f.elevation.wait_fails = true; },
         "Setup could not wait for the installer to finish. Restart your PC and try again.", both,
         Left::Removed},
    };
    for (const auto& c : cases) {
        FakeMachine fake;
        c.arrange(fake);
        InstallRun r = run(fake);
        EXPECT_EQ(text_of(r), c.answer) << c.situation;
        EXPECT_EQ(r.stages, c.stages) << c.situation;
        EXPECT_EQ(fake.staging.open_files, 0) << c.situation << ": file left open";
        switch (c.folder) {
        case Left::Removed:
            EXPECT_EQ(fake.staging.removal_attempts, 1) << c.situation;
            EXPECT_FALSE(fake.staging.folders.contains(staging_folder)) << c.situation;
            break;
        case Left::Kept:
            EXPECT_EQ(fake.staging.removal_attempts, 0) << c.situation;
            EXPECT_TRUE(fake.staging.folders.contains(staging_folder)) << c.situation;
            EXPECT_TRUE(fake.staging.files.contains(staged_file)) << c.situation;
            break;
        case Left::NeverMade:
            EXPECT_EQ(fake.staging.removal_attempts, 0) << c.situation;
            EXPECT_FALSE(fake.staging.folders.contains(staging_folder)) << c.situation;
            break;
        }
        bool prompted = std::find(c.stages.begin(), c.stages.end(), "permission") != c.stages.end();
        EXPECT_EQ(fake.elevation.starts.size(), prompted ? 1u : 0u) << c.situation;
        EXPECT_EQ(fake.elevation.closes, c.stages.size() == 2 ? 1 : 0) << c.situation << ": process handle";
    }
}

TEST(Install, StagesThePayloadWholeAndPassesTheParameters) {
    for (bool shortcut : {true, false}) {
        FakeMachine fake;
        fake.staging.write_chunk = 999; // forces several writes
        std::vector<unsigned char> staged;
        fake.elevation.on_start = [&] { staged = fake.staging.files.at(staged_file); };
        InstallRun r = run(fake, shortcut);
        ASSERT_TRUE(r.outcome.has_value());
        EXPECT_EQ(staged, fake.payload);
        ASSERT_EQ(fake.elevation.starts.size(), 1u);
        EXPECT_EQ(fake.elevation.starts[0].first, staged_file);
        EXPECT_EQ(fake.elevation.starts[0].second, shortcut ? u"/S" : u"/S /NODESKTOP");
        EXPECT_EQ(fake.elevation.wait_timeouts, std::vector<std::chrono::milliseconds>(3, 200ms));
    }
}

TEST(Install, ExistingStagingFileIsEmptiedAndRewritten) {
    FakeMachine fake;
    fake.staging.folders.insert(staging_folder);
    fake.staging.files[staged_file] = std::vector<unsigned char>(5000, 0x11);
    std::vector<unsigned char> staged;
    fake.elevation.on_start = [&] { staged = fake.staging.files.at(staged_file); };
    ASSERT_TRUE(run(fake).outcome.has_value());
    EXPECT_EQ(staged, fake.payload);
}

TEST(Install, StubbornFolderIsTriedTwentyTimesAndDoesNotChangeTheAnswer) {
    for (int refused : {19, 20, 25}) {
        FakeMachine fake;
        fake.staging.removals_refused = refused;
        InstallRun r = run(fake);
        EXPECT_TRUE(r.outcome.has_value()) << refused;
        EXPECT_EQ(fake.staging.removal_attempts, std::min(refused + 1, 20));
        EXPECT_EQ(fake.elevation.sleeps,
                  std::vector<std::chrono::milliseconds>(std::min(refused, 20), 150ms));
    }
}

TEST(Install, JoinsTheStagingFolderToATempFolderWithoutTrailingSeparator) {
    FakeMachine fake;
    fake.staging.temp = u"D:\\tmp";
    fake.staging.pid = 7;
    ASSERT_TRUE(run(fake).outcome.has_value());
    EXPECT_EQ(fake.elevation.starts.at(0).first, u"D:\\tmp\\QuillmarkSetup-7\\Quillmark installer.exe");
}

} // namespace
