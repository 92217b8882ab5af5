#include "window_fit.h"

#include <algorithm>

namespace quillmark::shell {

namespace {

constexpr int smallest_text_percent = 100;
constexpr int largest_text_percent = 225;

// `length` device-independent pixels at `scale`, to the nearest pixel.
int scaled(int length, DisplayScale scale) {
    const long long units = 96LL * 100;
    const long long product = static_cast<long long>(length) * scale.dpi * scale.text_percent;
    return static_cast<int>((product + units / 2) / units);
}

// The start of a span of `length` that lies inside [low, high) and is nearest to `start`; `low` when the span
// is longer than that.
int kept_between(int start, int length, int low, int high) {
    return std::max(low, std::min(start, high - length));
}

} // namespace

int text_scale_percent(std::optional<unsigned long> stored) {
    if (!stored)
        return smallest_text_percent;
    return static_cast<int>(std::clamp<unsigned long>(*stored, smallest_text_percent, largest_text_percent));
}

PixelSize window_size(PixelSize dips, DisplayScale scale, const ScreenRect& work_area) {
    return {std::min(scaled(dips.width, scale), work_area.width()),
            std::min(scaled(dips.height, scale), work_area.height())};
}

ScreenRect centred_in(PixelSize size, const ScreenRect& work_area) {
    const int left = work_area.left + (work_area.width() - size.width) / 2;
    const int top = work_area.top + (work_area.height() - size.height) / 2;
    return {left, top, left + size.width, top + size.height};
}

ScreenRect kept_inside(const ScreenRect& window, const ScreenRect& work_area) {
    const int left = kept_between(window.left, window.width(), work_area.left, work_area.right);
    const int top = kept_between(window.top, window.height(), work_area.top, work_area.bottom);
    return {left, top, left + window.width(), top + window.height()};
}

} // namespace quillmark::shell
