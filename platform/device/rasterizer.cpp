#include "rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "clipper.h"
#include "pixel_stage.h"

namespace sw {
namespace {

constexpr int kSubpixelBits = 8;
constexpr int64_t kOne = int64_t(1) << kSubpixelBits;  // one pixel in fixed point
constexpr int64_t kHalf = kOne / 2;

// A vertex after the divide by w and the viewport mapping.
struct ScreenVertex {
  int64_t x, y;       // snapped, fixed point
  double depth;       // Zrt
  double invW;
  const ClipVertex* clip;
};

ScreenVertex ToScreen(const DrawSetup& setup, const ClipVertex& v) {
  const D3D10_VIEWPORT& vp = setup.viewport;
  double invW = 1.0 / double(v.pos[3]);  // the clipper keeps w > 0
  // Clipping leaves |x|, |y| <= w up to rounding; the clamp keeps the mapping in range.
  double x = std::clamp(v.pos[0] * invW, -1.0, 1.0);
  double y = std::clamp(v.pos[1] * invW, -1.0, 1.0);
  double z = v.pos[2] * invW;
  if (setup.rasterizer.DepthClipEnable) z = std::clamp(z, 0.0, 1.0);
  double sx = (x + 1.0) * vp.Width / 2.0 + vp.TopLeftX;
  double sy = (1.0 - y) * vp.Height / 2.0 + vp.TopLeftY;
  double depth = vp.MinDepth + z * (double(vp.MaxDepth) - vp.MinDepth);
  if (!std::isfinite(depth)) depth = 0;
  return {std::llround(sx * kOne), std::llround(sy * kOne), depth, invW, &v};
}

int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// Edge a -> b of a triangle wound clockwise on the screen; the inside is where
// E(p) = dx * (p.y - a.y) - dy * (p.x - a.x) > 0, or = 0 on a top or left edge.
struct Edge {
  int64_t ax, ay, dx, dy;
  int64_t threshold;  // E must reach this: 0 on a top or left edge, else 1

  Edge(const ScreenVertex& a, const ScreenVertex& b)
      : ax(a.x), ay(a.y), dx(b.x - a.x), dy(b.y - a.y) {
    bool topOrLeft = dy < 0 || (dy == 0 && dx > 0);
    threshold = topOrLeft ? 0 : 1;
  }

  // Narrows [*x0, *x1] to the pixels of row py whose centres pass this edge.
  void Narrow(int64_t py, int64_t* x0, int64_t* x1) const {
    int64_t cy = py * kOne + kHalf;
    // E at the centre of pixel 0 of the row; each pixel to the right adds -dy * kOne.
    int64_t k = dx * (cy - ay) - dy * (kHalf - ax);
    if (dy == 0) {
      if (k < threshold) *x1 = *x0 - 1;
    } else if (dy < 0) {
      *x0 = std::max(*x0, CeilDiv(threshold - k, -dy * kOne));
    } else {
      *x1 = std::min(*x1, FloorDiv(k - threshold, dy * kOne));
    }
  }
};

// The plane through three values at the vertices' snapped screen positions.
Plane Fit(const ScreenVertex* v, const double f[3]) {
  double x0 = double(v[0].x) / kOne, y0 = double(v[0].y) / kOne;
  double x1 = double(v[1].x) / kOne - x0, y1 = double(v[1].y) / kOne - y0;
  double x2 = double(v[2].x) / kOne - x0, y2 = double(v[2].y) / kOne - y0;
  double det = x1 * y2 - x2 * y1;
  double f1 = f[1] - f[0], f2 = f[2] - f[0];
  double a = (f1 * y2 - f2 * y1) / det;
  double b = (f2 * x1 - f1 * x2) / det;
  Plane p;
  p.a = float(a);
  p.b = float(b);
  p.c = float(f[0] - a * x0 - b * y0);
  return p;
}

void SetUp(const DrawSetup& setup, const ScreenVertex* v, TriangleSetup* t) {
  double depth[3] = {v[0].depth, v[1].depth, v[2].depth};
  double invW[3] = {v[0].invW, v[1].invW, v[2].invW};
  t->depth = Fit(v, depth);
  t->invW = Fit(v, invW);
  for (int k = 0; k < setup.varyingFloats; ++k) {
    double f[3];
    for (int i = 0; i < 3; ++i) f[i] = double(v[i].clip->varying[k]) * v[i].invW;
    t->varying[k] = Fit(v, f);
  }
}

// Whether the rasterizer state drops a triangle of this screen winding.
bool IsCulled(const D3D10_RASTERIZER_DESC& rs, bool clockwise) {
  bool front = rs.FrontCounterClockwise ? !clockwise : clockwise;
  return (rs.CullMode == D3D10_CULL_BACK && !front) || (rs.CullMode == D3D10_CULL_FRONT && front);
}

void RasterizeTriangle(const DrawSetup& setup, ScreenVertex v0, ScreenVertex v1, ScreenVertex v2,
                       PixelStage& pixels) {
  int64_t area = (v1.x - v0.x) * (v2.y - v0.y) - (v1.y - v0.y) * (v2.x - v0.x);
  if (area == 0) return;
  bool clockwise = area > 0;
  if (IsCulled(setup.rasterizer, clockwise)) return;
  if (!clockwise) std::swap(v1, v2);
  ScreenVertex v[3] = {v0, v1, v2};

  const PixelRect& r = setup.bounds;
  int64_t minY = std::min({v0.y, v1.y, v2.y}), maxY = std::max({v0.y, v1.y, v2.y});
  int64_t minX = std::min({v0.x, v1.x, v2.x}), maxX = std::max({v0.x, v1.x, v2.x});
  int64_t rowFirst = std::max<int64_t>(CeilDiv(minY - kHalf, kOne), r.y0);
  int64_t rowLast = std::min<int64_t>(FloorDiv(maxY - kHalf, kOne), r.y1 - 1);
  int64_t colFirst = std::max<int64_t>(CeilDiv(minX - kHalf, kOne), r.x0);
  int64_t colLast = std::min<int64_t>(FloorDiv(maxX - kHalf, kOne), r.x1 - 1);
  if (rowFirst > rowLast || colFirst > colLast) return;

  TriangleSetup& t = pixels.triangle();
  SetUp(setup, v, &t);
  pixels.BeginTriangle();
  const Edge edges[3] = {Edge(v[0], v[1]), Edge(v[1], v[2]), Edge(v[2], v[0])};
  for (int64_t py = rowFirst; py <= rowLast; ++py) {
    int64_t x0 = colFirst, x1 = colLast;
    for (const Edge& e : edges) e.Narrow(py, &x0, &x1);
    if (x0 <= x1) pixels.Span(int(py), int(x0), int(x1) + 1);
  }
  pixels.EndTriangle();
}

}  // namespace

void RasterizePolygon(const DrawSetup& setup, const ClipVertex* polygon, int count,
                      PixelStage& pixels) {
  ScreenVertex screen[kMaxClippedVertices];
  for (int i = 0; i < count; ++i) screen[i] = ToScreen(setup, polygon[i]);
  for (int i = 1; i + 1 < count; ++i)
    RasterizeTriangle(setup, screen[0], screen[i], screen[i + 1], pixels);
}

}  // namespace sw
