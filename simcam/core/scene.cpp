#include "scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "camera_protocol.h"
#include "frame_renderer.h"
#include "image_file.h"

namespace kelm::sim {
namespace {

constexpr double kCanvasW = proto::kSensorWidth;
constexpr double kCanvasH = proto::kSensorHeight;
constexpr Rgb kSurround = {0.42f, 0.42f, 0.42f};

bool inside(double x, double y, double x0, double y0, double w, double h) {
  return x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
}

// The chart's paper and ink are not even, as a print seen up close: a grain of squares of 2, 4
// and 8 pixels, and smooth waves from 16 to 512 pixels long, the longer ones deeper. Every part
// of the chart therefore holds detail at every scale, so a picture of any window gets sharper at
// each step towards focus, however far away focus lies.
class PrintTexture {
 public:
  PrintTexture() {
    build_waves();
    // Drawn once for the canvas' pixels (the chart is sampled there many times over: each lens
    // and card state draws it again), with the same values compute() gives at pixel centres:
    // the grain one cell at a time, the waves as row factor times column factor.
    const auto w = std::size_t(kCanvasW), h = std::size_t(kCanvasH);
    canvas_.assign(w * h, 1.0f);
    for (int k = 0; k < kGrainOctaves; ++k) {
      const std::size_t cell = std::size_t(2) << k;
      for (std::size_t cy = 0; cy < h; cy += cell)
        for (std::size_t cx = 0; cx < w; cx += cell) {
          const float g = grain(k, std::int64_t(cx), std::int64_t(cy));
          for (std::size_t y = cy; y < std::min(h, cy + cell); ++y)
            for (std::size_t x = cx; x < std::min(w, cx + cell); ++x) canvas_[y * w + x] += g;
        }
    }
    for (int k = 0; k < kWaveOctaves; ++k) {
      const std::uint64_t mask = across_[k].size() - 1;
      for (std::size_t y = 0; y < h; ++y) {
        const float row = kWaveDepth[k] * down_[k][quarter(double(y) + 0.5) & mask];
        float* out = &canvas_[y * w];
        for (std::size_t x = 0; x < w; ++x) out[x] += row * across_[k][quarter(double(x) + 0.5) & mask];
      }
    }
  }

  // A factor around 1 at canvas point (x, y).
  float at(double x, double y) const {
    if (x >= 0 && y >= 0 && x < kCanvasW && y < kCanvasH)
      return canvas_[std::size_t(y) * std::size_t(kCanvasW) + std::size_t(x)];
    return compute(x, y);
  }

 private:
  void build_waves() {
    for (int k = 0; k < kWaveOctaves; ++k) {
      const int n = kSamplesPerPixel * (kShortestWave << k);
      const double w = 2 * std::numbers::pi / n;
      // Fixed phases, different for each octave, so the waves never line up.
      for (int i = 0; i < n; ++i) {
        across_[k].push_back(float(std::sin(w * i + 1.7 * k)));
        down_[k].push_back(float(std::sin(w * i + 0.9 * k + 0.5)));
      }
    }
  }

  // The grain of octave k in the cell holding pixel (x, y): +-kGrainDepth.
  static float grain(int k, std::int64_t x, std::int64_t y) {
    const std::uint64_t cell = mix64((std::uint64_t(x >> (k + 1)) << 32) ^ std::uint64_t(y >> (k + 1)) ^
                                     (std::uint64_t(k) << 58));
    return (cell & 1) ? kGrainDepth : -kGrainDepth;
  }
  // Waves come from tables: the sensor samples the canvas at quarter pixels at most. Each table
  // is a power of two long, so the index wraps with a mask (negative points too).
  static std::uint64_t quarter(double v) {
    return std::uint64_t(std::int64_t(std::floor(v * kSamplesPerPixel + 0.5)));
  }

  float compute(double x, double y) const {
    const auto ix = std::int64_t(std::floor(x)), iy = std::int64_t(std::floor(y));
    float f = 1.0f;
    for (int k = 0; k < kGrainOctaves; ++k) f += grain(k, ix, iy);
    const std::uint64_t qx = quarter(x), qy = quarter(y);
    for (int k = 0; k < kWaveOctaves; ++k) {
      const std::uint64_t mask = across_[k].size() - 1;
      f += kWaveDepth[k] * across_[k][qx & mask] * down_[k][qy & mask];
    }
    return f;
  }

