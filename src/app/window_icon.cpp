// The window icon is computed at compile time, the packaged icons at any size
// from the same design: each pixel is sampled 4 × 4 times against a few
// shapes laid over the background, which gives soft edges.
#include "app/window_icon.hpp"

namespace app {

namespace {

struct Colour {
  double r, g, b;
};

constexpr Colour background{0x12, 0x30, 0x5c};
constexpr Colour light_grey{0xdd, 0xe3, 0xea};
constexpr Colour dark{0x0b, 0x1a, 0x33};
constexpr Colour green{0x3d, 0xdc, 0x84};
constexpr Colour wave{0x7f, 0xc8, 0xff};
constexpr Colour white{0xf4, 0xf6, 0xf8};
constexpr Colour steel{0xaa, 0xb4, 0xc0};

constexpr bool in_rounded_rect(double x, double y, double left, double top, double right, double bottom,
                               double radius) {
  if (x < left || x > right || y < top || y > bottom) return false;
  const double cx = x < left + radius ? left + radius : (x > right - radius ? right - radius : x);
  const double cy = y < top + radius ? top + radius : (y > bottom - radius ? bottom - radius : y);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

constexpr bool in_circle(double x, double y, double cx, double cy, double radius) {
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// A ring segment opening to the right of (cx, cy): the waves sent by the signal.
constexpr bool in_wave(double x, double y, double cx, double cy, double radius) {
  const double dx = x - cx;
  const double dy = y - cy;
  const double d2 = dx * dx + dy * dy;
  return dx > 0 && (dy < 0 ? -dy : dy) < dx * 0.9 && d2 >= (radius - 0.55) * (radius - 0.55) &&
         d2 <= (radius + 0.55) * (radius + 0.55);
}

struct Shape {
  Colour colour;
  bool (*covers)(double, double);
};

constexpr Shape shapes[] = {
    // the signal mast, its head and its light
    {light_grey, [](double x, double y) { return x >= 21.5 && x <= 23.0 && y >= 9 && y <= 26.5; }},
    {dark, [](double x, double y) { return in_rounded_rect(x, y, 19.6, 3.6, 25.0, 12.4, 1.6); }},
    {green, [](double x, double y) { return in_circle(x, y, 22.3, 6.6, 1.5); }},
    {steel, [](double x, double y) { return in_circle(x, y, 22.3, 10.2, 1.0); }},
    {wave, [](double x, double y) { return in_wave(x, y, 22.3, 6.6, 5.0) || in_wave(x, y, 22.3, 6.6, 7.4); }},
    // the train: body, windows, wheels, and the rail
    {white, [](double x, double y) { return in_rounded_rect(x, y, 3.8, 15.0, 19.2, 24.2, 2.6); }},
    {background, [](double x, double y) {
       return y >= 17.2 && y <= 20.2 && ((x >= 6.0 && x <= 9.0) || (x >= 10.4 && x <= 13.4) || (x >= 14.8 && x <= 17.4));
     }},
    {steel, [](double x, double y) { return in_circle(x, y, 7.6, 24.8, 1.6) || in_circle(x, y, 15.4, 24.8, 1.6); }},
    {steel, [](double x, double y) { return x >= 2.8 && x <= 29.2 && y >= 26.6 && y <= 27.6; }},
};

struct Pixel {
  std::uint8_t r, g, b, a;
};

// One pixel of the design drawn `size` pixels wide: the shapes are laid out
// on 32 units, each pixel sampled 4 × 4 times.
constexpr Pixel draw_pixel(int size, int px, int py) {
  constexpr int samples = 4;
  const double unit = 32.0 / size;
  double r = 0, g = 0, b = 0, alpha = 0;
  for (int sy = 0; sy < samples; ++sy) {
    for (int sx = 0; sx < samples; ++sx) {
      const double x = (px + (sx + 0.5) / samples) * unit;
      const double y = (py + (sy + 0.5) / samples) * unit;
      if (!in_rounded_rect(x, y, 0.5, 0.5, 31.5, 31.5, 6.0)) continue;
      Colour colour = background;
      for (const Shape& shape : shapes)
        if (shape.covers(x, y)) colour = shape.colour;
      r += colour.r;
      g += colour.g;
      b += colour.b;
      alpha += 1;
    }
  }
  // Straight (not premultiplied) alpha: the colour is the mean over the covered samples.
  return {static_cast<std::uint8_t>(alpha > 0 ? r / alpha + 0.5 : 0),
          static_cast<std::uint8_t>(alpha > 0 ? g / alpha + 0.5 : 0),
          static_cast<std::uint8_t>(alpha > 0 ? b / alpha + 0.5 : 0),
          static_cast<std::uint8_t>(alpha * 255 / (samples * samples) + 0.5)};
}

template <typename Bytes>
constexpr void draw_into(int size, Bytes& rgba) {
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      const Pixel pixel = draw_pixel(size, px, py);
      const std::size_t at = static_cast<std::size_t>(py * size + px) * 4;
      rgba[at + 0] = pixel.r;
      rgba[at + 1] = pixel.g;
      rgba[at + 2] = pixel.b;
      rgba[at + 3] = pixel.a;
    }
  }
}

constexpr WindowIcon draw() {
  WindowIcon icon{};
  draw_into(WindowIcon::width, icon.rgba);
  return icon;
}

constexpr WindowIcon icon = draw();

}  // namespace

const WindowIcon& default_window_icon() { return icon; }

std::vector<std::uint8_t> draw_application_icon(int size) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
  draw_into(size, rgba);
  return rgba;
}

}  // namespace app
