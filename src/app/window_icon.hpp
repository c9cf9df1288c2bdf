// The default window icon: the 32-pixel application icon, drawn in code.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace app {

struct WindowIcon {
  static constexpr int width = 32;
  static constexpr int height = 32;
  std::array<std::uint8_t, width * height * 4> rgba;  // 8-bit RGBA, rows from the top
};

/// A dark-blue square with soft corners showing a train under a signal mast that sends out waves.
const WindowIcon& default_window_icon();

/// The same design drawn `size` × `size` pixels, 8-bit RGBA, rows from the top:
/// the packaged icons (src/app/icons, scripts/draw-icons).
std::vector<std::uint8_t> draw_application_icon(int size);

}  // namespace app
