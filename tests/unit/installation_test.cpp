#include <gtest/gtest.h>

#include <functional>
#include <set>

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

// What is at the staging folder's name afterwards. Every run but one without a temporary folder first clears
// that name once; Removed adds the clean-up after the start.
enum class Left { Removed, Kept, NeverMade, NothingTried };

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
        {"file changed between writing and holding",
         [](FakeMachine& f) { f.staging.changed_after_writing = std::vector<unsigned char>(3000, 0x66); },
         "Could not prepare the installer: the staged copy does not match the installer inside Setup", none,
         Left::Removed},
        {"file cut short between writing and holding",
         [](FakeMachine& f) { f.staging.changed_after_writing = std::vector<unsigned char>(2999, 0x5A); },
         "Could not prepare the installer: the staged copy does not match the installer inside Setup", none,
         Left::Removed},
        {"a file put beside the installer between writing and holding",
         [](FakeMachine& f) { f.staging.planted_after_writing = staging_folder + u"\\version.dll"; },
         "Could not prepare the installer: something other than the installer was put beside it", none,
         Left::Removed},
        {"a volume that keeps no access rights",
         [](FakeMachine& f) { f.staging.folder_failure = OsError{665}; },
         "Could not prepare the installer: Error 665. (os error 665)", none, Left::NeverMade},
        {"a seal the system refuses", [](FakeMachine& f) { f.staging.seal_failure = OsError{1307}; },
         "Could not prepare the installer: Error 1307. (os error 1307)", none, Left::Removed},
        {"file cannot be held", [](FakeMachine& f) { f.staging.hold_failure = OsError{5}; },
         "Could not prepare the installer: Error 5. (os error 5)", none, Left::Removed},
        {"write fails",
         [](FakeMachine& f) { f.staging.write_failure = OsError{112}, f.staging.write_chunk = 1000; },
         "Could not prepare the installer: Error 112. (os error 112)", none, Left::Kept},
        {"short write",
         [](FakeMachine& f) { f.staging.short_writes_stop = true, f.staging.write_chunk = 1000; },
         "Could not prepare the installer: failed to write whole buffer", none, Left::Kept},
        {"temporary folder unknown", [](FakeMachine& f) { f.staging.temp_failure = OsError{5}; },
         "Could not prepare the installer: Error 5. (os error 5)", none, Left::NothingTried},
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
            EXPECT_EQ(fake.staging.removal_attempts, 2) << c.situation;
            EXPECT_FALSE(fake.staging.folders.contains(staging_folder)) << c.situation;
            break;
        case Left::Kept:
            EXPECT_EQ(fake.staging.removal_attempts, 1) << c.situation;
            EXPECT_TRUE(fake.staging.folders.contains(staging_folder)) << c.situation;
            EXPECT_TRUE(fake.staging.files.contains(staged_file)) << c.situation;
            break;
        case Left::NeverMade:
        case Left::NothingTried:
            EXPECT_EQ(fake.staging.removal_attempts, c.folder == Left::NeverMade ? 1 : 0) << c.situation;
            EXPECT_FALSE(fake.staging.folders.contains(staging_folder)) << c.situation;
            break;
        }
        bool prompted = std::find(c.stages.begin(), c.stages.end(), "permission") != c.stages.end();
        EXPECT_EQ(fake.elevation.starts.size(), prompted ? 1u : 0u) << c.situation;
        EXPECT_TRUE(fake.elevation.sleeps.empty()) << c.situation << ": waited for a hold";
        EXPECT_TRUE(fake.staging.sealed.empty()) << c.situation << ": rights not given back";
        EXPECT_EQ(fake.elevation.closes, c.stages.size() == 2 ? 1 : 0) << c.situation << ": process handle";
    }
}

TEST(Install, StagesThePayloadWholeAndStartsItHeldWithTheParameters) {
    for (bool shortcut : {true, false}) {
        FakeMachine fake;
        fake.staging.write_chunk = 999; // forces several writes
        std::vector<unsigned char> staged;
        bool file_held = false, folder_held = false;
        fake.elevation.on_start = [&] {
            staged = fake.staging.files.at(staged_file);
            file_held = fake.staging.held(staged_file);
            folder_held = fake.staging.held(staging_folder);
        };
        InstallRun r = run(fake, shortcut);
        ASSERT_TRUE(r.outcome.has_value());
        EXPECT_EQ(staged, fake.payload);
        EXPECT_TRUE(file_held) << "nobody may change the file while the prompt is up";
        EXPECT_TRUE(folder_held) << "nobody may rename or replace the folder while the prompt is up";
        ASSERT_EQ(fake.elevation.starts.size(), 1u);
        EXPECT_EQ(fake.elevation.starts[0].first, staged_file);
        EXPECT_EQ(fake.staging.path_of(fake.elevation.held_at_start.at(0)), staged_file);
        EXPECT_EQ(fake.elevation.starts[0].second, shortcut ? u"/S" : u"/S /NODESKTOP");
        EXPECT_EQ(fake.elevation.wait_timeouts, std::vector<std::chrono::milliseconds>(3, 200ms));
    }
}

