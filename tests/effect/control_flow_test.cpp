// Control flow where the lanes of one batch go different ways: branches, loops with break and
// continue, early returns, discard and clip, stores at run-time indices and calls. Each row
// runs one pixel program on sixteen lanes of different inputs, and the test computes what
// each lane should give by running the same steps in C++ on that lane's input.
#include <cmath>
#include <string>
#include <vector>

#include "effect_fixture.h"

namespace fxtest {
namespace {

struct Lane {
  Vec4 colour;
  bool discarded = false;
};

struct FlowCase {
  const char* what;
  const char* prelude;
  const char* body;
  Lane (*expected)(float x, float y, float z, float w);
};

int I(float f) { return int(f); }  // the cast to int: toward zero

Lane Colour(float r, float g = 0, float b = 0, float a = 0) { return {{r, g, b, a}}; }
Lane Discarded() { return {{}, true}; }

const FlowCase kFlows[] = {
    {"nested if and else run each lane's own branch", "",
     "float r = 0, q = 0; if (a.x > 1) { if (a.y > 1) r = 1; else r = 2; q = 5; }"
     " else { r = 3; if (a.y > 2) r += 10; } return float4(r, q, 0, 0);",
     [](float x, float y, float, float) {
       if (x > 1) return Colour(y > 1 ? 1 : 2, 5);
       return Colour(3 + (y > 2 ? 10 : 0), 0);
     }},
    {"an if three deep takes each of its conditions", "",
     "float r = 0; if (a.x > 0) { if (a.y > 0) { if (a.z > 0) r = 1; else r = 2; } else r = 3; } return r;",
     [](float x, float y, float z, float) {
       float r = 0;
       if (x > 0) r = y > 0 ? (z > 0 ? 1 : 2) : 3;
       return Colour(r, r, r, r);
     }},
    {"break stops the lane's loop and its step; continue skips one iteration", "",
     "int i = 0; float s = 0; for (i = 0; i < 6; i++) { if (i == (int)a.w % 4) break;"
     " if (i == (int)a.y) continue; s += i; } return float4(i, s, 0, 0);",
     [](float, float y, float, float w) {
       int i = 0;
       float s = 0;
       for (i = 0; i < 6; i++) {
         if (i == I(w) % 4) break;
         if (i == I(y)) continue;
         s += float(i);
       }
       return Colour(float(i), s);
     }},
    {"continue and break in a loop inside a loop", "",
     "float s = 0; for (int i = 0; i < 3; i++) { for (int j = 0; j < 4; j++) { if (j == (int)a.y) continue;"
     " if (j > (int)a.x + i) break; s += 1; } s += 100; } return s;",
     [](float x, float y, float, float) {
       float s = 0;
       for (int i = 0; i < 3; i++) {
         for (int j = 0; j < 4; j++) {
           if (j == I(y)) continue;
           if (j > I(x) + i) break;
           s += 1;
         }
         s += 100;
       }
       return Colour(s, s, s, s);
     }},
    {"while and do-while loop as often as each lane asks, do at least once", "",
     "int n = 0; while (n < (int)a.y) n++; int m = 0; do { m += 2; } while (m < (int)a.w); return float4(n, m, 0, 0);",
     [](float, float y, float, float w) {
       int n = 0;
       while (n < I(y)) n++;
       int m = 0;
       do m += 2;
       while (m < I(w));
       return Colour(float(n), float(m));
     }},
    {"a function returning early, called under a branch",
     "float F(float x) { if (x > 2) return 1; if (x < 0) return -1; return 0; }",
     "float r = 10; if (a.y > 1) r = F(a.x); return float4(r, F(a.z), r + 1, 0);",
     [](float x, float y, float z, float) {
       auto f = [](float v) { return v > 2 ? 1.0f : v < 0 ? -1.0f : 0.0f; };
       float r = y > 1 ? f(x) : 10;
       return Colour(r, f(z), r + 1);
     }},
    {"a function returning from inside its loop",
     "int Find(int n) { for (int i = 0; i < 8; i++) { if (i * i >= n) return i; } return -1; }",
     "return float4(Find((int)a.w), Find((int)a.w * 5), 0, 0);",
     [](float, float, float, float w) {
       auto find = [](int n) {
         for (int i = 0; i < 8; i++)
           if (i * i >= n) return i;
         return -1;
       };
       return Colour(float(find(I(w))), float(find(I(w) * 5)));
     }},
    {"the entry returning early leaves the other lanes running", "",
     "if (a.x > 2) return float4(7, 7, 7, 7); float r = a.x * 2; if (a.y > 1) return float4(r, 1, 0, 0);"
     " return float4(r, 2, a.w, 0);",
     [](float x, float y, float, float w) {
       if (x > 2) return Colour(7, 7, 7, 7);
       if (y > 1) return Colour(x * 2, 1);
       return Colour(x * 2, 2, w);
     }},
    {"clip discards the running lanes with a component below zero, not at zero", "",
     "if (a.y > 1) clip(a.x - 1); clip(float2(1, a.z + 1)); return a.w;",
     [](float x, float y, float z, float w) {
       if ((y > 1 && x - 1 < 0) || z + 1 < 0) return Discarded();
       return Colour(w, w, w, w);
     }},
    {"discard in called functions, under their branches",
     "void D(float x) { if (x > 2) discard; } float4 E(float x) { if (x < 0) discard; return x; }",
     "D(a.x); float4 r = E(a.z); return r + 1;",
     [](float x, float, float z, float) {
       if (x > 2 || z < 0) return Discarded();
       return Colour(z + 1, z + 1, z + 1, z + 1);
     }},
    {"a store at a run-time index under a branch changes only the running lanes", "",
     "float k[4] = {0, 0, 0, 0}; if (a.y > 1) k[((int)a.x + 1) % 4] = 5; k[(int)a.y] += 1;"
     " return float4(k[0], k[1], k[2], k[3]);",
     [](float x, float y, float, float) {
       float k[4] = {0, 0, 0, 0};
       if (y > 1) k[(I(x) + 1) % 4] = 5;
       k[I(y)] += 1;
       return Colour(k[0], k[1], k[2], k[3]);
     }},
    {"a switch under a branch, with a break under another", "",
     "float r = -1; if (a.x > 0) { switch ((int)a.y) { case 1: r = 10; break; case 2: if (a.x > 2) break; r = 20; break;"
     " default: r = 30; break; } } return float4(r, 0, 0, 0);",
     [](float x, float y, float, float) {
       float r = -1;
       if (x > 0) {
         switch (I(y)) {
           case 1: r = 10; break;
           case 2: if (x > 2) break; r = 20; break;
           default: r = 30; break;
         }
       }
       return Colour(r);
     }},
    {"an element of a swizzle read at a run-time index", "",
     "int i = (int)a.w % 4; float4 v = a.wzyx; return float4(a.wzyx[i], v[i], a.yx[i % 2], 0);",
     [](float x, float y, float z, float w) {
       const float v[4] = {w, z, y, x};
       const float s[2] = {y, x};
       int i = I(w) % 4;
       return Colour(v[i], v[i], s[i % 2]);
     }},
    {"a parameter changed by its function leaves the argument as it was",
     "float G(float x) { x = x * 10; return x + 1; } float H(float2 v) { v.y = 0; return v.x + v.y; }",
     "float v = a.x; float2 u = a.zw; float r = G(v); return float4(v, r, H(u), u.y);",
     [](float x, float, float z, float w) { return Colour(x, x * 10 + 1, z, w); }},
};

class ControlFlow : public ::testing::TestWithParam<FlowCase> {};

TEST_P(ControlFlow, EachLaneGivesItsOwnResult) {
  const FlowCase& c = GetParam();
  fx::CompiledEffect e = MustCompile(PixelEffect(c.prelude, c.body));
  std::vector<Vec4> inputs;
  for (int l = 0; l < 16; ++l)
    inputs.push_back({float(l % 5) - 1, float((l / 5) % 4), float(l) * 0.5f - 2, float(l)});
  PixelRun run = RunPixel(e, inputs);
  ASSERT_EQ(run.colours.size(), inputs.size()) << c.what;
  for (size_t l = 0; l < inputs.size(); ++l) {
    const Vec4& in = inputs[l];
    Lane want = c.expected(in[0], in[1], in[2], in[3]);
    EXPECT_EQ(run.discarded[l], want.discarded) << c.what << ", lane " << l;
    if (want.discarded || run.discarded[l]) continue;
    for (size_t i = 0; i < 4; ++i)
      EXPECT_EQ(run.colours[l][i], want.colour[i]) << c.what << ", lane " << l << ", component " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Lanes, ControlFlow, ::testing::ValuesIn(kFlows));

}  // namespace
}  // namespace fxtest
