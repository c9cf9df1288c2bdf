// icon-drawer SIZE: writes the application icon drawn SIZE × SIZE pixels to
// standard output, 8-bit RGBA, rows from the top (read by scripts/draw-icons).
#include "app/window_icon.hpp"

#include <charconv>
#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  int size = 0;
  const std::string_view text = argc == 2 ? argv[1] : "";
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  if (argc != 2 || error != std::errc{} || end != text.data() + text.size() || size < 1 || size > 2048) {
    std::fputs("usage: icon-drawer SIZE (1 to 2048 pixels)\n", stderr);
    return 2;
  }
  const auto rgba = app::draw_application_icon(size);
  if (std::fwrite(rgba.data(), 1, rgba.size(), stdout) != rgba.size() || std::fflush(stdout) != 0) {
    std::fputs("icon-drawer: cannot write the icon\n", stderr);
    return 1;
  }
  return 0;
}
