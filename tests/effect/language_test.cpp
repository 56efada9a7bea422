// The HLSL language of effect files: declarations, types, conversions and functions. Each
// value case compiles a pixel shader body and checks what it returned; each error case
// checks the message and place the user sees.
#include <cmath>
#include <cstring>

#include "effect_fixture.h"

namespace fxtest {
namespace {

// Holds one row of kValues. A row supplies shader text and the colour it must return;
// LanguageValue wraps the text with PixelEffect, compiles it, runs it once on the input a = (1, 2,
// 3, 4) and compares the four components. Several later tables in this namespace have the same
// shape: a plain struct of literals, a const array of it, one parameterised test that reads a row
// with GetParam, and an instantiation that feeds the array in. Adding a case means adding a row,
// with no new test code.
struct ValueCase {
  // Appended to the assertion messages, so a failure names the rule that broke. It isn't part of
  // the test's name, because the instantiation passes no name generator.
  const char* what;
  // Declarations at global scope that the body relies on: functions, structs, buffers, static
  // globals. It is empty when the body needs nothing outside itself.
  const char* prelude;
  // Statements placed inside the pixel shader, where the input is called a. The wrapper adds the
  // closing brace, so a row may end the shader itself and open another function for that brace to
  // close, as the 'technique' row does with Unused. Such a row can then declare things after the
  // shader, which the prelude can't do.
  const char* body;
  // What the shader must return. A body that returns a scalar has it spread over the four
  // components, so "G += 2; return G;" expects {2, 2, 2, 2}. Rows that build a float4 pad the
  // unused components with 0, and those zeros are checked too.
  Vec4 expected;
};

// Numbers are chosen so that a wrong rule gives a different result. With a bool b = 5 stored as 1,
// b + b is 2 because the sum works in int; storing that sum back into a bool gives 1 again.
// int3(1, 2, 3) *= 2.5 computes (2.5, 5, 7.5) in float and truncates on the store to (2, 5, 7),
// where converting 2.5 to int first would give (2, 4, 6). Expressions on a are there where a value
// has to be unknown while compiling; literals are there where folding is the point.
const ValueCase kValues[] = {
    // bool
    {"a bool is 0 or 1 as a number", "", "bool b = 5; return float4(b, b + b, (int)b, !b);", {1, 2, 1, 0}},
    {"~ on a bool works in int", "", "bool t = a.x > 0; return float4(~t, ~t + 3, 0, 0);", {-2, 1, 0, 0}},
    {"matrices of two shapes meet in their common corner", "",
     "float3x2 m = {1, 2, 3, 4, 5, 6}; float2x3 n = {10, 20, 30, 40, 50, 60}; float2x2 s = m + n; return float4(s[0], s[1]);",
     {11, 22, 43, 54}},
    {"a static global without an initializer starts at zero", "static float G;", "G += 2; return G;", {2, 2, 2, 2}},
    {"a switch on an int1", "", "int1 s = 2; int r = 0; switch (s) { case 2: r = 5; break; default: r = 1; break; } return r;", {5, 5, 5, 5}},
    {"bools shift as ints", "", "bool t = a.x > 0; return float4(t << t, (t << t) + (t << t), t >> t, t & t);", {2, 4, 0, 1}},
    {"compound arithmetic on a bool works in int and stores 0 or 1", "",
     "bool b = a.x > 0; b += b; bool c = a.x > 0; c -= 1; bool d = a.x > 0; d *= 3; return float4(b, c, d, b + d);", {1, 0, 1, 2}},
    // literals
    {"octal and hexadecimal literals", "", "return float4(010, 0x10, 0X1f, 07);", {8, 16, 31, 7}},
    {"integer suffixes", "", "uint x = 5ul; uint y = 6LU; int z = 7l; return float4(x, y, z, 3000000000u / 1000000000u);", {5, 6, 7, 3}},
    {"an unsuffixed literal past int is unsigned", "", "return float4(4294967295 / 2147483648, 0x80000000 > 0, 0, 0);", {1, 1, 0, 0}},
    {"float suffixes", "", "return float4(1.5f, 2.5h, 0.25l, 1e1F);", {1.5, 2.5, 0.25, 10}},
    {"signed exponents and the H suffix", "", "return float4(1e-1, 2.5E+1, 1.5H, .5e1);", {0.1f, 25, 1.5, 5}},
    // conversions
    {"float1 spreads like a scalar", "", "float1 k = 2; return a * k;", {2, 4, 6, 8}},
    {"float1x1 spreads like a scalar", "", "float1x1 k = 3; float4 v = a + k; return v;", {4, 5, 6, 7}},
    {"a scalar truncated from a vector is its first component", "", "float s = a; int i = a.wz; return float4(s, i, 0, 0);", {1, 4, 0, 0}},
    {"vectors truncate to the smaller in operators", "", "float2 v = a.xy + a.wzy; return float4(v, 0, 0);", {5, 5, 0, 0}},
    {"a matrix becomes a vector of as many components, row by row", "", "float2x2 m = {1, 2, 3, 4}; float4 v = m; return v;", {1, 2, 3, 4}},
    {"a vector becomes a matrix of as many components", "", "float2x2 m = a; return float4(m[1], m[0]);", {3, 4, 1, 2}},
    {"a vector and a matrix of as many components meet in the left one's type", "",
     "float2x2 m = {10, 20, 30, 40}; float4 v = (a + m).wzyx; return float4(v.xy, (m * a)[1]);", {44, 33, 90, 160}},
    {"a vector and a one-row matrix meet in the smaller type", "",
     "float1x3 m = {2, 3, 4}; return float4((a * m)._m02_m01_m00, 0);", {12, 6, 2, 0}},
    {"a vector and a one-column matrix meet in the smaller type", "",
     "float4x1 m = {5, 6, 7, 8}; return float4((a.xy + m).yx, (m - a.x)._m30_m00);", {8, 6, 7, 4}},
    {"a vector compared with a matrix of as many components", "",
     "float2x2 m = {1, 0, 3, 0}; bool4 b = a == m; return b;", {1, 0, 1, 0}},
    {"a vector assigned with a matrix operand", "", "float2x2 m = {1, 1, 2, 2}; float4 v = a; v *= m; return v;", {1, 2, 6, 8}},
    {"a one-row matrix truncates like a vector", "", "float1x4 m = a; float2 v = m; return float4(v, 0, 0);", {1, 2, 0, 0}},
    {"a matrix truncates to its top-left corner", "", "float3x3 m = {1, 2, 3, 4, 5, 6, 7, 8, 9}; float2x2 n = m; return float4(n[0], n[1]);", {1, 2, 4, 5}},
    {"int to float and back truncates toward zero", "", "int i = -2.75; uint u = 3.99; float f = i; return float4(i, u, f / 4, (int)(a.y * 1.75));", {-2, 3, -0.5, 3}},
    {"a uint past int's range converts to float without a sign", "",
     "uint u = a.x * 3e9; float f = u; return float4(f / 1e9, u / 1000000000u, u > 2147483647u, 0);", {3, 3, 1, 0}},
    {"a negative zero is false, in a conversion, a cast, any and all", "",
     "float z = a.x * -0.0; bool b = z; return float4(b, any(float2(z, z)), all(a.xy * float2(0.5, 1)), (bool)z);", {0, 0, 1, 0}},
    {"! of a negative zero is true", "", "float z = a.x * -0.0; return float4(!z, !(a.x * 0.5), !!z, !a.x);", {1, 0, 0, 0}},
    {"each constant buffer has registers of its own", "cbuffer A { float4 X = {1, 2, 3, 4}; } cbuffer B { float4 Y = {5, 6, 7, 8}; float Z = 9; }",
     "return X + Y * 10 + Z * 100;", {951, 962, 973, 984}},
    {"decrement steps a float down by one", "", "float f = a.y; f--; float g = --f; float h = f--; return float4(f, g, h, a.z--);",
     {-1, 0, 0, 3}},
    {"float to int saturates past the range, folded or at run time",
     "static const int lo = -3e9; static const int hi = 3e9;",
     "int rlo = a.x * -3e9; int rhi = a.x * 3e9;"
     " return float4(lo == rlo, hi == rhi, lo == -2147483647 - 1, hi == 2147483647);", {1, 1, 1, 1}},
    {"compound assignment works in the operands' common type", "", "int3 v = int3(1, 2, 3); v *= 2.5; uint u = 7; u /= 2.0; return float4(v, u);", {2, 5, 7, 3}},
    {"compound assignment of a vector to a scalar takes its first component", "", "float s = 1; s += a; return s;", {2, 2, 2, 2}},
    // typedef
    {"typedef names a built-in type", "typedef float4 Colour;", "Colour c = a; return c * 2;", {2, 4, 6, 8}},
    {"typedef list and use in a local", "", "typedef int I, J; I i = 3; J j = 4; return float4(i, j, i * j, 0);", {3, 4, 12, 0}},
    {"typedef of an array type", "typedef float Three[3];", "Three t = {1, 2, 3}; return float4(t[0], t[1], t[2], 0);", {1, 2, 3, 0}},
    {"typedef of a struct", "struct S { float x; }; typedef S T;", "T t; t.x = 5; return t.x;", {5, 5, 5, 5}},
    {"typedef of an anonymous struct", "typedef struct { float2 p; } P;", "P p; p.p = a.yx; return float4(p.p, 0, 0);", {2, 1, 0, 0}},
    // structs
    {"'struct NAME' stands as a type", "struct S { float x; };", "struct S s; s.x = 2; return s.x;", {2, 2, 2, 2}},
    {"struct definition with a variable", "static struct S { float x; } g = {7};", "S s = g; return s.x;", {7, 7, 7, 7}},
    {"anonymous struct variable", "", "struct { float x, y; } s = {1, 2}; return float4(s.x, s.y, 0, 0);", {1, 2, 0, 0}},
    {"struct nested in a struct", "struct O { struct I { float2 v; } i; float w; };",
     "O o = {1, 2, 3}; return float4(o.i.v, o.w, 0);", {1, 2, 3, 0}},
    {"local struct definition", "", "struct L { int n; }; L l; l.n = 4; return l.n;", {4, 4, 4, 4}},
    // arrays
    {"array of arrays", "", "float m[2][3] = {1, 2, 3, 4, 5, 6}; return float4(m[0][2], m[1][0], m[1][2], 0);", {3, 4, 6, 0}},
    {"array of arrays indexed at run time", "static const float m[2][2] = {{1, 2}, {3, 4}};",
     "int i = (int)a.x; return float4(m[i][0], m[i][1], m[0][i], 0);", {3, 4, 2, 0}},
    {"array size from the initializer", "static const float k[] = {5, 6, 7};", "return float4(k[0], k[2], 0, 0);", {5, 7, 0, 0}},
    {"array of vectors sized from the initializer", "", "float2 v[] = {1, 2, 3, 4, 5, 6}; return float4(v[2], v[0]);", {5, 6, 1, 2}},
    {"array of structs from a flat list", "struct S { float a; int b; };",
     "S s[2] = {1.5, 2.5, 3, 4}; return float4(s[0].a, s[0].b, s[1].a, s[1].b);", {1.5, 2, 3, 4}},
    {"array from an array", "", "float x[2] = {1, 2}; float y[2] = x; y[0] = 5; return float4(x[0], y[0], y[1], 0);", {1, 5, 2, 0}},
    // generic vector and matrix types
    {"vector<T, N> in a local", "", "vector<float, 2> v = a.xy; vector<int, 3> w = {1, 2, 3}; return float4(v, w.z, 0);", {1, 2, 3, 0}},
    {"matrix<T, R, C> in a local", "", "matrix<float, 2, 2> m = {1, 2, 3, 4}; return float4(m[1], m._12, 0);", {3, 4, 2, 0}},
    {"casts to vector<T, N> and matrix<T, R, C>", "",
     "float2 v = (vector<float, 2>)a; float2x2 m = (matrix<float, 2, 2>)a; return float4(v + m[1], m[0]);", {4, 6, 1, 2}},
    {"vector and matrix without arguments", "", "vector v = a; matrix m = 0; m[3] = v; return m[3];", {1, 2, 3, 4}},
    // modifiers
    {"static, const, uniform, extern globals", "static const float K = 2; uniform float U = 3; extern float E = 4; const float C = 5;",
     "return float4(K, U, E, C);", {2, 3, 4, 5}},
    {"in and const parameters", "float F(in float x, const float y) { return x - y; }", "return F(a.w, a.x);", {3, 3, 3, 3}},
    {"in out is inout", "void F(in out float x) { x *= 3; }", "float v = a.y; F(v); return v;", {6, 6, 6, 6}},
    {"inline function", "inline float F(float x) { return x + 1; }", "return F(a.x);", {2, 2, 2, 2}},
    {"row_major and column_major locals", "", "row_major float2x2 r = {1, 2, 3, 4}; column_major float2x2 c = r; return float4(c[0], c[1]);", {1, 2, 3, 4}},
    // scopes and storage
    {"a for variable stays visible after the loop", "", "for (int i = 0; i < 3; i++) {} return i;", {3, 3, 3, 3}},
    {"a for variable may be declared again", "", "float s = 0; for (int i = 0; i < 2; i++) s += 1; for (int i = 5; i < 7; i++) s += 10; return float4(s, i, 0, 0);", {22, 7, 0, 0}},
    {"a for variable replaces an outer one", "", "int i = 9; for (int i = 0; i < 2; i++) {} return i;", {2, 2, 2, 2}},
    {"a static local keeps its value between calls", "float Count() { static float n = 10; n += 1; return n; }",
     "Count(); Count(); return Count();", {13, 13, 13, 13}},
    {"a static local keeps its value through a loop", "", "float s = 0; for (int i = 0; i < 3; i++) { static float k = 1; k *= 2; s += k; } return s;", {14, 14, 14, 14}},
    // calls
    {"each call's result survives the calls after it", "float Twice(float x) { float y = x * 2; return y; }",
     "return float4(Twice(a.x), Twice(a.y), Twice(a.z) + Twice(a.w), Twice(Twice(a.x)));", {2, 4, 14, 4}},
    // overloads
    {"overloads on int, uint and float", "float F(int x) { return 1; } float F(uint x) { return 2; } float F(float x) { return 3; }",
     "return float4(F(7), F(7u), F(0.5), F((int)a.x));", {1, 2, 3, 1}},
    {"int and uint prefer each other to float", "float F(uint x) { return 2; } float F(float x) { return 3; }",
     "int i = 1; return float4(F(i), F(1.0), F(i * 2.0), 0);", {2, 3, 3, 0}},
    {"overloads on shapes", "float F(float2 v) { return 2; } float F(float4 v) { return 4; }",
     "return float4(F(a), F(a.xy), F(a.xyz), 0);", {4, 2, 2, 0}},
    {"exact shape beats a spread scalar", "float F(float x) { return 1; } float F(float3 v) { return 3; }",
     "return float4(F(a.x), F(a.xyz), F(2), 0);", {1, 3, 1, 0}},
    {"a user function hides the intrinsic forms it declares", "float2 max(float2 x, float2 y) { return x + y; }",
     "return float4(max(0.25, 0.5), max(float2(1, 2), float2(3, 4)));", {0.75, 0.75, 4, 6}},
    {"an intrinsic serves the forms the user function does not take", "float2 max(float2 x, float3 y) { return x + y.xy; }",
     "return float4(max(float2(1, 5), float2(3, 4)), max(0.25, float3(1, 2, 3)));", {3, 5, 1.25, 2.25}},
    {"default parameter values", "float F(float x, float y = 2, int z = 3) { return x * y + z; }",
     "return float4(F(1), F(1, 4), F(1, 4, 5), 0);", {5, 7, 9, 0}},
    {"a vector spread over members of two types", "struct S { float x; int y; };",
     "S s = {a.xy * 1.25}; return float4(s.x, s.y, 0, 0);", {1.25, 2, 0, 0}},
    {"a folded vector spread over members of three types", "struct S { int i; float f; bool b; }; static const S g = {float3(2.5, 1.5, 0)};",
     "return float4(g.i, g.f, g.b, 0);", {2, 1.5, 0, 0}},
    // out and inout arguments of another type
    {"a float4 for an out float3 takes xyz", "void F(out float3 v) { v = float3(5, 6, 7); }",
     "float4 r = 9; F(r); return r;", {5, 6, 7, 9}},
    {"an int for an inout float converts in and back", "void G(inout float x) { x = x * 2.5; }",
     "int k = 3; G(k); return k;", {7, 7, 7, 7}},
    {"an int4 for an out float2 takes it converted in xy", "void F(out float2 v) { v = float2(1.5, -2.5); }",
     "int4 i = 7; F(i); return i;", {1, -2, 7, 7}},
    {"a function's value is read before a later call changes the static it came from, operands left to right",
     "static float G = 1; float F() { return G; } float Bump() { G = 5; return 0; }",
     "return float4(F() + Bump(), G, 0, 0);", {1, 5, 0, 0}},
    {"a store at a run-time index into an input is what the shader returns", "", "a[(int)a.x] = 9; return a;", {1, 9, 3, 4}},
    {"a condition its then branch changes does not run the else", "",
     "bool b = a.x > 0; float r = 0; if (b) { b = false; r = 1; } else r = 2; return r;", {1, 1, 1, 1}},
    {"a float for an out float4 takes the first component", "void H(out float4 v) { v = float4(5, 6, 7, 8); }",
     "float s = 0; H(s); return s;", {5, 5, 5, 5}},
    {"a float4 for an inout float2 changes only xy", "void I(inout float2 v) { v += 1; }",
     "float4 t = a; I(t); return t;", {2, 3, 3, 4}},
    {"an int swizzle for an out float2", "void F(out float2 v) { v = float2(1.5, -2.5); }",
     "int4 i = 0; F(i.wz); return i;", {0, 0, -2, 1}},
    {"an element indexed at run time for an out float3", "void F(out float3 v) { v = 7; }",
     "float4 arr[2] = {a, a}; F(arr[(int)a.x]); return arr[1];", {7, 7, 7, 4}},
    {"an exact out parameter beats a converting one", "float F(out float x) { x = 1; return 1; } float F(out float4 x) { x = 2; return 2; }",
     "float4 v; float r = F(v); return float4(r, v.xyz);", {2, 2, 2, 2}},
    // struct default values, swizzles of scalars, two run-time indices
    {"a struct parameter's default value", "struct S { float x; int y; }; float4 F(S s = (S)2.5) { return float4(s.x, s.y, 0, 1); }",
     "S t = {1, 7}; return F() + F(t);", {3.5, 9, 0, 2}},
    {"a swizzle of a float literal", "", "return 1.5.xxxx + 2.0f.rrrr;", {3.5, 3.5, 3.5, 3.5}},
    {"a swizzle of an integer literal", "", "return float4(0x10.xx, 3.0.xx);", {16, 16, 3, 3}},
    {"a swizzle of a scalar variable and of an expression", "", "float x = a.y; return float4(x.xx, (a.x + a.z).rr);", {2, 2, 4, 4}},
    {"a matrix element stored through two run-time indices", "",
     "float4x4 m = 0; int i = a.x, j = a.y; m[i][j] = 5; m[j][i] += 1; return float4(m[1].xyz, m[2].y);", {0, 0, 5, 1}},
    {"an array of arrays stored through two run-time indices", "",
     "float k[3][2] = {1, 2, 3, 4, 5, 6}; int i = a.y, j = a.x; k[i][j] = 9; return float4(k[2][1], k[i][j], k[1][1], 0);", {9, 9, 4, 0}},
    {"a member of an element indexed at run time, indexed at run time", "struct S { float a; float3 v; };",
     "S arr[3]; for (int n = 0; n < 3; n++) { arr[n].a = 0; arr[n].v = 0; } int i = a.x, j = a.y; arr[i].v[j] = 5; return float4(arr[1].v, arr[1].a);",
     {0, 0, 5, 0}},
    // switch
    {"switch runs the matching case", "", "int r = 0; switch ((int)a.y) { case 1: r = 10; break; case 2: r = 20; break; default: r = 30; break; } return r;", {20, 20, 20, 20}},
    {"switch runs default when nothing matches", "", "int r = 0; switch ((int)a.x) { case 5: r = 10; break; default: r = 30; break; case 6: r = 40; break; } return r;", {30, 30, 30, 30}},
    {"default beside a case label runs for that label and for no match", "",
     "int r = 0, q = 0; switch ((int)a.z) { case 1: r = 10; break; case 7: default: r = 30; break; }"
     " switch ((int)a.w) { case 1: q = 1; break; case 4: default: q = 2; break; } return float4(r, q, r, q);", {30, 2, 30, 2}},
    {"labels next to each other share statements", "", "int r = 0; switch (3u) { case 2: case 3: r = 5; break; default: r = 1; } return r;", {5, 5, 5, 5}},
    {"switch without a match or default does nothing", "", "int r = 7; switch ((int)a.w) { case 1: r = 1; break; } return r;", {7, 7, 7, 7}},
    {"return from inside a switch", "float F(int i) { switch (i) { case 0: return 1; case 1: return 2; default: return 3; } }",
     "return float4(F(0), F(1), F(7), F(-1));", {1, 2, 3, 3}},
    {"break inside an if leaves the switch", "", "int r = 0; switch ((int)a.y) { case 2: r = 1; if (a.x > 0) break; r = 99; break; default: break; } return r;", {1, 1, 1, 1}},
    {"continue in a switch goes on with the loop", "", "int s = 0; for (int k = 0; k < 4; k++) { switch (k) { case 1: continue; default: s += k; break; } s += 10; } return s;", {35, 35, 35, 35}},
    {"break leaves the loop, continue only the iteration", "",
     "float b = 0, c = 0; for (int i = 0; i < (int)a.w * 3; ++i) { if (i == 5) continue; if (i == 3) break; b += 1; }"
     " for (int j = 0; j < (int)a.w * 3; ++j) { if (j == 3) continue; c += 1; } return float4(b, c, 0, 0);",
     {3, 11, 0, 0}},
    {"a switch in a loop breaks only itself", "", "int s = 0; for (int k = 0; k < 3; k++) { switch (k) { case 1: break; default: s += 1; break; } s += 100; } return s;", {302, 302, 302, 302}},
    // global initializers
    {"a static global from another constant global", "static const float K = sqrt(4.0); static float2 s = K * 2;",
     "return float4(s, K, 0);", {4, 4, 2, 0}},
    {"a uniform's default may call intrinsics", "float4 C = float4(abs(-3.0), 0, 0, 1);", "return C;", {3, 0, 0, 1}},
    {"packoffset right after a variable that ends where it starts", "cbuffer B { float4 K : packoffset(c0) = {1, 2, 3, 4}; float4 L : packoffset(c1) = {5, 6, 7, 8}; }",
     "return K + L;", {6, 8, 10, 12}},
    {"packoffset reaches registers of four digits", "cbuffer B { float4 K : packoffset(c1000) = {1, 2, 3, 4}; }", "return K;", {1, 2, 3, 4}},
    {"a uniform's default of a comma expression is its last value", "float C = (1.5, 2.5);", "return C;", {2.5, 2.5, 2.5, 2.5}},
    {"a uniform's default may read an element of a static const array of vectors",
     "static const float2 k[2] = {1, 2, 3, 4}; float4 C = float4(k[1], k[0]);", "return C;", {3, 4, 1, 2}},
    {"a uniform's default may read any element of a static const array", "static const float k[3] = {1, 2, 3}; float4 C = float4(k[2], k[0], k[1], 0);",
     "return C;", {3, 1, 2, 0}},
    {"arrays and structs whose elements call intrinsics",
     "struct S { float a; float2 b; }; static const S st = {abs(-3.0), max(float2(1, 5), 2)}; static const float k[2] = {floor(2.5), ceil(2.5)};",
     "return float4(st.a, st.b, k[0] + k[1]);", {3, 2, 5, 5}},
    {"a folded intrinsic sizes an array", "static const int N = (int)sqrt(9.0); static const float k[N] = {1, 2, 3};",
     "return float4(k[N - 1], N, 0, 0);", {3, 3, 0, 0}},
    {"a default parameter value may call intrinsics", "float F(float x = sqrt(16.0)) { return x; }", "return F();", {4, 4, 4, 4}},
    {"a static local's initializer may call intrinsics", "", "static float k = sqrt(16.0); k += 1; return k;", {5, 5, 5, 5}},
    {"a zero held before a loop is not known inside it, where the loop changes it", "",
     "int d = 0; int r = 0; for (int i = 0; i < 3; i++) { if (i > 0) r += 6 / d; d = 3; } return r;", {4, 4, 4, 4}},
    {"a static global reading uniforms is computed as the shader starts",
     "float4 U = {0, 3, 4, 1}; static float3 L = normalize(U.xyz); static float M = length(U.yz) + L.y;",
     "return float4(L, M);", {0, 0.6f, 0.8f, 5.6f}},
    {"a static const reading a uniform", "float4 U = 2; static const float H = U.x / 4;", "return H;", {0.5, 0.5, 0.5, 0.5}},
    {"a static global written by the shader starts from its initializer", "float4 U = 2; static float n = U.x * 3;",
     "n += 1; return n;", {7, 7, 7, 7}},
    {"a static global's initializer may call a function", "float4 U = 2; float Twice(float x) { return x * 2; } static float t = Twice(U.x) + 1;",
     "return t;", {5, 5, 5, 5}},
    {"a per-run static read only inside a branch", "float4 U = 3; static float t = U.x + 1;",
     "float r = 0; if (a.x > 0) r = t; return r;", {4, 4, 4, 4}},
    // attributes
    {"attributes before statements", "", "float s = 0; [unroll] for (int i = 0; i < 3; i++) s += i; [loop] while (s < 10) s += 4; [branch] if (s > 0) s += 1; [flatten] if (s > 100) s = 0; [unroll(4)] for (int j = 0; j < 2; j++) s += 1; return s;", {14, 14, 14, 14}},
    // operators, words and forms of the grammar
    {"every compound assignment operator", "",
     "int p = 7; p <<= 3; int q = 56; q >>= 2; q -= 4; q += 2; int r = 12; r &= 10; r |= 5; r ^= 6;"
     " int s = 17; s %= 5; s *= 3; s /= 4; return float4(p, q, r, s);", {56, 12, 11, 1}},
    {"unary plus", "", "return float4(+a.x, -+a.y, +-a.z, + + a.w);", {1, -2, -3, 4}},
    {"prefix and postfix increments and decrements", "",
     "int i = 5; int j = i--; int k = --i; int m = i++; return float4(i, j, k, m);", {4, 5, 3, 3}},
    {"an assignment between '?' and ':'", "", "float b = 0; float c = a.x > 0 ? b = 5 : 7; return float4(b, c, 0, 0);", {5, 5, 0, 0}},
    {"a statement that starts with a generic vector constructor", "",
     "float r = 0; vector<float, 2>(r = 3, 1); return r;", {3, 3, 3, 3}},
    {"dword is uint", "", "dword d = 0xFFFFFFFF; return float4(d > 0, d >> 31, 0, 0);", {1, 1, 0, 0}},
    {"vector<T, 4> and matrix<T, 4, 4>", "",
     "vector<float, 4> v = a.wzyx; matrix<float, 4, 4> m = 0; m[3] = v; return m[3];", {4, 3, 2, 1}},
    {"a semantic and a register on one global", "float4 G : COLOR : register(c0) = {5, 6, 7, 8};", "return G;", {5, 6, 7, 8}},
    {"a tbuffer holds variables as a cbuffer does", "tbuffer TB { float4 T = {1, 2, 3, 4}; }", "return T * 2;", {2, 4, 6, 8}},
    {"the modifiers each place takes",
     "shared float S = 1; volatile float V = 2; precise float P = 4; static float F(float x) { return x; }"
     " typedef column_major float2x2 C; struct M { centroid float c; precise float p; };",
     "precise float p = a.x; volatile float v = a.y; C c = 0; M m; m.c = P; m.p = 1;"
     " return float4(S + V, F(p) + m.p, v, c[0][0] + m.c);", {3, 2, 2, 4}},
    {"a string array annotation", "float G < string Names[2] = {\"a\", \"b\"}; > = 3;", "return G;", {3, 3, 3, 3}},
    {"stray semicolons between declarations", "; float4 G = 2;;", "return G;", {2, 2, 2, 2}},
    {"a local may carry a semantic", "", "float4 c : COLOR = a; return c;", {1, 2, 3, 4}},
    {"a cbuffer bound to a register", "cbuffer B : register(b1) { float4 K = {1, 2, 3, 4}; }", "return K;", {1, 2, 3, 4}},
    {"a parameter list of void", "float F(void) { return 3; }", "return F();", {3, 3, 3, 3}},
    {"typedef of an array of arrays keeps the order of its sizes", "typedef float M[2][3];",
     "M m = {1, 2, 3, 4, 5, 6}; return float4(m[1][2], m[0][2], m[1][0], 0);", {6, 3, 4, 0}},
    {"'technique' starts a technique as 'technique10' does", "",
     "return a; } technique Plain { pass P { SetVertexShader(CompileShader(vs_4_0, FxVS()));"
     " SetPixelShader(CompileShader(ps_4_0, PS())); } } float4 Unused() : SV_Target { return 0;", {1, 2, 3, 4}},
};

// Adds no state of its own: a row compiles its own effect, so nothing a shader does, such as
// changing a static global, can reach another row.
class LanguageValue : public ::testing::TestWithParam<ValueCase> {};

// Takes a row through compile, run and compare. The order of the checks matters: the number of
// colours is asserted before the first one is indexed.
TEST_P(LanguageValue, ReturnsTheExpectedColour) {
  const ValueCase& c = GetParam();
  // Compiling is itself part of the check, since some rows hold code that an over-eager compiler
  // could reject. In the row with "int d = 0" before a loop, 6 / d is reached only once i > 0, by
  // which time the loop has set d to 3, so r becomes 2 + 2 = 4. A compiler that still took d for
  // zero inside the loop would report a division by zero, as kErrors expects for variables that
  // really hold zero.
  fx::CompiledEffect e = MustCompile(PixelEffect(c.prelude, c.body));
  // One input vector gives one colour. Its components are distinct and non-zero, so a swizzle or
  // conversion that picks the wrong component changes the result, and tests such as a.x > 0 are
  // true without the compiler knowing it. Changing these numbers would invalidate the expected
  // values of the rows that read a.
  PixelRun run = RunPixel(e, {{1, 2, 3, 4}});
  // A fatal assertion, because the loop below indexes colours[0], which must exist.
  ASSERT_EQ(run.colours.size(), 1u) << c.what;
  // The tolerance is absolute. It forgives rounding in results such as 0.1 or 0.6, but for large
  // values it amounts to equality: near 984 neighbouring floats are about 6e-5 apart, so an error
  // of one step already exceeds 1e-5.
  for (size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(run.colours[0][i], c.expected[i], 1e-5) << c.what << ", component " << i;
}

// Turns the rows into separate tests, so that one failing row doesn't stop the others. They are
// numbered by position, so a row inserted in the middle renumbers the ones after it; append the
// case's text to messages, as the test does, rather than rely on the number.
INSTANTIATE_TEST_SUITE_P(Language, LanguageValue, ::testing::ValuesIn(kValues));

// An intrinsic folded while compiling gives the bits the shader computes at run time: a
// uniform's default, a static const and the same expression on the shader's inputs
// (TEXCOORD0 = 1, 2, 3, 4) agree bit for bit, and are near the value computed here.
struct FoldCase {
  // Names the case in each message; the messages then add which of the two folded forms went
  // wrong.
  const char* what;
  // Pasted twice into the prelude, as a uniform's default and as a static const, so it may not
  // read a or another uniform. It needn't be a float4 by itself: sqrt(2.0) is a scalar that
  // spreads over the four components when it initialises one.
  const char* folded;   // a float4 expression of literals
  // Must take at least one operand from a, or the compiler could fold this form as well and the
  // test would compare folding with itself. The operands have to equal the folded form's exactly:
  // with a.y = 2, a.y + 0.5 stands for 2.5 without any rounding. The brackets in (a.x * 1e-30) *
  // 1e-10 make the first product involve a, so that the tiny result arises while the shader runs.
  const char* runtime;  // the same on the input a
  // The value worked out independently of the compiler, by hand or with the C++ library. It is
  // compared with a tolerance, not bit for bit, because the library's sine or logarithm may round
  // differently from the shader's.
  Vec4 expected;
};

// Has to stand before kFolds, which divides by it: objects in one source file are initialised in
// the order of their definitions, so a later definition could leave the table dividing by zero. It
// is the length of (1, 2, 3), since 1 + 4 + 9 = 14.
const float kRoot14 = std::sqrt(14.0f);
// Several rows pin a choice between plausible results. round(2.5) is 2, as ties go to the even
// number; fmod(-7.5, 2.0) is -1.5, keeping the sign of the dividend; (uint)-1.5 is 0, not a
// wrapped number. 1e-30 * 1e-10 is 1e-40, below the smallest normal float of about 1.2e-38, and
// must become 0. In the mul row the matrix is read row by row: (1 * 1 + 2 * 2, 3 * 1 + 4 * 2) =
// (5, 11), followed by the dot product 3 and the length, the root of 30.
const FoldCase kFolds[] = {
    {"sqrt", "sqrt(2.0)", "sqrt(a.y)", {1.41421356f, 1.41421356f, 1.41421356f, 1.41421356f}},
    {"normalize in a constructor", "float4(normalize(float3(1, 2, 3)), 0)", "float4(normalize(a.xyz), 0)",
     {1 / kRoot14, 2 / kRoot14, 3 / kRoot14, 0}},
    {"sin, cos, tan", "float4(sin(1.0), cos(2.0), tan(3.0), 0)", "float4(sin(a.x), cos(a.y), tan(a.z), 0)",
     {std::sin(1.0f), std::cos(2.0f), std::tan(3.0f), 0}},
    {"exp, log and pow through base 2", "float4(exp(1.0), log(2.0), pow(2.0, 0.5), log10(4.0))",
     "float4(exp(a.x), log(a.y), pow(a.y, 0.5), log10(a.w))", {2.71828183f, 0.69314718f, 1.41421356f, 0.60205999f}},
    {"lerp, smoothstep, fmod, atan2", "float4(lerp(1.0, 3.0, 0.25), smoothstep(1.0, 3.0, 2.0), fmod(-7.5, 2.0), atan2(1.0, 2.0))",
     "float4(lerp(a.x, a.z, 0.25), smoothstep(a.x, a.z, a.y), fmod(-7.5 * a.x, a.y), atan2(a.x, a.y))",
     {1.5f, 0.5f, -1.5f, std::atan2(1.0f, 2.0f)}},
    {"mul, dot, cross, length", "float4(mul(float2x2(1, 2, 3, 4), float2(1, 2)), dot(float3(1, 2, 3), cross(float3(1, 0, 0), float3(0, 1, 0))), length(float4(1, 2, 3, 4)))",
     "float4(mul(float2x2(a), a.xy), dot(a.xyz, cross(float3(a.x, 0, 0), float3(0, a.x, 0))), length(a))",
     {5, 11, 3, std::sqrt(30.0f)}},
    {"determinant, round, clamp, sign", "float4(determinant(float2x2(1, 2, 3, 4)), round(2.5), clamp(7.0, 1.0, 3.0), sign(-2.0))",
     "float4(determinant(float2x2(a)), round(a.y + 0.5), clamp(a.w + a.z, a.x, a.z), sign(-a.y))", {-2, 2, 3, -1}},
    {"a denormal product flushes to zero", "1e-30 * 1e-10", "(a.x * 1e-30) * 1e-10", {0, 0, 0, 0}},
    {"float comparisons and remainder", "float4(1.5 > 2.5, 2.5 >= 2.5, 2.5 != 2.5, -7.5 % 2.0)",
     "float4(a.x * 1.5 > a.y + 0.5, a.y + 0.5 >= 2.5, a.y + 0.5 != 2.5, -7.5 * a.x % a.y)", {0, 1, 0, -1.5}},
    {"float '<=' and '<'", "float4(2.5 <= 2.5, 3.5 <= 2.5, 1.5 < 2.5, 2.5 < 2.5)",
     "float4(a.y + 0.5 <= 2.5, a.z + 0.5 <= 2.5, a.x + 0.5 < 2.5, a.y + 0.5 < 2.5)", {1, 0, 1, 0}},
    {"float to uint and to int", "float4((uint)3e9 / 1e9, (int)-2.5, (uint)-1.5, (int)2.5)",
     "float4((uint)(a.z * 1e9) / 1e9, (int)(-2.5 * a.x), (uint)(-1.5 * a.x), (int)(a.y + 0.5))", {3, -2, 0, 2}},
    {"float to bool is 'not zero'", "float4((bool)0.5, (bool)-0.0, (bool)-2.0, (bool)0.0)",
     "float4((bool)(0.5 * a.x), (bool)(-0.0 * a.x), (bool)(-a.y), (bool)(0.0 * a.x))", {1, 0, 1, 0}},
    {"a vector condition picks each component", "bool4(1, 0, 1, 0) ? float4(1, 2, 3, 4) : float4(5, 6, 7, 8)",
     "bool4(a.x > 0, a.x < 0, a.y > 0, a.y < 0) ? a : a + 4", {1, 6, 3, 8}},
};

// Carries no state; the two effects that a case compares are built inside the test body.
class FoldedIntrinsic : public ::testing::TestWithParam<FoldCase> {};

// Returns the representation of a float, so that EXPECT_EQ compares bits and not values. The two
// differ for zeros: 0.0f and -0.0f are equal as floats, but their bits are 0 and 0x80000000. A
// NaN, which never equals itself as a float, can be compared this way too. Copying the bytes
// avoids reading a float through an integer pointer, which the language doesn't allow.
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Gets one expression's value by three routes: from the default recorded for the uniform C, from a
// shader that returns the static const K, and from a shader that computes it on the input. The
// run-time result is the reference for the other two, so the loop shows which route differs.
TEST_P(FoldedIntrinsic, GivesTheRunTimeBits) {
  const FoldCase& c = GetParam();
  // For the sqrt row this gives "float4 C = sqrt(2.0); static const float4 K = sqrt(2.0);". Both
  // declarations go into both effects, so the two programs differ in nothing but the expression
  // they return.
  std::string prelude = std::string("float4 C = ") + c.folded + "; static const float4 K = " + c.folded + ";";
  fx::CompiledEffect runtime = MustCompile(PixelEffect(prelude, std::string("return ") + c.runtime + ";"));
  // Returns K and not C: C would be read from the constant buffer, and its default is checked
  // directly from the compiled effect below.
  fx::CompiledEffect constant = MustCompile(PixelEffect(prelude, "return K;"));
  // The input must be the (1, 2, 3, 4) that the run-time expressions are written for; a.w standing
  // in for 4.0, for example, depends on it.
  PixelRun atRunTime = RunPixel(runtime, {{1, 2, 3, 4}});
  PixelRun folded = RunPixel(constant, {{1, 2, 3, 4}});
  ASSERT_EQ(atRunTime.colours.size(), 1u) << c.what;
  ASSERT_EQ(folded.colours.size(), 1u) << c.what;
  // C is the single variable expected here. K is static, so it belongs to the shader and must not
  // be listed among the values that an application can set.
  ASSERT_EQ(constant.variables.size(), 1u) << c.what;
  // Holds the default as raw 32-bit words, one per component, which is why it can be compared with
  // Bits() without converting. The reference points into `constant`, which lives until the end of
  // the test.
  const std::vector<uint32_t>& defaults = constant.variables[0].defaults;
  ASSERT_EQ(defaults.size(), 4u) << c.what;
  for (size_t i = 0; i < 4; ++i) {
    // Taken from the run-time shader, since folding has to reproduce what the shader does and not
    // the other way round.
    uint32_t want = Bits(atRunTime.colours[0][i]);
    EXPECT_EQ(defaults[i], want) << c.what << ": the uniform's default, component " << i;
    EXPECT_EQ(Bits(folded.colours[0][i]), want) << c.what << ": the static const, component " << i;
    // Agreement of the three routes wouldn't show a mistake they share, such as a wrong formula
    // used both for folding and at run time. Comparing one of them with the independent value
    // catches that; the other two are tied to it by their bits.
    EXPECT_NEAR(atRunTime.colours[0][i], c.expected[i], 2e-6) << c.what << ", component " << i;
  }
}

// Gives each expression its own test, so a folding difference in one intrinsic leaves the results
// of the others visible.
INSTANTIATE_TEST_SUITE_P(Language, FoldedIntrinsic, ::testing::ValuesIn(kFolds));

// Which overload a call takes, by HLSL's ranking of each argument's conversion: exact, then a
// change of base alone (int and uint between themselves, bool promoted to int, before any
// change to or from float), then a spread scalar, then a truncation. Each overload returns
// its own number.
struct OverloadCase {
  // Printed together with the call itself when the wrong overload is taken.
  const char* what;
  // An expression, not a statement: the test puts "return" before it and a semicolon after it. It
  // can use the functions of kOverloads and the input a.
  const char* call;
  // The number returned by the overload that should win. The rows that call max have no overloads
  // of their own to tell apart; there it is the value of the expression, which depends on the type
  // the intrinsic works in.
  float picked;
};

// Compiled whole for each row, so a call meets all the overloads of its name at once. The numbers
// are distinct within one name but start again at 1 for the next. F deliberately has no exact
// match for a float3 or an int2, G has none for a bool or a uint, and M has none for a float4, so
// those calls must be decided by ranking conversions.
const char* kOverloads =
    "float F(int x) { return 1; } float F(uint x) { return 2; } float F(float x) { return 3; }\n"
    "float F(float2 x) { return 4; } float F(int3 x) { return 5; }\n"
    "float G(int x) { return 1; } float G(float x) { return 2; }\n"
    "float H(float x, int y) { return 1; } float H(int x, float y) { return 2; }\n"
    "float K(float x, int y) { return 1; } float K(float x, float y) { return 2; }\n"
    "float M(float2x2 x) { return 1; } float M(float3 x) { return 2; }\n"
    "float B(bool x) { return 1; } float B(int x) { return 2; }\n";

// F(a.xyz) shows the ranking at work: int3 needs a change of base, while float2, float and the
// other scalars would lose components, so the int3 form wins and returns 5. In K(a.x, 2) both
// forms take the first argument exactly and the int second parameter decides, giving 1. In the
// last row -1 converts to uint as 4294967295, the larger of the two, so the comparison is true and
// returns 1; working in int would have chosen 1 instead of -1.
const OverloadCase kOverloadCases[] = {
    {"an int takes the int overload", "F((int)a.y)", 1},
    {"a uint takes the uint overload", "F((uint)a.y)", 2},
    {"a float takes the float overload", "F(a.y)", 3},
    {"a half is a float", "F((half)a.y)", 3},
    {"a literal int", "F(7)", 1},
    {"a literal uint", "F(7u)", 2},
    {"a literal float", "F(0.5)", 3},
    {"a float2 takes the float2 overload", "F(a.xy)", 4},
    {"an int3 takes the int3 overload", "F((int3)a.xyz)", 5},
    {"a float3 changes its base rather than lose a component", "F(a.xyz)", 5},
    {"an int2 changes its base rather than lose a component", "F((int2)a.xy)", 4},
    {"a bool is promoted to int before any change to float", "G(a.x > 0)", 1},
    {"a uint becomes an int before a float", "G(3u)", 1},
    {"an int2 truncated to int before a float", "G((int2)a.xy)", 1},
    {"each argument's best decides", "H(a.x, 2)", 1},
    {"each argument's best decides, the other way", "H(2, a.x)", 2},
    {"an argument both take alike leaves the choice to the others", "K(a.x, 2)", 1},
    {"a float4 becomes a float2x2 of as many components rather than lose one", "M(a)", 1},
    {"a bool takes the bool overload", "B(a.x > 0)", 1},
    {"a shift of bools is an int", "B((a.x > 0) << (a.x > 0))", 2},
    {"'~' of a bool is an int", "B(~(a.x > 0))", 2},
    {"an intrinsic on int and float works in float", "max(2, a.y + 0.5)", 2.5},
    {"an intrinsic on bool and float works in float", "max(a.x > 0, 0.5)", 1},
    {"an intrinsic on int and uint works in uint", "max(1u, -1) == 4294967295u", 1},
};

// Stateless as well; the set of functions is shared as text and compiled afresh for a row.
class Overload : public ::testing::TestWithParam<OverloadCase> {};

TEST_P(Overload, CallTakesTheBestRankedOverload) {
  const OverloadCase& c = GetParam();
  // The prelude is the same for the whole table, so adding an overload to kOverloads can change
  // the winner in rows that already exist, or make their calls ambiguous.
  fx::CompiledEffect e = MustCompile(PixelEffect(kOverloads, std::string("return ") + c.call + ";"));
  PixelRun run = RunPixel(e, {{1, 2, 3, 4}});
  ASSERT_EQ(run.colours.size(), 1u) << c.what;
  // Exact comparison is right here: the results are small whole numbers or 2.5, which a float
  // holds exactly. One component is enough, because the expressions are scalars that spread over
  // the colour.
  EXPECT_EQ(run.colours[0][0], c.picked) << c.what << ": " << c.call;
}

INSTANTIATE_TEST_SUITE_P(Language, Overload, ::testing::ValuesIn(kOverloadCases));

// A static global that reads a uniform follows what the application wrote into the buffer.
TEST(LanguageStatic, AnInitializerReadingAUniformFollowsTheBuffer) {
  // M reads both the uniform and L, another static global, so the initialisers have to run in
  // order of declaration, with L ready before M. Both must be evaluated for a run of the shader
  // and not fixed from the default of U.
  fx::CompiledEffect e = MustCompile(PixelEffect(
      "float4 U = {0, 3, 4, 1}; static float3 L = normalize(U.xyz); static float M = length(U.yz) + L.z;",
      "return float4(L, M);"));
  // L and M are static and must not appear as variables; with U alone in the list, variables[0]
  // below is certain to be U.
  ASSERT_EQ(e.variables.size(), 1u);
  // Starts from the effect's own defaults, then overwrites one variable, much as an application
  // would between draws.
  std::vector<uint32_t> constants = DefaultConstants(e);
  // Chosen to make the results exact and unlike the defaults. normalize(0, 0, 2) is (0, 0, 1), and
  // length(0, 2) + L.z is 2 + 1 = 3. Had the default (0, 3, 4, 1) been used, L would be (0, 0.6,
  // 0.8) and M would be 5.8.
  const float u[4] = {0, 0, 2, 0};
  // The offset counts bytes while the vector holds 32-bit words, hence the division by 4. The
  // bytes of the floats are copied unchanged, as the buffer stores words without a type.
  std::memcpy(constants.data() + e.variables[0].offset / 4, u, sizeof u);
  // The input is all zeros because this shader doesn't read it; whatever comes out stems from the
  // constants.
  PixelRun run = RunPixel(e, {{0, 0, 0, 0}}, constants);
  ASSERT_EQ(run.colours.size(), 1u);
  EXPECT_EQ(run.colours[0], (Vec4{0, 0, 1, 3}));
}

// Text before the pixel shader, and where its error is. The pixel shader's wrapper starts
// after it, so a case's line 1 is the first line of its text.
struct ErrorCase {
  // Identifies the row in the three checks of a failure, whose message, line and column are
  // compared separately.
  const char* what;
  // Kept on a single line in this table, so that errors in the body fall on a fixed line. A line
  // break added here would move the line numbers of that row's body.
  const char* prelude;
  // Backslashes and quotes are escaped for C++ first: the text '\\777' in a row reaches the HLSL
  // compiler with a single backslash, as an octal escape.
  const char* body;  // the pixel shader's body
  int line, column;
  // Compared as a whole, so a change of wording in the compiler has to be made here as well.
  const char* message;
};

// The position is that of the token a user would have to change. For two modifiers that clash or
// repeat, it is the second: in "static uniform float G" that is column 8. A binary operation is
// reported at its operator, a member access at the name after the dot and an index at its bracket,
// so "float4 v = a.xy;" fails at column 14 and not at the a in column 12. The two words in a
// "cannot be combined" message needn't follow their order in the source: "centroid
// nointerpolation" names nointerpolation first.
const ErrorCase kErrors[] = {
    {"uniform on a local", "", "uniform float x = 1; return x;", 6, 1, "'uniform' cannot be used on a local variable"},
    {"out on a global", "out float G;", "return 0;", 1, 1, "'out' cannot be used on a global variable"},
    {"static on a parameter", "float F(static float x) { return x; }", "return F(1);", 1, 9, "'static' cannot be used on a parameter"},
    {"static and uniform together", "static uniform float G = 1;", "return G;", 1, 8, "'static' and 'uniform' cannot be combined"},
    {"row_major and column_major together", "row_major column_major float2x2 M;", "return 0;", 1, 11, "'row_major' and 'column_major' cannot be combined"},
    {"a repeated modifier", "static static float G = 1;", "return G;", 1, 8, "'static' is repeated"},
    {"uniform out parameter", "float F(uniform out float x) { x = 1; return 1; }", "return 0;", 1, 17, "'uniform' and 'out' cannot be combined"},
    {"nointerpolation on a local", "", "nointerpolation float4 b = 0; return b;", 6, 1, "'nointerpolation' cannot be used on a local variable"},
    {"nointerpolation with noperspective", "", "return 0; } float4 Q(noperspective nointerpolation float4 b : TEXCOORD1) : SV_Target { return b;", 6, 36, "'nointerpolation' and 'noperspective' cannot be combined"},
    {"'struct' before a name that is no struct", "", "struct float4 x; return 0;", 6, 8, "'float4' is not a struct"},
    {"a struct with a member twice", "struct S { float x; float x; };", "return 0;", 1, 27, "duplicate member 'x'"},
    {"an intrinsic named without a call", "", "return max;", 6, 8, "'max' is a function; call it with (...)"},
    {"too many arguments for a function", "float F(float x) { return x; }", "return F(1, 2);", 6, 8, "function 'F' takes 1 argument, found 2"},
    {"an out parameter with a default value", "void F(out float x = 1) { x = 2; }", "return 0;", 1, 22,
     "out parameter 'x' cannot have a default value"},
    {"a function defined twice", "float F() { return 1; } float F() { return 2; }", "return F();", 1, 31, "redefinition of function 'F'"},
    {"a definition returning another type than its prototype", "float F(float x); int F(float x) { return 1; }", "return F(1);", 1, 23,
     "'F' was declared with return type float"},
    {"a global named like a function", "float F() { return 1; } float F;", "return 0;", 1, 31, "'F' is already a function"},
    {"a function named like a global", "float G; float G() { return 1; }", "return 0;", 1, 16, "'G' is already a variable"},
    {"a struct without members", "struct S { };", "return 0;", 1, 1, "struct 'S' has no members"},
    {"a struct in a vector constructor", "struct S { float x; };", "S s = (S)0; return float4(s, 1, 2, 3);", 6, 27,
     "cannot use S in a float4 constructor"},
    {"a member of an array", "", "float k[2] = {1, 2}; return k.x;", 6, 31, "float[2] has no member 'x'"},
    {"a function declared but never defined", "float G(float x);", "return G(1);", 6, 8,
     "function 'G' is declared but never defined"},
    {"a function inside a cbuffer", "cbuffer B { float F() { return 1; } }", "return 0;", 1, 19,
     "functions cannot be declared inside a cbuffer"},
    {"a struct defined twice", "struct S { float x; }; struct S { float y; };", "return 0;", 1, 31, "'S' is already a type"},
    {"typedef of a taken name", "typedef float float4;", "return 0;", 1, 15, "'float4' is already a type"},
    {"an inner size left out", "", "float m[2][] = {1, 2}; return 0;", 6, 12, "only the first size of an array may be left out"},
    {"a size left out without initializer", "", "float m[]; return 0;", 6, 8, "array 'm' needs a size or an initializer"},
    {"an implicit size that does not divide", "", "float2 v[] = {1, 2, 3}; return 0;", 6, 14, "the initializer of 'v' has 3 components, which is not a whole number of float2 elements"},
    {"an ambiguous call", "float F(int2 x) { return 1; } float F(uint2 x) { return 2; }", "return F(a.xy);", 6, 8,
     "ambiguous call to 'F': more than one overload fits"},
    {"two overloads each better for one argument", "float H(float x, int y) { return 1; } float H(int x, float y) { return 2; }",
     "return H(1, 1);", 6, 8, "ambiguous call to 'H': more than one overload fits"},
    {"a bool for uint or float overloads", "float G(uint x) { return 1; } float G(float x) { return 2; }",
     "return G(true);", 6, 8, "ambiguous call to 'G': more than one overload fits"},
    {"no overload fits", "float F(float2 x) { return 1; } float F(float3 x) { return 2; }", "return F(a.x, a.y);", 6, 8,
     "no overload of 'F' takes these arguments"},
    {"a default value before a parameter without one", "float F(float x = 1, float y) { return x; }", "return 0;", 1, 28,
     "parameter 'y' needs a default value: the ones before it have one"},
    {"a default value that is not constant", "float G; float F(float x = G) { return x; }", "return 0;", 1, 28,
     "the default value of 'x' in 'F' must be a constant expression"},
    {"a static local with a value known only at run time", "", "static float k = a.x; return k;", 6, 18,
     "'k': initial value must be a literal expression; it reads 'a', which is known only when the shader runs"},
    {"a narrower argument for an inout parameter", "void I(inout float4 v) { v = 1; }", "float2 t = 0; I(t); return 0;", 6, 17,
     "cannot pass float2 to inout parameter 'v' of type float4"},
    {"a float for an out struct", "struct S { float x; }; void J(out S s) { s.x = 1; }", "float f; J(f); return f;", 6, 12,
     "cannot pass float to out parameter 's' of type S"},
    {"a vector and a matrix of different sizes", "", "float2x2 m = 0; return a.xyz + m;", 6, 30,
     "type mismatch: operator '+' cannot combine float3 and float2x2"},
    {"a vector times a square matrix", "float4x4 M;", "return M * a;", 6, 10,
     "type mismatch: operator '*' cannot combine float4x4 and float4; use mul() for matrix products"},
    {"a uniform's default reading another uniform", "float4 U; float4 C = U * 2;", "return C;", 1, 22,
     "'C': initial value must be a literal expression; it reads 'U', which the application sets"},
    {"a uniform's default reading a static that is not const", "static float S = 1; float C = S;", "return C;", 1, 31,
     "'C': initial value must be a literal expression; it reads 'S', which is not constant"},
    {"a uniform's default calling a function", "float F() { return 1; } float C = F();", "return C;", 1, 35,
     "'C': initial value must be a literal expression"},
    {"a static local reading a uniform", "float U;", "static float k = U * 2; return k;", 6, 18,
     "'k': initial value must be a literal expression; it reads 'U', which the application sets"},
    {"a DX9 sampler function", "", "return tex2D(S, a.xy);", 6, 8,
     "'tex2D' is a DX9-style intrinsic, disabled when not in dx9 compatibility mode; use a Texture2D's Sample methods"},
    {"a DX9 projective sampler function", "", "return tex2Dproj(S, a);", 6, 8,
     "'tex2Dproj' is a DX9-style intrinsic, disabled when not in dx9 compatibility mode; use a Texture2D's Sample methods"},
    {"a DX9 cube sampler function with a level", "", "return texCUBElod(S, a);", 6, 8,
     "'texCUBElod' is a DX9-style intrinsic, disabled when not in dx9 compatibility mode; use a TextureCube's Sample methods"},
    {"an array sized by a static const that reads a uniform", "float4 U; static const int N = U.x; float k[N];", "return 0;", 1, 45,
     "the size of array 'k' must be a constant integer expression"},
    {"an integer division by zero in a global", "static const int N = 4 / (int)floor(0.5);", "return N;", 1, 24,
     "integer division by zero"},
    {"integer division by a zero held in a variable", "", "int x = 1; int y = 0; return x / y;", 6, 32,
     "integer division by zero"},
    {"integer remainder by a zero reached through copies", "", "uint y = 0; uint z = y; uint x = 5; x %= z; return x;", 6, 39,
     "integer division by zero"},
    {"integer division by a zero computed from a variable", "", "int x = 1; int y = x - 1; return 5 / y;", 6, 36,
     "integer division by zero"},
    {"an octal literal with a decimal digit", "", "return 09;", 6, 8, "invalid digit in octal literal '09'"},
    {"an octal literal with an 8", "", "return 018;", 6, 8, "invalid digit in octal literal '018'"},
    {"a number with two dots", "", "return 1.2.3;", 6, 8, "malformed numeric literal '1.2.3'"},
    {"an octal escape past a byte", "", "return '\\777';", 6, 8, "escape sequence out of range in a character constant"},
    {"a string where an expression goes", "", "return \"x\";", 6, 8, "expected an expression, found a string"},
    {"two float suffixes", "", "return 1.0lf;", 6, 8, "malformed numeric literal '1.0lf'"},
    {"a hexadecimal prefix without digits", "", "return 0x;", 6, 8, "malformed numeric literal '0x'"},
    {"a float literal with a u suffix", "", "return 1.5u;", 6, 8, "malformed numeric literal '1.5u'"},
    {"a float literal past float's range", "", "return 1e39;", 6, 8, "floating-point literal '1e39' is out of range"},
    {"a scalar for a struct without a cast", "struct S { float x; };", "S s = 0; return s.x;", 6, 7, "cannot assign int to S without a cast"},
    {"an array of no elements", "float k[0];", "return 0;", 1, 9, "the size of array 'k' must be positive, found 0"},
    {"a duplicate negative case", "", "switch ((int)a.x) { case -1: break; case 0 - 1: break; } return 0;", 6, 42,
     "the switch already has case -1"},
    {"a constant index one past the end", "", "float4 v = a; return v[4];", 6, 24, "index 4 is out of range for float4"},
    {"a swizzle of five components", "", "a.xyzwx = 1; return a;", 6, 3, "invalid swizzle 'xyzwx' (at most 4 components)"},
    {"a write mask naming a component twice", "", "a.xxy = 1; return a;", 6, 3, "cannot assign to this expression: it is not a variable"},
    {"a matrix write mask naming an element twice", "", "float4x4 m = 0; m._11_11 = 1; return m[0];", 6, 19,
     "cannot assign to this expression: it is not a variable"},
    {"a matrix swizzle of five elements", "", "float4x4 m = 0; return m._11_12_13_14_21;", 6, 26,
     "invalid matrix swizzle '_11_12_13_14_21' on float4x4"},
    {"packoffset past the last constant register", "cbuffer B { float a : packoffset(c4096); }", "return a;", 1, 34,
     "expected a constant register c0 to c4095 in packoffset, found 'c4096'"},
    {"an integer literal past 32 bits", "", "return 4294967296;", 6, 8, "integer literal '4294967296' is out of range"},
    {"a matrix to a vector of another size", "", "float2x2 m = 0; float3 v = m; return 0;", 6, 28,
     "cannot assign float2x2 to float3 without a cast"},
    {"a matrix widened by its columns", "", "float2x2 m = 0; float2x3 n = m; return 0;", 6, 30,
     "cannot assign float2x2 to float2x3 without a cast"},
    {"a one-row matrix widened", "", "float1x2 m = 0; float4 v = m; return v;", 6, 28, "cannot assign float1x2 to float4 without a cast"},
    {"a vector widened", "", "float4 v = a.xy; return v;", 6, 14, "cannot assign float2 to float4 without a cast"},
    {"assigning to a const local", "", "const float k = 1; k = 2; return k;", 6, 20, "cannot assign to 'k': it is const"},
    {"assigning to a static const global", "static const float K = 1;", "K = 2; return K;", 6, 1, "cannot assign to 'K': it is const"},
    {"assigning to an element of a const array", "static const float k[2] = {1, 2};", "k[0] = 3; return k[0];", 6, 2,
     "cannot assign to this expression: it is not a variable"},
    {"'++' on a bool", "", "bool b = a.x > 0; ++b; return b;", 6, 19, "operator '++' needs a number, found bool"},
    {"'++' after a bool", "", "bool b = a.x > 0; b++; return b;", 6, 20, "operator '++' needs a number, found bool"},
    {"a struct for the condition of '?:'", "struct S { float x; };", "S s = (S)0; return s ? a : a;", 6, 20,
     "the condition of '?:' must be a number"},
    {"assigning to a const parameter", "float F(const float x) { x = 1; return x; }", "return 0;", 1, 26, "cannot assign to 'x': it is const"},
    {"compound assignment widening", "", "float2 v = 0; v += a; float4 w = 0; w += v; return w;", 6, 42, "cannot assign float2 to float4 without a cast"},
    {"a case running on into the next", "", "int r = 0; switch ((int)a.x) { case 0: r = 1; case 1: r = 2; break; } return r;", 6, 32,
     "a case with statements must end in break or return"},
    {"a duplicate case of a uint selector, in the selector's type", "",
     "switch ((uint)a.x) { case 4294967295: break; case -1: break; } return 0;", 6, 51, "the switch already has case 4294967295"},
    {"a duplicate case", "", "switch ((int)a.x) { case 1: break; case 0 + 1: break; } return 0;", 6, 41, "the switch already has case 1"},
    {"two defaults", "", "switch ((int)a.x) { default: break; default: break; } return 0;", 6, 37, "the switch already has a default"},
    {"a case value that is not constant", "", "switch ((int)a.x) { case a.y: break; } return 0;", 6, 26, "a case value must be a constant integer expression"},
    {"a case outside a switch", "", "case 1: return 0;", 6, 1, "'case' outside a switch"},
    {"a vector selector", "", "switch (a.xy) { default: break; } return 0;", 6, 9, "the selector of 'switch' must be a scalar, found float2"},
    {"const in a typedef", "typedef const float K;", "return 0;", 1, 9, "'const' cannot be used on a typedef"},
    {"an attribute before a variable", "[numthreads(1, 1, 1)] float G;", "return 0;", 1, 2, "attribute 'numthreads' can only stand before a function"},
    {"double in a local", "", "double d = 1; return d;", 6, 1, "double is not supported; use float"},
    {"a string array without a comma", "string Names[2] = {\"a\" \"b\"};", "return 0;", 1, 24,
     "expected '}' to close '{' at line 1, column 19, found a string"},
    {"an anonymous struct named in a message", "", "struct { float x; } s = 0; return 0;", 6, 25,
     "cannot assign int to <anonymous struct> without a cast"},
    {"do-while without its ';'", "", "int i = 0; do { i++; } while (i < 3) return 0;", 6, 38,
     "expected ';' after 'do ... while (...)', found 'return'"},
    {"inline on a local", "", "inline float x = 1; return x;", 6, 1, "'inline' cannot be used on a local variable"},
    {"a cast to an array of a named size", "", "float k[2] = (float[N])a.xy; return 0;", 6, 21, "expected an array size, found 'N'"},
    {"a type name where a value goes", "", "return float4 + 1;", 6, 15,
     "expected '(' after the type name 'float4' in an expression, found '+'"},
    {"a stream of arrays", "typedef float4 F2[2]; void G(inout TriangleStream<F2> s) { }", "return 0;", 1, 50,
     "the vertices of a TriangleStream must be a struct or a number type"},
    {"a primitive word outside a parameter", "point G;", "return 0;", 1, 1,
     "'point' stands only before a geometry shader's input parameter, as in 'triangle VSOut v[3]'"},
    {"a vector of no components", "float0 G;", "return 0;", 1, 1, "unknown type 'float0'"},
    {"a matrix of five rows", "float5x1 G;", "return 0;", 1, 1, "unknown type 'float5x1'"},
    {"a vector of vectors", "vector<float2, 2> G;", "return 0;", 1, 7, "expected a scalar type inside '<'"},
    {"a generic vector of no components", "vector<float, 0> G;", "return 0;", 1, 15, "expected a dimension from 1 to 4, found '0'"},
    {"a string array with too few strings", "string Names[2] = {\"a\"};", "return 0;", 1, 19, "the array needs 2 strings, found 1"},
    {"a string array of no elements", "string Names[0] = \"a\";", "return 0;", 1, 14, "expected an array size from 1 to 4096, found '0'"},
    {"static and extern together", "static extern float G;", "return 0;", 1, 8, "'static' and 'extern' cannot be combined"},
    {"uniform inout parameter", "float F(uniform inout float x) { return x; }", "return 0;", 1, 17, "'uniform' and 'inout' cannot be combined"},
    {"inout with in", "void F(inout in float x) { }", "return 0;", 1, 14, "'inout' and 'in' cannot be combined"},
    {"out with inout", "void F(out inout float x) { x = 1; }", "return 0;", 1, 12, "'inout' and 'out' cannot be combined"},
    {"nointerpolation with linear", "float4 Q(nointerpolation linear float4 b : TEXCOORD1) : SV_Target { return b; }", "return 0;", 1, 26,
     "'nointerpolation' and 'linear' cannot be combined"},
    {"centroid with nointerpolation", "float4 Q(centroid nointerpolation float4 b : TEXCOORD1) : SV_Target { return b; }", "return 0;", 1, 19,
     "'nointerpolation' and 'centroid' cannot be combined"},
    {"an fx_5_0 group", "fxgroup G { }", "return 0;", 1, 1, "'fxgroup' is not part of fx_4_0; use technique10"},
    {"a struct named like a built-in type", "struct float4 { float x; };", "return 0;", 1, 8, "'float4' is already a type"},
    {"'struct' before a typedef of a number type", "typedef float T;", "struct T t; return 0;", 6, 8, "'T' is not a struct"},
    {"typedef of a keyword", "typedef float if;", "return 0;", 1, 15, "'if' is already a type"},
    {"typedef of an array of no elements", "typedef float Z[0];", "return 0;", 1, 17, "the array size in typedef 'Z' must be a positive integer"},
    {"an initializer list without a comma", "", "float2 v = {1 2}; return 0;", 6, 15, "expected '}' to close '{' at line 6, column 12, found '2'"},
    {"a function without a body or ';'", "float F(float x) return x;", "return 0;", 1, 18,
     "expected '{' or ';' after the parameters of 'F', found 'return'"},
    {"a cast to an array type", "", "float k[2] = (float[2])a.xy; return 0;", 6, 14, "casts to array types are not supported"},
    {"a keyword where an expression goes", "", "return if;", 6, 8, "expected an expression, found 'if'"},
    {"'?' without ':'", "", "return a.x ? 1;", 6, 15, "expected ':' in the conditional expression (to match '?' at line 6), found ';'"},
};

// Needs no set-up: nothing is run for these rows, as the effect must fail to compile.
class LanguageError : public ::testing::TestWithParam<ErrorCase> {};

// Checks what the user would see, in three independent expectations. None of them is fatal, so a
// row with both a wrong text and a wrong place shows everything in one run.
TEST_P(LanguageError, FailsWithPlaceAndMessage) {
  const ErrorCase& c = GetParam();
  // Yields the one diagnostic compared below. A row should therefore contain a single mistake;
  // with a second one, the result would depend on which the compiler meets first.
  fx::Diagnostic d = MustFail(PixelEffect(c.prelude, c.body));
  EXPECT_EQ(d.message, c.message) << c.what;
  // Prints the formatted diagnostic as well, since a line number alone says little about which
  // error was found.
  EXPECT_EQ(d.line, c.line) << c.what << ": " << d.Format();
  EXPECT_EQ(d.column, c.column) << c.what << ": " << d.Format();
}

INSTANTIATE_TEST_SUITE_P(Language, LanguageError, ::testing::ValuesIn(kErrors));

// Lanes that take different cases each get their own.
TEST(LanguageSwitch, EachLaneRunsItsOwnCase) {
  // r starts at -1, a value no case assigns, so a lane that ran no case at all would show up. Case
  // 3 breaks from within an if: lanes with a.y > 0 must leave with 30 while the others go on to r
  // = 31, which requires tracking per lane who has already left the switch.
  fx::CompiledEffect e = MustCompile(PixelEffect(
      "", "float r = -1; switch ((int)a.x) { case 0: r = 10; break; case 1: case 2: r = 20; break;"
          " case 3: if (a.y > 0) { r = 30; break; } r = 31; break; default: r = a.x; break; } return r;"));
  std::vector<Vec4> inputs;
  // Twelve lanes cover each selector from 0 to 5 twice, first with y = 0 and then with y = 1. Lane
  // 3 gets (3, 0) and lane 9 gets (3, 1), the two ways through case 3. Both i % 6 and i / 6 are
  // integer operations, converted to float afterwards.
  for (int i = 0; i < 12; ++i) inputs.push_back({float(i % 6), float(i / 6), 0, 0});
  PixelRun run = RunPixel(e, inputs);
  ASSERT_EQ(run.colours.size(), inputs.size());
  for (size_t l = 0; l < inputs.size(); ++l) {
    int x = int(inputs[l][0]);
    // Repeats the switch in C++: 0 gives 10, 1 and 2 share 20, 3 depends on y, and the default
    // returns the selector itself, 4 or 5. This must be kept in step with the shader text above.
    float want = x == 0 ? 10 : x <= 2 ? 20 : x == 3 ? (inputs[l][1] > 0 ? 30 : 31) : float(x);
    EXPECT_EQ(run.colours[l][0], want) << "lane " << l;
  }
}

// In a pass, 0 stands for NULL: no shader for the stage, the default state.
TEST(LanguagePass, ZeroStandsForNullInPassCalls) {
  // The vertex shader is real and the other stages and states are given as 0, so the pass mixes
  // both forms. The blend and depth-stencil calls keep their further arguments, which still have
  // to be accepted next to a 0.
  fx::CompiledEffect e = MustCompile(
      "float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1); }\n"
      "technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS())); SetGeometryShader(0);"
      " SetPixelShader(0); SetRasterizerState(0); SetBlendState(0, float4(0, 0, 0, 0), 0xFFFFFFFF);"
      " SetDepthStencilState(0, 0); } }\n");
  // Asserted first, because the next line takes a reference into the technique's passes.
  ASSERT_EQ(e.techniques.size(), 1u);
  const fx::EffectPass& p = e.techniques[0].passes[0];
  // Two facts are checked for the stage: the pass did set it, and what it set is no shader. The
  // null pointer alone wouldn't show that the call in the pass was registered. The pixel stage is
  // checked in the same way.
  EXPECT_TRUE(p.setsGeometryShader);
  EXPECT_EQ(p.geometry, nullptr);
  EXPECT_TRUE(p.setsPixelShader);
  EXPECT_EQ(p.pixel, nullptr);
  // The three kinds of state share one marker for the default, so a 0 must not end up as the index
  // of a state block that the effect declares.
  EXPECT_EQ(p.rasterizer, fx::kStateDefault);
  EXPECT_EQ(p.blend, fx::kStateDefault);
  EXPECT_EQ(p.depthStencil, fx::kStateDefault);
}

// A pass whose pixel shader is compiled as `call`, after `functions`.
std::string EntryEffect(const std::string& functions, const std::string& call) {
  return functions +
         "\nfloat4 FxVS(float4 p : POSITION) : SV_Position { return p; }\n"
         "technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, FxVS()));\n"
         "  SetPixelShader(CompileShader(ps_4_0, " + call + ")); } }\n";
}

// Unlike ValueCase, this supplies whole functions, including the entry point, because the subject
// is how CompileShader's arguments reach that entry point's uniform parameters.
struct EntryCase {
  const char* what;
  const char* functions;
  // Pasted as the second argument of CompileShader. Its arguments are evaluated while compiling,
  // so they may use literals and static const globals, but not uniforms.
  const char* call;
  Vec4 expected;
};

// PS(2.75, 7) goes to an int and a bool and arrives as 2 and 1, so the arguments are converted as
// in an ordinary call. PS(1.5) has three candidates: the two-parameter one doesn't fit, and float
// is exact where int would need a conversion, hence 2. A parameter with a semantic, such as p :
// SV_Position, takes no argument; PS(3, float2(4, 5)) fills k and v.
const EntryCase kEntries[] = {
    {"uniform parameters take CompileShader's arguments",
     "float4 PS(float4 p : SV_Position, uniform float k, uniform float2 v) : SV_Target { return float4(k, v, 1); }",
     "PS(3, float2(4, 5))", {3, 4, 5, 1}},
    {"a uniform argument converts to the parameter's type",
     "float4 PS(uniform int k, uniform bool b) : SV_Target { return float4(k, b, 0, 0); }", "PS(2.75, 7)", {2, 1, 0, 0}},
    {"a uniform argument may name a static const",
     "static const float K = 6; float4 PS(uniform float k) : SV_Target { return k; }", "PS(K * 2)", {12, 12, 12, 12}},
    {"the overload of the entry point is chosen by the arguments",
     "float4 PS(uniform int k) : SV_Target { return 1; } float4 PS(uniform float k) : SV_Target { return 2; }"
     " float4 PS(uniform float k, uniform float j) : SV_Target { return 3; }",
     "PS(1.5)", {2, 2, 2, 2}},
    {"an entry point without uniform parameters among overloads",
     "float4 PS() : SV_Target { return 5; } float4 PS(uniform float k) : SV_Target { return k; }", "PS()", {5, 5, 5, 5}},
};

// Holds nothing; it exists to give the entry-point rows a suite of their own.
class EntryValue : public ::testing::TestWithParam<EntryCase> {};

// Works like the test of LanguageValue, but builds its source with EntryEffect, so the row itself
// decides the signature of the pixel shader.
TEST_P(EntryValue, ReturnsTheExpectedColour) {
  const EntryCase& c = GetParam();
  fx::CompiledEffect e = MustCompile(EntryEffect(c.functions, c.call));
  // A zero input is enough, since the colours in this table come from the uniform arguments and
  // from constants.
  PixelRun run = RunPixel(e, {{0, 0, 0, 0}});
  ASSERT_EQ(run.colours.size(), 1u) << c.what;
  for (size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(run.colours[0][i], c.expected[i], 1e-6) << c.what << ", component " << i;
}

INSTANTIATE_TEST_SUITE_P(Entries, EntryValue, ::testing::ValuesIn(kEntries));

// Two passes that compile one entry point with different uniform values get two programs.
TEST(EntryUniforms, EachSetOfValuesGetsItsOwnProgram) {
  // Both passes name the same function and differ in the argument alone. A compiler that reused a
  // finished program for the same entry point and profile, without looking at the values, would
  // give both passes the first one.
  std::string source =
      "float4 FxVS(float4 p : POSITION) : SV_Position { return p; }\n"
      "float4 PS(uniform float k) : SV_Target { return k; }\n"
      "technique10 T { pass A { SetVertexShader(CompileShader(vs_4_0, FxVS()));"
      " SetPixelShader(CompileShader(ps_4_0, PS(1))); }\n"
      " pass B { SetVertexShader(CompileShader(vs_4_0, FxVS()));"
      " SetPixelShader(CompileShader(ps_4_0, PS(2))); } }\n";
  fx::CompiledEffect e = MustCompile(source);
  ASSERT_EQ(e.techniques.size(), 1u);
  // The loop indexes two passes, so their number is asserted beforehand.
  ASSERT_EQ(e.techniques[0].passes.size(), 2u);
  for (size_t pass = 0; pass < 2; ++pass) {
    // Allocated on the heap, as a batch has room for the registers of many lanes and could be
    // large for the stack.
    auto batch = std::make_unique<sw::ShaderBatch>();
    // A single lane is run, so results are read at index 0 of the last dimension.
    batch->count = 1;
    // Cleared so that a program that writes nothing leaves 0, which matches neither expected
    // value.
    std::memset(batch->output, 0, sizeof batch->output);
    std::vector<uint32_t> constants = DefaultConstants(e);
    // Runs the program of this pass directly, with the pass chosen by the loop. The constants are
    // handed over as bytes although they are kept as 32-bit words.
    e.techniques[0].passes[pass].pixel->Run(*batch, reinterpret_cast<const std::byte*>(constants.data()));
    // The indices are register, component and lane. Pass A was compiled with k = 1 and pass B with
    // k = 2, which is pass + 1.
    EXPECT_EQ(batch->output[0][0][0], float(pass + 1)) << "pass " << pass;
  }
}

// Runs one lane of a program with the given input registers; returns its output registers.
std::vector<Vec4> RunLane(const fx::ShaderProgram& program, const std::vector<Vec4>& inputs) {
  // Goes below RunPixel to give a program its registers directly, with no other stage involved.
  // That lets the register tests state exactly what each input register holds and look at the
  // outputs of a vertex shader as well. The caller must not pass more inputs than the batch has
  // registers.
  auto batch = std::make_unique<sw::ShaderBatch>();
  batch->count = 1;
  // Registers the caller doesn't supply read as zero, so a shader that takes a value from the
  // wrong register gets a definite result.
  std::memset(batch->input, 0, sizeof batch->input);
  std::memset(batch->output, 0, sizeof batch->output);
  // The batch keeps the lanes together per component, so a vector is spread over the middle index:
  // component c of register r for lane 0 is at [r][c][0].
  for (size_t r = 0; r < inputs.size(); ++r)
    for (int c = 0; c < 4; ++c) batch->input[r][c][0] = inputs[r][size_t(c)];
  // No constant buffer is given, so this helper suits programs that read no uniforms and have no
  // static globals computed from them.
  program.Run(*batch, nullptr);
  // Returns the first four output registers whatever the program writes; those it leaves alone are
  // 0 because of the clearing above.
  std::vector<Vec4> out(4);
  for (size_t r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[r][size_t(c)] = batch->output[r][c][0];
  return out;
}

// A matrix input or output takes one register per column, or per row when row_major, under
// consecutive semantic indices; an array one per element.
TEST(EntryRegisters, MatricesAndArraysTakeOneRegisterPerColumnRowOrElement) {
  // The registers (1, 2, 3, 4) and (5, 6, 7, 8) tell the layouts apart. By default a float2x2
  // takes its columns from them, (1, 2) and (5, 6), so its rows are (1, 5) and (2, 6). With
  // row_major the registers are the rows themselves, (1, 2) and (5, 6). A float3x2 uses three
  // components of each register, which makes its row m[2] equal (3, 7). The struct rows check that
  // the same holds for members: _12 is 5 by column and 2 by row.
  struct Case {
    const char* what;
    const char* ps;  // pixel shader reading TEXCOORD0.. into a float4
    // Small whole numbers copied from registers without arithmetic, so exact comparison is
    // possible.
    Vec4 expected;   // from registers (1, 2, 3, 4) and (5, 6, 7, 8)
  } cases[] = {
      {"column_major by default", "float4 PS(float2x2 m : TEXCOORD0) : SV_Target { return float4(m[0], m[1]); }", {1, 5, 2, 6}},
      {"row_major", "float4 PS(row_major float2x2 m : TEXCOORD0) : SV_Target { return float4(m[0], m[1]); }", {1, 2, 5, 6}},
      {"a 3x2 matrix has two columns of three", "float4 PS(float3x2 m : TEXCOORD0) : SV_Target { return float4(m[0], m[2]); }", {1, 5, 3, 7}},
      {"an array", "float4 PS(float2 v[2] : TEXCOORD0) : SV_Target { return float4(v[1], v[0]); }", {5, 6, 1, 2}},
      {"a matrix member of a struct", "struct I { float2x2 m : TEXCOORD0; }; float4 PS(I i) : SV_Target { return float4(i.m._12, i.m._21, 0, 0); }", {5, 2, 0, 0}},
      {"a row_major matrix member of a struct", "struct I { row_major float2x2 m : TEXCOORD0; }; float4 PS(I i) : SV_Target { return float4(i.m._12, i.m._21, 0, 0); }", {2, 5, 0, 0}},
  };
  for (const auto& c : cases) {
    // The vertex shader writes a float4 to TEXCOORD0 and one to TEXCOORD1, so the pass has a
    // partner for the two registers that the pixel shader reads. Its values don't matter here,
    // because the pixel shader is run alone on registers chosen by the test.
    fx::CompiledEffect e = MustCompile(
        std::string("struct V { float4 p : SV_Position; float4 a : TEXCOORD0; float4 b : TEXCOORD1; };\n"
                    "V VS(float4 p : POSITION) { V v; v.p = p; v.a = p; v.b = p; return v; }\n") +
        c.ps +
        "\ntechnique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS()));"
        " SetPixelShader(CompileShader(ps_4_0, PS())); } }\n");
    // Guards the indexing below; skipping the case lets the remaining ones still run.
    if (e.techniques.empty()) continue;
    const fx::ShaderProgram& ps = *e.techniques[0].passes[0].pixel;
    // Two registers are expected in each case: two columns, two rows or two array elements. The
    // fatal form protects inputs[1] on the next line.
    ASSERT_EQ(ps.inputs.size(), 2u) << c.what;
    // Later registers of one declaration count up from the semantic's own index, so a matrix at
    // TEXCOORD0 continues at TEXCOORD1.
    EXPECT_EQ(ps.inputs[1].semanticIndex, 1u) << c.what;
    EXPECT_EQ(RunLane(ps, {{1, 2, 3, 4}, {5, 6, 7, 8}})[0], c.expected) << c.what;
  }
  // A vertex shader's matrix output: columns in TEXCOORD0 and TEXCOORD1.
  fx::CompiledEffect e = MustCompile(
      "struct V { float4 p : SV_Position; float2x2 m : TEXCOORD0; };\n"
      "V VS(float4 p : POSITION) { V v; v.p = p; v.m = float2x2(1, 2, 3, 4); return v; }\n"
      "float4 PS(float2x2 m : TEXCOORD0) : SV_Target { return float4(m[0], m[1]); }\n"
      "technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS()));"
      " SetPixelShader(CompileShader(ps_4_0, PS())); } }\n");
  ASSERT_EQ(e.techniques.size(), 1u);
  // Register 0 is SV_Position, so the matrix starts at register 1. float2x2(1, 2, 3, 4) has the
  // rows (1, 2) and (3, 4); stored by column it gives (1, 3) in register 1 and (2, 4) in register
  // 2. The four checks below would see (1, 2) and (3, 4) if rows were written.
  std::vector<Vec4> out = RunLane(*e.techniques[0].passes[0].vertex, {{0, 0, 0, 1}});
  EXPECT_EQ(out[1][0], 1);
  EXPECT_EQ(out[1][1], 3);
  EXPECT_EQ(out[2][0], 2);
  EXPECT_EQ(out[2][1], 4);
}

// Each matrix of an array takes its registers: a column_major float3x2 two (its columns, of
// three components), a row_major one three (its rows, of two), under consecutive indices.
TEST(EntryRegisters, EachMatrixOfAnArrayTakesItsOwnRegisters) {
  // The pixel shader reads one element of the second matrix in each array, yet the whole of both
  // arrays is expected among its inputs: registers are assigned by the declaration, not by what
  // the body uses.
  fx::CompiledEffect e = MustCompile(
      "struct V { float4 p : SV_Position; float3x2 c[2] : TEXCOORD0; row_major float3x2 r[2] : COLOR0; };\n"
      "V VS(float4 p : POSITION) { V v = (V)0; v.p = p; return v; }\n"
      "float4 PS(float3x2 c[2] : TEXCOORD0, row_major float3x2 r[2] : COLOR0) : SV_Target"
      " { return c[1]._m00 + r[1]._m00; }\n"
      "technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS()));"
      " SetPixelShader(CompileShader(ps_4_0, PS())); } }\n");
  ASSERT_EQ(e.techniques.size(), 1u);
  // A reference into the compiled effect, so it is valid as long as e is.
  const sw::Signature& in = e.techniques[0].passes[0].pixel->inputs;
  struct Want {
    const char* name;
    uint32_t index, components;
  };
  // Built in the order of the parameters. The two float3x2 matrices by column need 2 * 2 registers
  // of three components, TEXCOORD0 to TEXCOORD3; the two by row need 2 * 3 registers of two
  // components, COLOR0 to COLOR5. That makes ten inputs in all.
  std::vector<Want> want;
  for (uint32_t k = 0; k < 2 * 2; ++k) want.push_back({"TEXCOORD", k, 3});
  for (uint32_t k = 0; k < 2 * 3; ++k) want.push_back({"COLOR", k, 2});
  // Must hold before the loop, which indexes the signature by the positions of the expected list.
  ASSERT_EQ(in.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(in[i].semanticName, want[i].name) << "input " << i;
    EXPECT_EQ(in[i].semanticIndex, want[i].index) << "input " << i;
    // The component count is what separates the two layouts: three for a column of a float3x2 and
    // two for a row. Names and indices alone wouldn't show a matrix stored the wrong way round
    // with the right number of registers.
    EXPECT_EQ(in[i].components, want[i].components) << "input " << i;
  }
}

// The counterpart of EntryCase for effects that must be rejected, with the place and text of the
// error in the same form as in ErrorCase.
struct EntryError {
  const char* what;
  const char* functions;
  const char* call;
  int line, column;
  const char* message;
};

const EntryError kEntryErrors[] = {
    {"a pixel shader without outputs", "void PS() { }", "PS()", 1, 6, "pixel shader 'PS' has no outputs"},
    {"seventeen inputs, one past the registers there are",
     "float4 PS(float4 a0 : T0, float4 a1 : T1, float4 a2 : T2, float4 a3 : T3, float4 a4 : T4, float4 a5 : T5, float4 a6 : T6, float4 a7 : T7, float4 a8 : T8, float4 a9 : T9, float4 a10 : T10, float4 a11 : T11, float4 a12 : T12, float4 a13 : T13, float4 a14 : T14, float4 a15 : T15, float4 a16 : T16) : SV_Target { return a0; }", "PS()", 1, 8,
     "pixel shader 'PS' has more than 16 inputs"},
    {"a uniform parameter without a value", "float4 PS(uniform float k) : SV_Target { return k; }", "PS()", 4, 40,
     "uniform parameter 'k' of 'PS' needs a value: pass it in CompileShader(ps_4_0, PS(...))"},
    {"too many uniform arguments", "float4 PS(uniform float k) : SV_Target { return k; }", "PS(1, 2)", 4, 46,
     "shader function 'PS' has 1 uniform parameter, found 2 arguments"},
    {"a uniform value that is not constant", "float G; float4 PS(uniform float k) : SV_Target { return k; }", "PS(G)", 4, 43,
     "the value of uniform parameter 'k' must be a constant expression"},
    {"an entry point declared but never defined", "float4 PS(float4 p : SV_Position) : SV_Target;", "PS()", 4, 40,
     "function 'PS' is declared but never defined"},
    {"no entry overload fits", "float4 PS(uniform float2 k) : SV_Target { return 1; } float4 PS() : SV_Target { return 2; }",
     "PS(1, 2)", 4, 40, "no overload of shader function 'PS' takes 2 uniform arguments of these types"},
    {"uniform arguments without a comma", "float4 PS(uniform float a, uniform float b) : SV_Target { return a; }", "PS(1 2)",
     4, 45, "expected ')' to close '(' at line 4, column 42, found '2'"},
};

// Kept separate from LanguageError because its rows are wrapped by EntryEffect and so count lines
// and columns differently.
class EntryFailure : public ::testing::TestWithParam<EntryError> {};

TEST_P(EntryFailure, FailsWithPlaceAndMessage) {
  const EntryError& c = GetParam();
  // The same three comparisons as in LanguageError follow; what differs is the wrapper, which puts
  // the row's call into CompileShader.
  fx::Diagnostic d = MustFail(EntryEffect(c.functions, c.call));
  EXPECT_EQ(d.message, c.message) << c.what;
  EXPECT_EQ(d.line, c.line) << c.what << ": " << d.Format();
  EXPECT_EQ(d.column, c.column) << c.what << ": " << d.Format();
}

INSTANTIATE_TEST_SUITE_P(Entries, EntryFailure, ::testing::ValuesIn(kEntryErrors));

// Binary operators bind by C's precedence and associativity, in shader code and in #if alike.
// Each row's expected value is the C++ compiler's own reading of the same text (int is 32
// bits in both), so a row only holds when every level and grouping agrees with C's.
struct PrecedenceRow {
  // The expression exactly as spelled in the macro's argument, without added brackets, as its
  // grouping is what is being tested.
  const char* text;
  // Computed by the C++ compiler from the same tokens, so nobody has to work it out by hand.
  // Comparisons and logical operators give 1 or 0 through the conversion to int.
  int value;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#pragma GCC diagnostic ignored "-Wint-in-bool-context"
#pragma GCC diagnostic ignored "-Wbool-compare"
// Uses the argument twice: #e turns its tokens into text and int(e) evaluates them. The two can't
// drift apart, which a hand-written pair could. An expression with a comma outside brackets would
// be split into two macro arguments, so such a row can't be written.
#define ROW(e) PrecedenceRow{#e, int(e)}
// Most useful are rows where another grouping gives another number. 1 << 2 + 1 is 1 << 3 = 8,
// against 5 if the shift came first; 10 - 4 - 3 is 3, against 9 if grouped from the right; 1 & 2
// == 2 is 1 & 1 = 1, against 0 if & came first; 6 ^ 3 & 1 is 6 ^ 1 = 7, against 1. A row where
// both groupings agree would prove little.
const PrecedenceRow kPrecedence[] = {
    ROW(2 + 3 * 4),     ROW(10 - 4 - 3),   ROW(16 / 4 / 2),    ROW(2 * 7 % 4),    ROW(7 % 4 * 2),
    ROW(1 << 2 + 1),    ROW(64 >> 1 + 1),  ROW(1 < 2 << 1),    ROW(0 == 1 < 2),   ROW(2 != 2 > 1),
    ROW(1 & 2 == 2),    ROW(6 ^ 3 & 1),    ROW(1 ^ 1 | 1),     ROW(1 | 0 && 0),   ROW(1 || 0 && 0),
    ROW(0 && 1 || 1),   ROW(-2 * 3 + 7),   ROW(~1 & 7),        ROW(!0 + 1),       ROW(0 || 1 ? 5 : 6),
    ROW(1 ? 2 : 0 ? 3 : 4), ROW(0 ? 2 : 0 ? 3 : 4), ROW(3 - -2 - 1), ROW(8 >> 1 >> 1), ROW(1 << 1 << 2),
    ROW(0 == 1 <= 2),   ROW(4 <= 1 << 2),  ROW(1 >= 0 << 1),   ROW(3 > 1 << 1),   ROW(1 != 1 >= 2),
};
#undef ROW
#pragma GCC diagnostic pop

// Checks two evaluators with one compile per row: the result of the shader's expression goes into
// the first component, the preprocessor's verdict into the second.
TEST(LanguageOperators, BindByCsPrecedenceInShadersAndInIf) {
  for (const PrecedenceRow& row : kPrecedence) {
    const std::string text = row.text;
    // For 1 << 2 + 1 the line reads "#if (1 << 2 + 1) == (8)". The brackets keep == out of the
    // expression under test; without them it would bind tighter than operators such as & or ?: and
    // change the meaning. Both branches declare InIf, so a wrong result in #if still compiles and
    // shows up as 0 instead of as an unrelated error.
    std::string prelude = "#if (" + text + ") == (" + std::to_string(row.value) + ")\n";
    prelude += "static const int InIf = 1;\n#else\nstatic const int InIf = 0;\n#endif\n";
    // The brackets aren't needed for the initialiser's meaning; they keep the text in the same
    // form as in the #if line.
    fx::CompiledEffect e = MustCompile(PixelEffect(prelude, "int r = (" + text + "); return float4(r, InIf, 0, 1);"));
    PixelRun run = RunPixel(e, {{0, 0, 0, 0}});
    ASSERT_EQ(run.colours.size(), 1u) << row.text;
    // The result passes through an int and a float, which is exact for the small numbers in the
    // table.
    EXPECT_EQ(run.colours[0][0], float(row.value)) << "in a shader: " << row.text;
    EXPECT_EQ(run.colours[0][1], 1.0f) << "in #if: " << row.text << " == " << row.value;
  }
}

// A bool in the constant buffer reads as 0 or 1 whatever bits the application wrote there.
TEST(LanguageBool, ConstantBufferBitsBecomeZeroOrOne) {
  // Each component probes another use of a bool: its value as a number, arithmetic on it, a sum of
  // two and a comparison. Raw bits that reached the arithmetic would give -3 for B * 3 and make B
  // == C.x false, since the two hold different patterns.
  fx::CompiledEffect e = MustCompile(
      PixelEffect("bool B; bool2 C;", "return float4(B, B * 3, C.x + C.y, B == C.x);"));
  std::vector<uint32_t> constants = DefaultConstants(e);
  // Looks the variables up by name, so the test doesn't depend on their order or on where they are
  // placed in the buffer.
  for (const auto& v : e.variables) {
    // Converts the byte offset to an index of 32-bit words; a bool takes one such word, and C
    // takes two in a row.
    uint32_t* at = constants.data() + v.offset / 4;
    // All bits set, which is -1 as an int and a NaN as a float.
    if (v.name == "B") at[0] = 0xFFFFFFFFu;
    // The comma joins both assignments into the one statement governed by the if. Neither word is
    // 1, and 0x80000000 would be a negative zero if taken for a float, so a conversion that
    // compared floats would make C.y false.
    if (v.name == "C") at[0] = 2, at[1] = 0x80000000u;
  }
  PixelRun run = RunPixel(e, {{0, 0, 0, 0}}, constants);
  ASSERT_EQ(run.colours.size(), 1u);
  // B is 1, B * 3 is 3, C.x + C.y is 1 + 1 = 2, and B == C.x holds because both have become 1
  // before they are compared.
  EXPECT_EQ(run.colours[0], (Vec4{1, 3, 2, 1}));
}

}  // namespace
}  // namespace fxtest