// From the moment the written installer is closed until the installer has ended, the folder and the file are
// sealed and held; the rights come back before the folder is removed, which a sealed folder would refuse.
TEST(Install, SealedBeforeTheWrittenFileClosesAndHeldUntilTheInstallerHasEnded) {
    FakeMachine fake;
    std::vector<bool> held_and_sealed;
    fake.elevation.on_wait = [&] {
        held_and_sealed.push_back(fake.staging.held(staged_file) && fake.staging.held(staging_folder) &&
                                  fake.staging.sealed ==
                                      std::set<std::u16string>{staging_folder, staged_file});
    };
    InstallRun r = run(fake);
    EXPECT_EQ(text_of(r), "<success>");
    EXPECT_EQ(fake.staging.sealed_at_closing, (std::set<std::u16string>{staging_folder, staged_file}));
    EXPECT_EQ(held_and_sealed, std::vector<bool>(3, true));
    EXPECT_TRUE(fake.staging.sealed.empty());
    EXPECT_FALSE(fake.staging.folders.contains(staging_folder));
    EXPECT_FALSE(fake.staging.files.contains(staged_file));
}

// Once the installer has ended, the file and then the folder are deleted through the seals kept, by no name,
// each once nothing holds it against deletion; removal by path then finds nothing left.
TEST(Install, ClearedThroughItsSealsOnceTheInstallerHasEnded) {
    FakeMachine fake;
    std::vector<std::vector<std::u16string>> removed_while_running;
    fake.elevation.on_wait = [&] { removed_while_running.push_back(fake.staging.removed_through_seals); };
    InstallRun r = run(fake);
    EXPECT_EQ(text_of(r), "<success>");
    EXPECT_EQ(removed_while_running, std::vector<std::vector<std::u16string>>(3));
    EXPECT_EQ(fake.staging.removed_through_seals, (std::vector<std::u16string>{staged_file, staging_folder}));
    EXPECT_EQ(fake.staging.removal_attempts, 2);
    EXPECT_TRUE(fake.elevation.sleeps.empty());
}

// The page shows that the prompt is coming while it comes, whatever the prompt's answer: "permission" has
// been told, and only it, whenever the start (which shows the prompt) is asked, a start tried again included.
TEST(Install, PermissionStageIsToldBeforeThePromptShows) {
    struct Case {
        const char* prompt;
        std::function<void(FakeMachine&)> arrange;
        std::size_t starts;
    };
    const Case cases[] = {
        {"accepted", [](FakeMachine&) {}, 1},
        {"declined", [](FakeMachine& f) { f.elevation.start_error = 1223; }, 1},
        {"refused by Windows", [](FakeMachine& f) { f.elevation.start_error = 1155; }, 1},
        {"asked again after a sharing violation",
         [](FakeMachine& f) { f.elevation.start_error = 32, f.elevation.start_errors_left = 2; }, 3},
    };
    for (const auto& c : cases) {
        FakeMachine fake;
        c.arrange(fake);
        std::vector<std::string> stages;
        std::vector<std::vector<std::string>> told_at_start;
        fake.elevation.on_start = [&] { told_at_start.push_back(stages); };
        // The outcome differs from case to case; what is checked here is what was told before each start.
        static_cast<void>(
            run_install(fake.machine(), true, [&](std::string_view stage) { stages.emplace_back(stage); }));
        EXPECT_EQ(told_at_start, std::vector<std::vector<std::string>>(c.starts, {"permission"})) << c.prompt;
    }
}

// Whatever was planted at the staging folder's name is cleared, links unlinked without touching where they
// lead, and the installer is written into a new folder of its own.
TEST(Install, PlantedEntriesAreClearedWithoutFollowingLinks) {
    const std::u16string outside_folder = u"C:\\Users\\ana\\Documents";
    const std::u16string outside_file = outside_folder + u"\\notes.txt";
    const std::vector<unsigned char> outside_bytes(40, 0x22);
    struct Case {
        const char* planted;
        std::function<void(FakeMachine&)> arrange;
    };
    const Case cases[] = {
        {"a folder with an old installer and a DLL beside it",
         [](FakeMachine& f) {
             f.staging.folders.insert(staging_folder);
             f.staging.files[staged_file] = std::vector<unsigned char>(5000, 0x11);
             f.staging.files[staging_folder + u"\\version.dll"] = {1, 2, 3};
         }},
        {"a folder whose installer is a link to a file outside",
         [&](FakeMachine& f) {
             f.staging.folders.insert(staging_folder);
             f.staging.links[staged_file] = outside_file;
         }},
        {"a folder holding a link to a folder outside",
         [&](FakeMachine& f) {
             f.staging.folders.insert(staging_folder);
             f.staging.links[staging_folder + u"\\data"] = outside_folder;
         }},
        {"a link to a folder outside at the folder's name",
         [&](FakeMachine& f) { f.staging.links[staging_folder] = outside_folder; }},
    };
    for (const auto& c : cases) {
        FakeMachine fake;
        fake.staging.folders.insert(outside_folder);
        fake.staging.files[outside_file] = outside_bytes;
        c.arrange(fake);
        std::set<std::u16string> entries_at_start;
        fake.elevation.on_start = [&] {
            for (const auto& [path, bytes] : fake.staging.files)
                if (path.starts_with(staging_folder))
                    entries_at_start.insert(path);
        };
        InstallRun r = run(fake);
        EXPECT_EQ(text_of(r), "<success>") << c.planted;
        EXPECT_EQ(entries_at_start, std::set<std::u16string>{staged_file}) << c.planted;
        EXPECT_EQ(fake.staging.files.at(outside_file), outside_bytes) << c.planted;
        EXPECT_TRUE(fake.staging.folders.contains(outside_folder)) << c.planted;
        EXPECT_TRUE(fake.staging.links.empty()) << c.planted;
    }
}

