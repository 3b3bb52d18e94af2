/*
 * Builds a 256 x 256 table over intensity and gradient by summing Gaussian bumps around the
 * control points, and edits those points from editor pixel coordinates. Every point edit changes
 * `points` and then calls `updateTexture`, which recomputes byte 0 of each pixel and calls
 * `unbind`. `init` builds a fresh object aside and trades pixels and points with it through
 * `takeFrom`, so a failed allocation leaves the current function in place. `overlayPicture` reads
 * the finished table back to tint an editor picture.
 */
#include "volume/TransFunc_2D.h"

#include <algorithm>
#include <cmath>

namespace {
inline double clamp01(double v) {
  if (!(v > 0)) return 0;  // NaN too
  return v > 1 ? 1 : v;
}
constexpr int kSide = 256;
}  // namespace

TransFunc_2D::~TransFunc_2D() = default;

void TransFunc_2D::init(TGLContextHost* context) {
  // Made aside: without memory for it the function in use stays.
  TransFunc_2D fresh;
  fresh.points.assign(1, TTransFuncPoint{0.5, 0.5, 0.1});
  fresh.updateTexture();
  takeFrom(fresh, context);
}

void TransFunc_2D::takeFrom(TransFunc_2D& other, TGLContextHost* context) {
  swapPixels(other, context);
  points.swap(other.points);
}

void TransFunc_2D::updateTexture(TGLContextHost* context) {
  // Memory is allocated only when there is none. An existing table keeps its W and H, and
  // everything below scales by those.
  if (!data) allocate(kSide, kSide, context);
  struct Px {
    double x, y, r2;
  };
  std::vector<Px> px;
  px.reserve(points.size());
  for (const TTransFuncPoint& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.r)) continue;
    // The radius is relative to the height. With r = 0.1 and H = 256 the bump radius is 25.6
    // pixels, so r2 is about 655.
    const double r = p.r * H;
    // A point of no radius still marks its own pixel (the limit of the bump) instead of 0/0.
    px.push_back({p.x * W, p.y * H, std::max(r * r, 1e-12)});
  }
  const int w = W, h = H;
  uint8_t* const table = data;
#pragma omp parallel for schedule(static)
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      double s = 0;
      for (const Px& p : px) {
        const double d2 = (c - p.x) * (c - p.x) + (r - p.y) * (r - p.y);
        // Beyond 60 pixels a bump adds nothing. For r = 0.1 the dropped tail is below
        // exp(-3600/655), about 0.004, or one byte step; larger radii lose more.
        if (d2 < 3600) s += std::exp(-d2 / p.r2);
      }
      // Overlapping bumps saturate at 1, giving 255 instead of wrapping the byte.
      if (s > 1) s = 1;
      // Each row is written by one thread only, and only byte 0 of each pixel is set.
      table[4 * (size_t(r) * w + c)] = uint8_t(int(s * 255));
    }
  }
  unbind(context);
}

int TransFunc_2D::pickPoint(int px, int py, int width, int height) const {
  for (size_t i = 0; i < points.size(); ++i) {
    const int dx = int(width * points[i].x) - px;
    const int dy = int(height * points[i].y) - py;
    // The comparison is in squared pixels, with 36 = 6 * 6. Point positions are truncated to whole
    // pixels first.
    if (dx * dx + dy * dy < 36) return int(i);
  }
  return -1;
}

void TransFunc_2D::deletePoint(int index, TGLContextHost* context) {
  if (index < 0 || index >= int(points.size())) return;
  points.erase(points.begin() + index);
  updateTexture(context);
}

void TransFunc_2D::movePoint(int index, int px, int py, int width, int height, TGLContextHost* context) {
  if (index < 0 || index >= int(points.size()) || width <= 0 || height <= 0) return;
  points[index].x = clamp01(double(px) / width);
  points[index].y = clamp01(double(py) / height);
  updateTexture(context);
}

void TransFunc_2D::resizePoint(int index, double delta, TGLContextHost* context) {
  if (index < 0 || index >= int(points.size())) return;
  double r = points[index].r + delta;
  // The radius is held within [0.01, 0.5], however large `delta` is.
  if (r < 0.01) r = 0.01;
  if (r > 0.5) r = 0.5;
  points[index].r = r;
  updateTexture(context);
}

void TransFunc_2D::addPoint(int px, int py, int width, int height, TGLContextHost* context) {
  if (width <= 0 || height <= 0) return;
  points.push_back({clamp01(double(px) / width), clamp01(double(py) / height), 0.1});
  updateTexture(context);
}

void TransFunc_2D::setPoints(const std::vector<TTransFuncPoint>& pts, TGLContextHost* context) {
  points = pts;
  updateTexture(context);
}

void TransFunc_2D::overlayPicture(uint8_t* picture, int width, int height) const {
  if (!picture || !data || points.empty() || width <= 0 || height <= 0) return;
  // The outer columns and the rows below 2 are left untouched. Each picture row maps to a table
  // row: with height 512 and H 256, row 511 reads table row 255.
  for (int r = height - 1; r >= 2; --r) {
    const int tr = std::min(r * H / height, H - 1);
    for (int c = 1; c <= width - 2; ++c) {
      const int tc = std::min(c * W / width, W - 1);
      const uint8_t v = data[4 * (size_t(tr) * W + tc)];
      if (!v) continue;
      uint8_t* p = picture + 4 * (size_t(r) * width + c);
      // Where the table is non-zero, byte 1 copies byte 0 and byte 2 is raised to at least the
      // table value.
      p[1] = p[0];
      p[2] = std::max(v, p[0]);
    }
  }
}