  static constexpr int kGrainOctaves = 3;
  static constexpr float kGrainDepth = 0.05f;
  static constexpr int kWaveOctaves = 6;
  static constexpr int kShortestWave = 16;
  static constexpr float kWaveDepth[kWaveOctaves] = {0.05f, 0.08f, 0.12f, 0.16f, 0.18f, 0.18f};
  static constexpr int kSamplesPerPixel = 4;
  std::vector<float> across_[kWaveOctaves];
  std::vector<float> down_[kWaveOctaves];
  std::vector<float> canvas_;
};

// A printed test chart: colour patches, primaries, fine bar groups, a Siemens star in the centre
// (where focus is judged) and a 16-step grey ramp, on mottled paper.
class ChartScene final : public Scene {
 public:
  Rgb at(double x, double y) const override {
    const Rgb c = ink(x, y);
    const float t = print_texture().at(x, y);
    return {c[0] * t, c[1] * t, c[2] * t};
  }

 private:
  // One for the process: every camera prints the same chart.
  static const PrintTexture& print_texture() {
    static const PrintTexture texture;
    return texture;
  }

  static Rgb ink(double x, double y) {
    // Colour patches, two rows of six.
    static constexpr Rgb kPatches[12] = {
        {0.45f, 0.32f, 0.26f}, {0.77f, 0.58f, 0.50f}, {0.36f, 0.48f, 0.61f},
        {0.35f, 0.42f, 0.25f}, {0.51f, 0.50f, 0.69f}, {0.38f, 0.74f, 0.67f},
        {0.85f, 0.47f, 0.18f}, {0.27f, 0.36f, 0.65f}, {0.76f, 0.33f, 0.38f},
        {0.36f, 0.24f, 0.42f}, {0.62f, 0.74f, 0.25f}, {0.88f, 0.63f, 0.16f}};
    static constexpr Rgb kPrimaries[6] = {{0.80f, 0.08f, 0.08f}, {0.08f, 0.70f, 0.10f},
                                          {0.08f, 0.10f, 0.75f}, {0.10f, 0.70f, 0.75f},
                                          {0.75f, 0.10f, 0.70f}, {0.85f, 0.85f, 0.10f}};
    constexpr double kPatch = 140, kStep = 160, kLeft = 64, kTop = 64;
    if (inside(x, y, kLeft, kTop, 6 * kStep, 3 * kStep)) {
      int col = int((x - kLeft) / kStep), row = int((y - kTop) / kStep);
      double px = x - kLeft - col * kStep, py = y - kTop - row * kStep;
      if (px < kPatch && py < kPatch) return row < 2 ? kPatches[row * 6 + col] : kPrimaries[col];
    }
    // Bar groups: vertical bars of period 2, 4, 8, 16 px, then horizontal ones below.
    constexpr double kBarsLeft = 1120, kBarsTop = 64, kBarW = 200, kBarH = 200;
    for (int g = 0; g < 4; ++g) {
      int period = 2 << g;
      if (inside(x, y, kBarsLeft + g * 220, kBarsTop, kBarW, kBarH)) {
        bool dark = (long(std::floor(x - kBarsLeft)) % period) < period / 2;
        return dark ? Rgb{0.06f, 0.06f, 0.06f} : Rgb{0.90f, 0.90f, 0.90f};
      }
      if (inside(x, y, kBarsLeft + g * 220, kBarsTop + 240, kBarW, kBarH)) {
        bool dark = (long(std::floor(y - kBarsTop)) % period) < period / 2;
        return dark ? Rgb{0.06f, 0.06f, 0.06f} : Rgb{0.90f, 0.90f, 0.90f};
      }
    }
    // Siemens star.
    constexpr double kStarR = 330, kSpokes = 36;
    double dx = x - kCanvasW / 2, dy = y - kCanvasH / 2;
    double r2 = dx * dx + dy * dy;
    if (r2 < kStarR * kStarR) {
      if (r2 < 16) return {0.5f, 0.5f, 0.5f};
      double a = std::atan2(dy, dx) / (2 * std::numbers::pi) + 0.5;
      bool dark = long(std::floor(a * kSpokes * 2)) % 2 == 0;
      return dark ? Rgb{0.05f, 0.05f, 0.05f} : Rgb{0.90f, 0.90f, 0.90f};
    }
    // Grey ramp, 16 steps.
    constexpr double kRampLeft = 64, kRampTop = 1320, kRampW = 1920, kRampH = 150;
    if (inside(x, y, kRampLeft, kRampTop, kRampW, kRampH)) {
      int step = std::min(15, int((x - kRampLeft) / (kRampW / 16)));
      float v = 0.03f + 0.92f * float(step) / 15.0f;
      return {v, v, v};
    }
    return kSurround;
  }
};

// Uniform mid-grey with a faint fixed texture: enough for sharpness to be measurable, flat enough
// for white-balance and exposure loops.
class GreyScene final : public Scene {
 public:
  explicit GreyScene(std::uint64_t seed) : phase_(double(seed % 997) * 0.01) {}
  Rgb at(double x, double y) const override {
    float t = float(0.012 * std::sin(x * 0.37 + phase_) * std::sin(y * 0.29 + 2 * phase_) +
                    0.008 * std::sin((x + y) * 0.11));
    float v = 0.45f + t;
    return {v, v, v};
  }

