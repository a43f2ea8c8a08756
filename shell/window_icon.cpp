/*
 * Draws the default window icon as 32 x 32 RGBA bytes: each pixel's alpha is the share of it
 * inside a rounded square, and its colour is white inside an upward arrow, otherwise blue shaded
 * by row.
 */
#include "shell/window_icon.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zantra::shell {

namespace {

constexpr int kIconSize = 32;

// Coverage (0..1) of a pixel by a square with rounded corners, sampled 4 x 4 times.
double rounded_square_coverage(int x, int y, double radius) {
  int inside = 0;
  for (int sy = 0; sy < 4; ++sy) {
    for (int sx = 0; sx < 4; ++sx) {
      const double px = x + (sx + 0.5) / 4.0;
      const double py = y + (sy + 0.5) / 4.0;
      // Clamping finds the nearest point of the inner square; e.g. sample (0.125, 0.125) with
      // radius 6 clamps to (6, 6), about 8.3 away, so it is outside.
      const double cx = std::clamp(px, radius, kIconSize - radius);
      const double cy = std::clamp(py, radius, kIconSize - radius);
      if (std::hypot(px - cx, py - cy) <= radius) ++inside;
    }
  }
  return inside / 16.0;
}

// An upward arrow: a triangle head over a stem, centred.
bool in_arrow(int x, int y) {
  const double px = x + 0.5;
  const double py = y + 0.5;
  const double centre = kIconSize / 2.0;
  // The head widens by 0.9 per unit below 7, reaching a half width of 9 at 17.
  if (py >= 7 && py <= 17) return std::abs(px - centre) <= (py - 7) * 0.9;
  return py > 17 && py <= 25 && std::abs(px - centre) <= 3;
}

}  // namespace

WindowIcon draw_window_icon() {
  WindowIcon icon;
  icon.width = kIconSize;
  icon.height = kIconSize;
  icon.rgba.resize(kIconSize * kIconSize * 4);
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      std::uint8_t* pixel = &icon.rgba[(y * kIconSize + x) * 4];
      const double coverage = rounded_square_coverage(x, y, 6.0);
      if (in_arrow(x, y)) {
        pixel[0] = pixel[1] = pixel[2] = 255;
      } else {
        pixel[0] = 31;
        pixel[1] = static_cast<std::uint8_t>(80 + y * 2);
        pixel[2] = 191;
      }
      // With 12 of 16 samples inside, alpha is lround(191.25) = 191.
      pixel[3] = static_cast<std::uint8_t>(std::lround(coverage * 255));
    }
  }
  return icon;
}

}  // namespace zantra::shell
