// The setup window's size for a DPI and a text size, and its place inside the monitor's work area.
#include <gtest/gtest.h>

#include "window_fit.h"

using quillmark::shell::centred_in;
using quillmark::shell::DisplayScale;
using quillmark::shell::kept_inside;
using quillmark::shell::PixelSize;
using quillmark::shell::ScreenRect;
using quillmark::shell::text_scale_percent;
using quillmark::shell::window_size;

namespace {

constexpr PixelSize setup_dips{780, 520};
constexpr ScreenRect full_hd{0, 0, 1920, 1080};

} // namespace

TEST(WindowFit, TheTextSizeIsTakenFromItsStoredValueWithinWindowsRange) {
    EXPECT_EQ(text_scale_percent(std::nullopt), 100);
    for (auto [stored, percent] : {std::pair{100UL, 100},
                                   {150UL, 150},
                                   {225UL, 225},
                                   {99UL, 100},
                                   {0UL, 100},
                                   {226UL, 225},
                                   {4294967295UL, 225}})
        EXPECT_EQ(text_scale_percent(stored), percent) << stored;
}

TEST(WindowFit, TheWindowGrowsWithTheMonitorScaleAndTheTextSizeAsFarAsTheWorkAreaAllows) {
    struct Case {
        const char* what;
        DisplayScale scale;
        ScreenRect work_area;
        PixelSize size;
    };
    const Case cases[] = {
        {"100 %", {96, 100}, full_hd, {780, 520}},
        {"150 % display scaling", {144, 100}, full_hd, {1170, 780}},
        {"150 % text", {96, 150}, full_hd, {1170, 780}},
        {"both at 125 %, halves rounded up", {120, 125}, full_hd, {1219, 813}},
        {"225 % text: as high as the work area", {96, 225}, {0, 0, 1920, 1040}, {1755, 1040}},
        {"200 % display on a 1080-line screen with a taskbar", {192, 100}, {0, 0, 1920, 984}, {1560, 984}},
        {"a work area narrower than the window", {96, 200}, {0, 0, 1280, 1024}, {1280, 1024}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(window_size(setup_dips, c.scale, c.work_area), c.size) << c.what;
}

TEST(WindowFit, TheWindowStartsCentredInsideTheWorkArea) {
    EXPECT_EQ(centred_in({780, 520}, full_hd), (ScreenRect{570, 280, 1350, 800}));
    EXPECT_EQ(centred_in({780, 520}, {-1920, 40, 0, 1080}), (ScreenRect{-1350, 300, -570, 820}))
        << "a second monitor left of the first, its taskbar on top";
    EXPECT_EQ(centred_in({1560, 984}, {0, 0, 1920, 984}), (ScreenRect{180, 0, 1740, 984}))
        << "as high as the work area";
}

TEST(WindowFit, AWindowPartlyOutsideMovesTheShortestWayIntoTheWorkArea) {
    const ScreenRect area{0, 0, 1920, 1040};
    struct Case {
        const char* what;
        ScreenRect window;
        ScreenRect kept;
    };
    const Case cases[] = {
        {"inside", {100, 100, 880, 620}, {100, 100, 880, 620}},
        {"off the top", {570, -14, 1350, 506}, {570, 0, 1350, 520}},
        {"off the left and the bottom", {-300, 900, 480, 1420}, {0, 520, 780, 1040}},
        {"off the right", {1500, 200, 2280, 720}, {1140, 200, 1920, 720}},
        {"larger than the work area", {50, 60, 2050, 1160}, {0, 0, 2000, 1100}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kept_inside(c.window, area), c.kept) << c.what;
    EXPECT_EQ(kept_inside({-100, 500, 680, 1020}, {-1920, 0, 0, 1080}), (ScreenRect{-780, 500, 0, 1020}))
        << "on a monitor left of the primary one";
}