// A folder left at the staging name, still held for a moment by a scanner or a program of the last install,
// is cleared with the clean-up's patience before the new one is made.
TEST(Install, LeftFolderIsClearedWithTheCleanUpsPatience) {
    FakeMachine fake;
    fake.staging.folders.insert(staging_folder);
    fake.staging.files[staged_file] = {1, 2, 3};
    fake.staging.removals_refused = 7;
    InstallRun r = run(fake);
    EXPECT_EQ(text_of(r), "<success>");
    EXPECT_EQ(fake.elevation.sleeps, std::vector<std::chrono::milliseconds>(7, 150ms));
    EXPECT_EQ(fake.elevation.starts.size(), 1u);
}

// A leftover that no clearing removes, such as a folder holding a file another program keeps open, is moved
// aside unchanged, so that it does not make this install and every later one of the process fail.
TEST(Install, LeftoverThatCannotBeClearedIsSetAsideUnchanged) {
    FakeMachine fake;
    fake.staging.folders.insert(staging_folder);
    fake.staging.files[staged_file] = {1, 2, 3};
    fake.staging.locked_files.insert(staged_file);
    InstallRun r = run(fake);
    EXPECT_EQ(text_of(r), "<success>");
    EXPECT_EQ(r.stages, (std::vector<std::string>{"permission", "installing"}));
    EXPECT_EQ(fake.elevation.sleeps, std::vector<std::chrono::milliseconds>(20, 150ms));
    EXPECT_EQ(fake.staging.files.at(staging_folder + u".old\\Quillmark installer.exe"),
              (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_FALSE(fake.staging.folders.contains(staging_folder));
}

TEST(Install, StubbornFolderIsTriedTwentyTimesAndDoesNotChangeTheAnswer) {
    for (int refused : {19, 20, 25}) {
        FakeMachine fake;
        fake.staging.removals_refused = refused;
        InstallRun r = run(fake);
        EXPECT_TRUE(r.outcome.has_value()) << refused;
        EXPECT_EQ(fake.staging.removal_attempts, 1 + std::min(refused + 1, 20)); // the first clears the name
        EXPECT_EQ(fake.elevation.sleeps,
                  std::vector<std::chrono::milliseconds>(std::min(refused, 20), 150ms));
    }
}

// A scanner holding the new file without sharing it for a moment: its re-open and its start are tried again
// 150 ms apart, 20 times in all, and the prompt's stage is told once.
TEST(Install, FileHeldByAnotherProgramIsWaitedForAboutThreeSeconds) {
    struct Case {
        const char* held_during;
        int refusals;
        std::string answer;
        std::vector<std::string> stages;
    };
    const std::string busy_hold =
        "Could not prepare the installer: The process cannot access the file because it "
        "is being used by another process. (os error 32)";
    const std::vector<std::string> permission{"permission"}, both{"permission", "installing"};
    const Case cases[] = {
        {"the re-open", 19, "<success>", both},
        {"the re-open", 20, busy_hold, {}},
        {"the start", 19, "<success>", both},
        {"the start", 20, "Windows could not start the installer (error 32).", permission},
    };
    for (const auto& c : cases) {
        FakeMachine fake;
        bool at_start = std::string_view(c.held_during) == "the start";
        if (at_start)
            fake.elevation.start_error = 32, fake.elevation.start_errors_left = c.refusals;
        else
            fake.staging.hold_failure = OsError{32}, fake.staging.hold_failures_left = c.refusals;
        InstallRun r = run(fake);
        std::string situation =
            std::string(c.held_during) + " refused " + std::to_string(c.refusals) + " times";
        EXPECT_EQ(text_of(r), c.answer) << situation;
        EXPECT_EQ(r.stages, c.stages) << situation;
        EXPECT_EQ(fake.elevation.sleeps, std::vector<std::chrono::milliseconds>(19, 150ms)) << situation;
        int starts = at_start ? std::min(c.refusals + 1, 20) : (c.refusals < 20 ? 1 : 0);
        EXPECT_EQ(fake.elevation.starts.size(), static_cast<std::size_t>(starts)) << situation;
        EXPECT_FALSE(fake.staging.folders.contains(staging_folder)) << situation;
        EXPECT_EQ(fake.staging.open_files, 0) << situation;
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
