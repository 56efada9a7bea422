#include "clipper.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace sw {
namespace {

// Keeps w away from zero so the divide by w stays finite; |x|, |y| <= w then bound x/w.
constexpr double kMinW = 1e-30;
constexpr int kPlanes = 7;

// Signed distance of a position to plane p; inside when >= 0.
double Distance(const float* pos, int plane) {
  double x = pos[0], y = pos[1], z = pos[2], w = pos[3];
  switch (plane) {
    case 0: return w - kMinW;
    case 1: return w + x;
    case 2: return w - x;
    case 3: return w + y;
    case 4: return w - y;
    case 5: return z;
    default: return w - z;
  }
}

unsigned Outcode(const ClipVertex& v, int planes) {
  unsigned code = 0;
  for (int p = 0; p < planes; ++p)
    if (!(Distance(v.pos, p) >= 0)) code |= 1u << p;
  return code;
}

bool IsFinite(const ClipVertex& v) {
  return std::isfinite(v.pos[0]) && std::isfinite(v.pos[1]) && std::isfinite(v.pos[2]) &&
         std::isfinite(v.pos[3]);
}

// The point where edge inside -> outside crosses the plane. Always interpolating from the
// inside end makes the cut of an edge shared by two triangles the same point for both.
void Cross(const ClipVertex& inside, double dIn, const ClipVertex& outside, double dOut,
           int varyingFloats, ClipVertex* result) {
  double t = dIn / (dIn - dOut);
  for (int c = 0; c < 4; ++c)
    result->pos[c] = float(inside.pos[c] + t * (double(outside.pos[c]) - inside.pos[c]));
  float tf = float(t);
  for (int k = 0; k < varyingFloats; ++k)
    result->varying[k] = inside.varying[k] + tf * (outside.varying[k] - inside.varying[k]);
}

void Copy(const ClipVertex& from, int varyingFloats, ClipVertex* to) {
  std::memcpy(to->pos, from.pos, sizeof from.pos);
  std::memcpy(to->varying, from.varying, sizeof(float) * size_t(varyingFloats));
}

// Sutherland-Hodgman against one plane: in[0..n) to out, returning the new count.
int ClipAgainst(int plane, const ClipVertex* in, int n, int varyingFloats, ClipVertex* out) {
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const ClipVertex& a = in[i];
    const ClipVertex& b = in[(i + 1) % n];
    double da = Distance(a.pos, plane), db = Distance(b.pos, plane);
    bool aIn = da >= 0, bIn = db >= 0;
    if (aIn) Copy(a, varyingFloats, &out[count++]);
    if (aIn && !bIn) Cross(a, da, b, db, varyingFloats, &out[count++]);
    if (!aIn && bIn) Cross(b, db, a, da, varyingFloats, &out[count++]);
  }
  return count;
}

}  // namespace

int ClipTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                 int varyingFloats, bool depthClip, ClipVertex out[kMaxClippedVertices]) {
  if (!IsFinite(a) || !IsFinite(b) || !IsFinite(c)) return 0;
  int planes = depthClip ? kPlanes : kPlanes - 2;
  unsigned ca = Outcode(a, planes), cb = Outcode(b, planes), cc = Outcode(c, planes);
  if (ca & cb & cc) return 0;
  Copy(a, varyingFloats, &out[0]);
  Copy(b, varyingFloats, &out[1]);
  Copy(c, varyingFloats, &out[2]);
  unsigned crossed = ca | cb | cc;
  if (!crossed) return 3;

  ClipVertex scratch[kMaxClippedVertices];
  ClipVertex* from = out;
  ClipVertex* to = scratch;
  int n = 3;
  for (int p = 0; p < planes && n > 0; ++p) {
    if (!(crossed & (1u << p))) continue;
    n = ClipAgainst(p, from, n, varyingFloats, to);
    std::swap(from, to);
  }
  if (from != out)
    for (int i = 0; i < n; ++i) Copy(from[i], varyingFloats, &out[i]);
  return n < 3 ? 0 : n;
}

}  // namespace sw
