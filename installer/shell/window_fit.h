// The setup window's size and place on its monitor, in physical pixels: its size in device-independent pixels
// grown by the monitor's scale and by the user's text size, no larger than the monitor's work area, and
// always inside that work area.
#pragma once

#include <optional>

namespace quillmark::shell {

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};

struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const ScreenRect&) const = default;
};

// Windows' text size in percent (100 to 225) from the TextScaleFactor the user's settings store: none stored
// counts as 100, and a value outside the range as its nearer end.
int text_scale_percent(std::optional<unsigned long> stored);

// How the window's device-independent pixels map to the screen: the monitor's DPI (96 is 100 %) and the text
// size in percent.
struct DisplayScale {
    unsigned dpi = 96;
    int text_percent = 100;
    // What the web view renders one CSS pixel as: the monitor's scale times the text size.
    double rasterization() const { return dpi / 96.0 * (text_percent / 100.0); }
};

// `dips` at `scale`, each side rounded to the nearest pixel and no longer than the work area's.
PixelSize window_size(PixelSize dips, DisplayScale scale, const ScreenRect& work_area);

// A window of `size` (no larger than the work area) centred on it.
ScreenRect centred_in(PixelSize size, const ScreenRect& work_area);

// `window` moved the shortest way to lie inside the work area; one larger than it keeps its top-left corner
// at the work area's.
ScreenRect kept_inside(const ScreenRect& window, const ScreenRect& work_area);

} // namespace quillmark::shell