 private:
  double phase_;
};

// An image scaled to cover the canvas with its aspect kept (centred, edges cropped); an image of
// the canvas size maps pixel for pixel.
class ImageScene final : public Scene {
 public:
  explicit ImageScene(const std::string& path) : image_(load_image_file(path)) {
    scale_ = std::min(double(image_.width) / kCanvasW, double(image_.height) / kCanvasH);
    left_ = (double(image_.width) - kCanvasW * scale_) / 2;
    top_ = (double(image_.height) - kCanvasH * scale_) / 2;
  }
  Rgb at(double x, double y) const override {
    double ix = std::floor(left_ + x * scale_), iy = std::floor(top_ + y * scale_);
    if (ix < 0 || iy < 0 || ix >= image_.width || iy >= image_.height) return kSurround;
    const std::uint8_t* p = &image_.rgb[(std::size_t(iy) * image_.width + std::size_t(ix)) * 3];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
  }

 private:
  RgbImage image_;
  double scale_ = 1, left_ = 0, top_ = 0;
};

// 5 x 7 digit glyphs, one row per byte, bit 4 leftmost.
constexpr std::uint8_t kDigits[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}};

}  // namespace

std::unique_ptr<Scene> Scene::load(const std::string& what, std::uint64_t seed) {
  if (what.empty() || what == "chart") return std::make_unique<ChartScene>();
  if (what == "grey" || what == "gray") return std::make_unique<GreyScene>(seed);
  return std::make_unique<ImageScene>(what);
}

bool Card::at(double x, double y, Rgb* out) const {
  constexpr double kLeft = 624, kTop = 478, kW = 800, kH = 580, kBorder = 14, kCell = 28;
  if (number <= 0 || !inside(x, y, kLeft, kTop, kW, kH)) return false;
  double cx = x - kLeft, cy = y - kTop;
  const Rgb ink = {0.08f, 0.10f, 0.30f};
  if (cx < kBorder || cy < kBorder || cx >= kW - kBorder || cy >= kH - kBorder) {
    *out = ink;
    return true;
  }
  *out = {0.88f, 0.86f, 0.80f};
  // The card's number, centred, up to 4 digits.
  std::string text = std::to_string(number % 10000);
  double text_w = double(text.size()) * 6 * kCell - kCell;
  double gx = (cx - (kW - text_w) / 2) / kCell, gy = (cy - (kH - 7 * kCell) / 2) / kCell;
  if (gx >= 0 && gy >= 0 && gy < 7) {
    std::size_t i = std::size_t(gx) / 6;
    int col = int(gx) % 6, row = int(gy);
    if (i < text.size() && col < 5 && (kDigits[text[i] - '0'][row] >> (4 - col) & 1)) *out = ink;
  }
  return true;
}

}  // namespace kelm::sim
