// The intrinsic functions, run by the machine: each row returns up to four results for one
// input, and the test computes what the platform defines with <cmath>, edge values included
// (NaN, infinities, signed zeros, halfway cases). Where the platform builds a function from
// others (exp from exp2, pow from exp2 and log2, fmod and % from a fraction) the expected value
// follows the same definition, and a few rows pin the familiar results beside it.
#include <bit>
#include <cmath>
#include <limits>

#include "effect_fixture.h"

namespace fxtest {
namespace {

// Runs snippets of effect code through the compiler and checks either the numbers they produce or
// the diagnostic that refuses them. The value tests wrap a body in a pixel shader, run it on
// chosen inputs and compare the colours: one lane per table row for the plain intrinsics, whole
// 2x2 quads for the derivatives. The refusal tests expect compilation to fail and compare the
// message exactly, and the result types are read from such messages too. The small float helpers
// supply expected values for the first table, so they have to follow the same steps in the same
// order as the code under test.
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The platform's definitions, in single precision as the GPU computes them.
constexpr float kLog2E = 1.44269504088896340736f, kLn2 = 0.693147180559945309417f;
// Rows that use this with tolerance 0 compare bits, so the scaling has to stay a float
// multiplication followed by the float exp2. Calling std::exp or working in double could round the
// last bit differently.
float Exp(float x) { return std::exp2(x * kLog2E); }
float Log(float x) { return std::log2(x) * kLn2; }
// The edge cases follow from the formula, not from C's pow. A negative x gives NaN even for an
// even power, since log2 of it is NaN. For x = 0, log2 is -infinity, so y = 2 gives 0, y = -1
// gives infinity, and y = 0 gives 0 * -infinity, which is NaN where C's pow returns 1.
float Pow(float x, float y) { return std::exp2(y * std::log2(x)); }
float Fmod(float x, float y) {
  float q = x / y;
  // The fraction is taken of the magnitude, so floor acts as truncation towards zero; the sign
  // comes back on the next line. An infinite q gives infinity minus infinity, hence NaN for a zero
  // divisor or an infinite x.
  float f = std::fabs(q) - std::floor(std::fabs(q));
  // The comparison holds for q >= 0 and for both zeros. Multiplying by y then restores the sign of
  // x: 7 by -3 has q = -2.333, and -0.333 * -3 is about 1. When x is zero, f is +0 whichever zero
  // q is, so the result is a zero with the sign of y.
  return (-q <= q ? f : -f) * y;
}
// Written with a single exponential so that large inputs settle. At x = 100, Exp(200) overflows to
// infinity, 2 / infinity is 0 and the result is exactly 1; at -infinity the exponential is 0 and
// the result is 1 - 2 = -1. Dividing sinh by cosh would give infinity over infinity there, a NaN.
float Tanh(float x) { return 1.0f - 2.0f / (Exp(x + x) + 1.0f); }
float RoundEven(float x) { return std::nearbyint(x); }  // the default rounding: to even
// Lets a row name a value by its bits. Bits(1) is the smallest positive denormal, which the
// asfloat row expects to come through unchanged because reinterpreting bits is not arithmetic and
// does not flush it to zero.
float Bits(uint32_t u) { return std::bit_cast<float>(u); }

// One row of the value table. The fields are filled by position, so a new field belongs at the end
// or every row has to be changed.
struct Case {
  const char* what;
  const char* body;  // returns a float4 computed from a
  // Reaches the body as a, in a run of one lane. Components a body does not read are left 0.
  Vec4 input;
  // Zeros are signed here: with tolerance 0, a row expecting -0.0f fails on +0 and the other way
  // round.
  Vec4 expected;
  float tolerance;  // 0: the same bits (NaN: any NaN); else relative to max(1, |expected|)
};

// Where a function is built from others, one row usually pins the exact bits of that definition
// and a second compares with the familiar value under a tolerance. Most literals can be checked by
// hand. frexp of -3 is -0.75 * 2^2, so mantissa -0.75 and exponent 2. smoothstep(0, 2, 0.5) has t
// = 0.25 and gives 0.0625 * (3 - 0.5) = 0.15625. The 4x4 determinant is two blocks, (1 * 4 - 2 *
// 3) * (2 * 3) = -12. D3DCOLORtoUBYTE4 drops the fraction, so 0.5 becomes 127. Comparisons in a
// body return 1 for true.
const Case kCases[] = {
    // rounding
    {"round halves to even", "return round(a);", {2.5f, -2.5f, 3.5f, 0.5f}, {2, -2, 4, 0}, 0},
    {"round keeps the sign of zero and of what rounds to it", "return round(a);", {-0.4f, -0.0f, 1.4999999f, -1.5f},
     {-0.0f, -0.0f, 1, -2}, 0},
    {"round follows the default rounding, to even", "return round(a);", {1.5f, 4.5f, -4.5f, 5.5f},
     {RoundEven(1.5f), RoundEven(4.5f), RoundEven(-4.5f), RoundEven(5.5f)}, 0},
    {"round passes infinities and NaN", "return round(a);", {kInf, -kInf, kNaN, 1e30f}, {kInf, -kInf, kNaN, 1e30f}, 0},
    {"trunc rounds towards zero", "return trunc(a);", {2.7f, -2.7f, -0.5f, kInf}, {2, -2, -0.0f, kInf}, 0},
    {"floor, ceil and frac at negative values", "return float4(floor(a.x), ceil(a.x), frac(a.x), frac(a.y));",
     {-1.25f, 3.0f, 0, 0}, {-2, -1, 0.75f, 0}, 0},
    {"modf splits with the sign of x", "float w; float f = modf(a.x, w); float w2; float f2 = modf(a.y, w2); return float4(f, w, f2, w2);",
     {-2.75f, 3.5f, 0, 0}, {-0.75f, -2, 0.5f, 3}, 0},
    {"modf of a vector into a vector", "float2 w; float2 f = modf(a.xy, w); return float4(f, w);",
     {1.25f, -0.5f, 0, 0}, {0.25f, -0.5f, 1, -0.0f}, 0},
    // exponents and logarithms, through base 2
    {"exp and log are exp2 and log2 scaled", "return float4(exp(a.x), log(a.y), exp(a.z), log(a.w));",
     {1, 10, -3, 0.5f}, {Exp(1), Log(10), Exp(-3), Log(0.5f)}, 0},
    {"exp and log agree with e to single precision", "return float4(exp(1), log(exp(2)), exp(0), log(1));",
     {}, {2.7182818f, 2, 1, 0}, 1e-6f},
    {"log of zero, of a negative and of infinity", "return float4(log(a.x), log2(a.y), log10(a.z), log2(a.w));",
     {0, -1, kInf, -0.0f}, {-kInf, kNaN, kInf, -kInf}, 0},
    {"log10 is log2 times log10(2)", "return log10(a);", {1000, 0.01f, 2, 1},
     {std::log2(1000.0f) * 0.30103f, std::log2(0.01f) * 0.30103f, 0.30103f, 0}, 1e-6f},
    {"exp2 at the ends of the range", "return exp2(a);", {128, -150, kInf, -kInf}, {kInf, 0, kInf, 0}, 0},
    {"pow is exp2(y log2 x)", "return float4(pow(a.x, a.y), pow(a.z, a.w), pow(2, 10), pow(9, 0.5));",
     {3, 4, 10, -2}, {Pow(3, 4), Pow(10, -2), Pow(2, 10), Pow(9, 0.5f)}, 0},
    {"pow of a negative base is NaN, of zero is 0 or infinity", "return float4(pow(a.x, 2), pow(a.y, 2), pow(a.y, -1), pow(a.y, 0));",
     {-2, 0, 0, 0}, {kNaN, 0, kInf, kNaN}, 0},
    {"ldexp scales by a power of two", "return float4(ldexp(a.x, 3), ldexp(a.y, -2), ldexp(1, 128), ldexp(a.w, 0.5));",
     {1.5f, -8, 0, 2}, {12, -2, kInf, 2 * std::exp2(0.5f)}, 0},
    {"ldexp of vectors scales each component by its own exponent", "return float4(ldexp(a.xy, a.zw), ldexp(float2(1, 1), float2(2, -1)));",
     {1, 3, 2, 3}, {4, 24, 4, 0.5f}, 0},
    {"frexp gives a mantissa in [0.5, 1) with x's sign", "float4 e; float4 m = frexp(a, e); return m;",
     {8, -3, 0.1f, 1}, {0.5f, -0.75f, 0.8f, 0.5f}, 0},
    {"frexp's exponent, and 0 for zero", "float4 e; float4 m = frexp(a, e); return e;",
     {8, -3, 0.1f, 0}, {4, 2, -3, 0}, 0},
    // trigonometry and hyperbolic functions
    {"sincos writes both", "float s, c; sincos(a.x, s, c); float2 s2, c2; sincos(a.yz, s2, c2); return float4(s, c, s2.y, c2.x);",
     {0.5f, 1, 2, 0}, {std::sin(0.5f), std::cos(0.5f), std::sin(2.0f), std::cos(1.0f)}, 1e-6f},
    {"sinh and cosh from exp", "return float4(sinh(a.x), cosh(a.x), sinh(a.y), cosh(a.z));",
     {1, -2, 0, 0}, {(Exp(1) - Exp(-1)) * 0.5f, (Exp(1) + Exp(-1)) * 0.5f, (Exp(-2) - Exp(2)) * 0.5f, 1}, 0},
    {"sinh and cosh agree with <cmath>", "return float4(sinh(a.x), cosh(a.x), sinh(a.y), cosh(a.y));",
     {0.75f, -3, 0, 0}, {std::sinh(0.75f), std::cosh(0.75f), std::sinh(-3.0f), std::cosh(-3.0f)}, 1e-6f},
    {"tanh stays within -1 and 1 far out", "return tanh(a);", {0.5f, -1, 100, -kInf}, {Tanh(0.5f), Tanh(-1), 1, -1}, 0},
    {"tanh agrees with <cmath>", "return tanh(a);", {0.5f, -1, 3, 0}, {std::tanh(0.5f), std::tanh(-1.0f), std::tanh(3.0f), 0}, 1e-6f},
    {"degrees and radians", "return float4(degrees(a.x), radians(a.y), degrees(a.z), radians(a.w));",
     {3.14159265f, 180, -1, 0}, {180, 3.14159265f, -57.2957795f, 0}, 1e-6f},
    // classification and reinterpretation
    {"isnan, isinf, isfinite", "return float4(isnan(a.x), isinf(a.y), isfinite(a.z), isfinite(a.w));",
     {kNaN, -kInf, 1e38f, kNaN}, {1, 1, 1, 0}, 0},
    {"isnan and isinf of ordinary values", "return float4(isnan(a.x), isinf(a.x), isinf(a.y), isfinite(a.y));",
     {0, 3.4e38f, 0, 0}, {0, 0, 0, 1}, 0},
    {"isfinite of the infinities, NaN and the largest float", "return float4(isfinite(a.x), isfinite(a.y), isfinite(a.z), isfinite(a.w));",
     {kInf, -kInf, kNaN, 3.4e38f}, {0, 0, 0, 1}, 0},
    {"asuint and asint read the bits", "return float4(asuint(a.x) == 0x3F800000u, asint(a.y) == (int)0x80000000, asuint(a.z) >> 31, asint(a.w) == 0x7F800000);",
     {1, -0.0f, -2, kInf}, {1, 1, 1, 1}, 0},
    {"asfloat makes a float of bits", "return float4(asfloat(0x40490FDBu), asfloat(asuint(a.y) ^ 0x80000000u), asfloat(0x7F800000), asfloat(1));",
     {0, 2.5f, 0, 0}, {3.14159274f, -2.5f, kInf, Bits(1)}, 0},
    // denormals: float operations read and write them as zero of the same sign
    {"denormal inputs count as zero", "return float4(a.x * 1e30, a.y * 1, a.x + a.y, asfloat(asuint(a.x)));",
     {1e-40f, -1e-40f, 0, 0}, {0, -0.0f, 0, 1e-40f}, 0},
    {"denormal results become zero", "return float4(a.x * 1e-10, -a.x * 1e-10, a.x * 1e-5, 0);",
     {1e-30f, 0, 0, 0}, {0, -0.0f, 1e-30f * 1e-5f, 0}, 0},
    // min, max, clamp and saturate with NaN: the GPU picks the number
    {"min and max pick the number over NaN", "return float4(min(a.x, 1), min(1, a.x), max(a.x, -1), max(-1, a.x));",
     {kNaN, 0, 0, 0}, {1, 1, -1, -1}, 0},
    {"saturate of NaN is 0", "return float4(saturate(a.x), saturate(a.y), saturate(a.z), saturate(a.w));",
     {kNaN, -kInf, kInf, 0.25f}, {0, 0, 1, 0.25f}, 0},
    {"clamp of NaN gives the low end", "return float4(clamp(a.x, 2, 3), clamp(a.y, 2, 3), clamp(a.z, 2, 3), clamp(a.w, 2, 3));",
     {kNaN, 1, 4, 2.5f}, {2, 2, 3, 2.5f}, 0},
    // fmod: the sign of x
    {"fmod takes the sign of x", "return float4(fmod(a.x, 3), fmod(a.y, 3), fmod(a.x, -3), fmod(a.z, 0.5));",
     {7, -7, 1.25f, 0}, {Fmod(7, 3), Fmod(-7, 3), Fmod(7, -3), Fmod(1.25f, 0.5f)}, 0},
    {"fmod agrees with C's fmod", "return float4(fmod(a.x, 3), fmod(a.y, 3), fmod(a.x, -3), fmod(a.z, 0.5));",
     {7, -7, 1.25f, 0}, {1, -1, 1, 0.25f}, 1e-6f},
    {"fmod of a zero is a zero with the quotient's sign", "return float4(fmod(a.x, 3), fmod(a.y, 3), fmod(a.x, -3), fmod(a.y, -3));",
     {0, -0.0f, 0, 0}, {Fmod(0, 3), Fmod(-0.0f, 3), Fmod(0, -3), Fmod(-0.0f, -3)}, 0},
    {"fmod by zero and of infinity is NaN", "return float4(fmod(a.x, 0), fmod(a.y, 2), 0, 0);", {1, kInf, 0, 0}, {kNaN, kNaN, 0, 0}, 0},
    {"% on floats is fmod", "return float4(a.x % 3, a.y % 3, a.x % -3, 1 % a.w);",
     {7.5f, -7.5f, 0, 0.1f}, {Fmod(7.5f, 3), Fmod(-7.5f, 3), Fmod(7.5f, -3), Fmod(1, 0.1f)}, 0},
    {"1 by 0.1 leaves 0, not C's 0.09999999: the quotient rounds to 10",
     "return float4(fmod(a.x, a.y), a.x % a.y, 1 % 0.1, fmod(1, 0.1));", {1, 0.1f, 0, 0}, {0, 0, 0, 0}, 0},
    {"constant remainders fold to the same values", "static const float r = -5.5 % 2; return float4(r, 5.5 % -2, -0.0 % 1, 1 % 0.1);",
     {}, {Fmod(-5.5f, 2), Fmod(5.5f, -2), Fmod(-0.0f, 1), Fmod(1, 0.1f)}, 0},
    {"% of a negative zero is +0; by zero, NaN", "return float4(a.x % 1, a.y % 0, a.y % a.z, 0);",
     {-0.0f, 1, 0, 0}, {0, kNaN, kNaN, 0}, 0},
    // integers
    {"integer abs, sign, min, max, clamp", "int4 i = (int4)a; return float4(abs(i.x), sign(i.y), min(i.z, i.w), clamp(i.x, -3, 2));",
     {-5, -9, 4, -2}, {5, -1, -2, -3}, 0},
    {"unsigned min and max compare unsigned", "uint4 u = (uint4)a; return float4(min(u.x, 0xFFFFFFFFu) == u.x, max(u.y, 0x80000000u) == 0x80000000u, sign(u.z), sign(0u));",
     {3, 7, 9, 0}, {1, 1, 1, 0}, 0},
    {"unsigned clamp compares unsigned", "uint u = 0x80000000u; return float4(clamp(u, 1u, 5u), clamp((uint)a.x, 1u, 5u), clamp(u, 1u, 0x90000000u) == u, 0);",
     {9, 0, 0, 0}, {5, 5, 1, 0}, 0},
    {"float to uint saturates: 2^32 and above give all ones, negatives 0",
     "uint u = (uint)a.x; uint v = (uint)a.y; return float4(u % 65536u, u / 65536u, v % 65536u, (uint)a.z);",
     {4294967296.0f, 4294967040.0f, -1, 0}, {65535, 65535, 65280, 0}, 0},  // 2^32 - 256 = 0xFFFFFF00
    {"abs of a uint is the uint, sign of a uint is 1 unless it is 0",
     "uint u = 0x80000001u; return float4(abs(u) == u, sign(u), sign(u - u), abs(u) > 1u);", {}, {1, 1, 0, 1}, 0},
    {"abs of the most negative int stays negative", "int m = asint(0x80000000); return float4(abs(m) == m, sign(m), 0, 0);", {}, {1, -1, 0, 0}, 0},
    {"mad on floats and on ints", "int3 i = int3(3, -4, 5); return float4(mad(a.x, a.y, a.z), mad(i.x, i.y, i.z), mad(2, 3, 4), 0);",
     {1.5f, 2, 0.25f, 0}, {3.25f, -7, 10, 0}, 0},
    {"dot on ints", "int3 i = int3(1, -2, 3); return dot(i, int3(4, 5, 6));", {}, {12, 12, 12, 12}, 0},
    {"mul of an int and ints multiplies integers", "int3 v = int3(3, -4, 5); int k = (int)a.x; return float4(mul(v, k), mul(k, 7));",
     {2, 0, 0, 0}, {6, -8, 10, 14}, 0},
    {"mul of a vector and a matrix of another width", "float3x2 m = {1, 2, 3, 4, 5, 6}; float2x3 n = {1, 2, 3, 4, 5, 6}; return float4(mul(a.xyz, m), mul(n, a.xyz));",
     {1, 2, 3, 0}, {1 * 1 + 2 * 3 + 3 * 5, 1 * 2 + 2 * 4 + 3 * 6, 1 * 1 + 2 * 2 + 3 * 3, 1 * 4 + 2 * 5 + 3 * 6}, 0},
    // geometry
    {"dst", "return dst(a, float4(5, 6, 7, 8));", {1, 2, 3, 4}, {1, 12, 3, 8}, 0},
    {"lit with light in front", "return lit(a.x, a.y, a.z);", {0.5f, 0.25f, 2, 0}, {1, 0.5f, Pow(0.25f, 2), 1}, 0},
    {"lit with light behind or half vector behind", "return float4(lit(a.x, 0.5, 2).yz, lit(0.5, a.y, 2).yz);",
     {-0.5f, -0.25f, 0, 0}, {0, 0, 0.5f, 0}, 0},
    {"lit with the half vector at right angles raises 0 to the power", "return lit(a.x, a.y, a.z);",
     {0.5f, 0, -1, 0}, {1, 0.5f, Pow(0, -1), 1}, 0},
    {"faceforward flips n against i", "return float4(faceforward(float2(1, 2), float2(a.x, 0), float2(1, 0)), faceforward(float2(1, 2), float2(a.y, 0), float2(1, 0)));",
     {-1, 1, 0, 0}, {1, 2, -1, -2}, 0},
    {"reflect", "return float4(reflect(float3(1, -1, 0), float3(0, 1, 0)), 0);", {}, {1, 1, 0, 0}, 0},
    {"refract bends by eta", "float3 i = normalize(float3(1, -1, 0)); return float4(refract(i, float3(0, 1, 0), a.x), 0);",
     {0.5f, 0, 0, 0},
     // k = 1 - eta^2 (1 - d^2), d = -sqrt(1/2); r = eta i - (eta d + sqrt(k)) n
     {0.5f * 0.70710678f, 0.5f * -0.70710678f - (0.5f * -0.70710678f + std::sqrt(1 - 0.25f * 0.5f)), 0, 0}, 1e-6f},
    {"refract at the critical angle grazes the surface", "return float4(refract(float3(1, 0, 0), float3(0, 1, 0), a.x), 1);",
     {1, 0, 0, 0}, {1, 0, 0, 1}, 0},  // k = 1 - 1 * (1 - 0) = 0: not below zero
    {"refract past the critical angle is zero", "float3 i = normalize(float3(1, -0.1, 0)); return float4(refract(i, float3(0, 1, 0), 1.5), 1);",
     {}, {0, 0, 0, 1}, 0},
    {"cross, length, distance, normalize", "return float4(cross(float3(0, 1, 0), float3(0, 0, 1)).x, length(a.xy), distance(a.xy, float2(0, 1)), normalize(a.zw).y);",
     {3, 4, 0, 2}, {1, 5, std::sqrt(18.0f), 1}, 1e-6f},
    {"cross takes each component from the other two", "return float4(cross(a.xyz, float3(4, 5, 6)), 0);",
     {1, 2, 3, 0}, {2 * 6 - 3 * 5, 3 * 4 - 1 * 6, 1 * 5 - 2 * 4, 0}, 0},
    {"normalize of zero is NaN", "return float4(normalize(float2(0, 0)), 0, 0);", {}, {kNaN, kNaN, 0, 0}, 0},
    {"lerp, smoothstep and step at their ends", "return float4(lerp(2, 6, a.x), smoothstep(0, 2, a.y), step(a.z, 1), step(1, a.z));",
     {0.75f, 0.5f, 1, 0}, {5, 0.15625f, 1, 1}, 0},
    // matrices
    {"determinant of 2x2 and 3x3", "float2x2 m2 = {a.x, 2, 3, a.y}; float3x3 m3 = {2, 0, 1, 1, 3, 2, 1, 1, 1}; return float4(determinant(m2), determinant(m3), determinant((float1x1)a.z), 0);",
     {4, 5, -7, 0}, {4 * 5 - 2 * 3, 2 * (3 - 2) - 0 + 1 * (1 - 3), -7, 0}, 0},
    {"determinant of 4x4", "float4x4 m = {1, 2, 0, 0, 3, 4, 0, 0, 0, 0, a.x, 0, 0, 0, 0, a.y}; return determinant(m);",
     {2, 3, 0, 0}, {-12, -12, -12, -12}, 0},
    {"transpose of 2x3 and 1x4", "float2x3 m = {1, 2, 3, 4, 5, 6}; float3x2 t = transpose(m); float4x1 c = transpose(float1x4(a)); return float4(t[2], c._21, c._41);",
     {7, 8, 9, 10}, {3, 6, 8, 10}, 0},
    {"D3DCOLORtoUBYTE4 swizzles to zyxw and scales", "return (float4)D3DCOLORtoUBYTE4(a);", {1, 0.5f, 0.25f, 0.002f},
     {63, 127, 255, 0}, 0},
};

// GoogleTest finds this through the argument's namespace and uses it to show the parameter, so it
// has to stay in the same namespace as Case. Without it a failing row would be printed as raw
// bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// Compares one component; the order of the checks matters. NaN comes first because its payload
// bits may differ and it equals nothing, itself included.
bool Matches(float got, float want, float tolerance) {
  if (std::isnan(want)) return std::isnan(got);
  // Comparing bits tells -0 from +0. Infinities take this path even in rows with a tolerance:
  // below, an expected infinity would make both the difference and the bound infinite, and any
  // finite result would pass.
  if (tolerance == 0 || std::isinf(want)) return std::bit_cast<uint32_t>(got) == std::bit_cast<uint32_t>(want);
  // The bound is relative above 1 and absolute below it: at 1e-6, an expected 180 allows 0.00018
  // and an expected 0.25 allows 0.000001. A NaN result fails, since the comparison is then false.
  return std::fabs(got - want) <= tolerance * std::max(1.0f, std::fabs(want));
}

class IntrinsicCase : public ::testing::TestWithParam<Case> {};

// Each row is compiled and run on its own, so a body that does not compile affects only its own
// test.
TEST_P(IntrinsicCase, ComputesThePlatformsValue) {
  const Case& c = GetParam();
  fx::CompiledEffect e = MustCompile(PixelEffect("", c.body));
  PixelRun run = RunPixel(e, {c.input});
  // An ASSERT, because the loop indexes the first colour and must not run without one.
  ASSERT_EQ(run.colours.size(), 1u) << c.what;
  // The components are checked separately, so one failure does not hide the others. The bits are
  // printed beside the value because neighbouring floats can look the same at the stream's default
  // precision.
  for (size_t i = 0; i < 4; ++i)
    EXPECT_TRUE(Matches(run.colours[0][i], c.expected[i], c.tolerance))
        << c.what << ", component " << i << ": got " << run.colours[0][i] << " (0x" << std::hex
        << std::bit_cast<uint32_t>(run.colours[0][i]) << "), expected " << std::dec << c.expected[i];
}

INSTANTIATE_TEST_SUITE_P(Intrinsics, IntrinsicCase, ::testing::ValuesIn(kCases));

// ddx and ddy read the other pixels of the lane's 2x2 quad: lanes 0-3 are its top-left,
// top-right, bottom-left and bottom-right pixels.
TEST(Derivatives, DdxAndDdyDifferWithinEachQuad) {
  // The last component takes ddx of a computed expression. It has to be the difference of the two
  // squares, not the analytic 2y * dy: in lane 0 that is 16 - 1 = 15, where the formula would give
  // 6.
  fx::CompiledEffect e = MustCompile(PixelEffect("", "return float4(ddx(a.x), ddy(a.x), fwidth(a.x), ddx(a.y * a.y));"));
  std::vector<Vec4> in;
  // Chosen so that rows and columns disagree. In the first quad ddx is 3 on the top row and 10 on
  // the bottom, and ddy is 9 on the left and 16 on the right, so one derivative shared by the
  // whole quad would fail. The second quad has a ddy of -1, which makes fwidth's absolute values
  // count.
  const float x[8] = {1, 4, 10, 20, 0, 0, -1, 5};  // two quads
  // Lane order is the order of this vector, four consecutive entries to a quad. The value is
  // repeated in y for the squared expression.
  for (float v : x) in.push_back({v, v, 0, 0});
  PixelRun run = RunPixel(e, in);
  ASSERT_EQ(run.colours.size(), 8u);
  for (int q = 0; q < 8; q += 4)
    for (int p = 0; p < 4; ++p) {
      // Clearing the column bit of p gives the left pixel of its row, and clearing the row bit
      // gives the top pixel of its column. For lane 3, left is 2 and top is 1, so dx = 20 - 10 =
      // 10 and dy = 20 - 4 = 16. Both pixels of a row therefore share dx, and both of a column
      // share dy.
      int left = q + (p & 2), top = q + (p & 1);
      float dx = x[left + 1] - x[left], dy = x[top + 2] - x[top];
      const Vec4& got = run.colours[size_t(q + p)];
      // Exact equality is sound here and below because the inputs are small integers, whose
      // differences and squares are exact in a float.
      EXPECT_EQ(got[0], dx) << "lane " << q + p;
      EXPECT_EQ(got[1], dy) << "lane " << q + p;
      EXPECT_EQ(got[2], std::fabs(dx) + std::fabs(dy)) << "lane " << q + p;
      EXPECT_EQ(got[3], x[left + 1] * x[left + 1] - x[left] * x[left]) << "lane " << q + p;
    }
}

// The type each intrinsic gives, as its reference page defines it: assigned to a struct, the
// value is refused with its type's name.
struct ResultType {
  const char* call;  // on a float4 a
  // The spelling the compiler uses in its message, since it is pasted into the expected text.
  const char* type;
};

// Covers the results that do not simply copy the argument's type: sign of a float is an int, sqrt
// of an int is a float, isnan keeps the width but turns to bool, and mul of two bool vectors is an
// int. For mul the shapes follow the matrix rule: a float2 times a 2x3 gives a float3, a 2x3 times
// a 3x4 gives a 2x4. Constructors such as float2x3(a, a.xy) just supply the six scalars needed.
const ResultType kResultTypes[] = {
    {"abs((int)a.x)", "int"},
    {"abs((int2)a.xy)", "int2"},
    {"sign(-a.x)", "int"},
    {"sign(a.xy)", "int2"},
    {"min((uint)a.x, 2u)", "uint"},
    {"max((int2)a.xy, 1)", "int2"},
    {"clamp((int)a.x, 0, 3)", "int"},
    {"sqrt((int)a.x)", "float"},
    {"dot((int3)a.xyz, (int3)a.yzw)", "int"},
    {"dot(a.xy, a.zw)", "float"},
    {"length(a)", "float"},
    {"normalize(a.xyz)", "float3"},
    {"isnan(a.xy)", "bool2"},
    {"isinf(a.x)", "bool"},
    {"any(a)", "bool"},
    {"asint(a.xy)", "int2"},
    {"asuint(a.x)", "uint"},
    {"asfloat((uint)a.x)", "float"},
    {"D3DCOLORtoUBYTE4(a)", "int4"},
    {"transpose(float2x3(a, a.xy))", "float3x2"},
    {"mul(a.xy, float2x3(a, a.xy))", "float3"},
    {"mul(float3x2(a, a.xy), a.xy)", "float3"},
    {"mul(float2x3(a, a.xy), float3x4(a, a, a))", "float2x4"},
    {"mul((bool2)a.xy, (bool2)a.zw)", "int"},
};

// Turns a compile error into a type query: no listed type converts to the struct Probe, so the
// initialisation must fail and the message names the type of the call.
TEST(IntrinsicResult, HasTheDocumentedType) {
  for (const ResultType& r : kResultTypes) {
    fx::Diagnostic d = MustFail(PixelEffect("", std::string("struct Probe { float x; }; Probe p = ") + r.call + "; return 0;"));
    // The whole message is compared, so a call refused for some other reason, such as its
    // arguments, does not pass by accident.
    EXPECT_EQ(d.message, std::string("cannot assign ") + r.type + " to Probe without a cast") << r.call;
  }
}

// One body that must not compile, with the full text of the diagnostic it has to give.
struct Refusal {
  const char* what;
  const char* body;
  const char* message;
};

// The rest of each body is valid, so the intrinsic is the only thing to refuse. The shader model
// messages name all three profiles although the body is compiled as a pixel shader. In the sincos
// row the literal 1.0 stands where the sine would be written, which is why the out parameter is
// refused.
const Refusal kRefusals[] = {
    {"countbits is shader model 5", "return countbits(asuint(a.x));",
     "'countbits' needs shader model 5 or later; vs_4_0, gs_4_0 and ps_4_0 do not have it"},
    {"rcp is shader model 5", "return rcp(a);", "'rcp' needs shader model 5 or later; vs_4_0, gs_4_0 and ps_4_0 do not have it"},
    {"f32tof16 is shader model 5", "return f32tof16(a.x);",
     "'f32tof16' needs shader model 5 or later; vs_4_0, gs_4_0 and ps_4_0 do not have it"},
    {"ddx_fine is shader model 5", "return ddx_fine(a);",
     "'ddx_fine' needs shader model 5 or later; vs_4_0, gs_4_0 and ps_4_0 do not have it"},
    {"noise belongs to texture shaders", "return noise(a);",
     "'noise' exists only in texture shaders (tx_1_0), not in vs_4_0, gs_4_0 or ps_4_0"},
    {"sincos needs variables for its results", "float c; sincos(a.x, 1.0, c); return c;",
     "cannot pass to an out parameter this expression: it is not a variable"},
    {"determinant needs a square matrix", "float2x3 m = 0; return determinant(m);",
     "'determinant' needs a square matrix, found float2x3"},
    {"transpose needs a matrix", "return transpose(a);", "'transpose' needs a matrix, found float4"},
    {"sqrt takes one argument", "return sqrt(a.x, a.y);", "'sqrt' takes 1 argument, found 2"},
};

// The counterpart of the printer for Case; it lets the test listing show the row's description.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.what; }

// A separate fixture from IntrinsicCase because a parameterised suite has one parameter type.
class RefusedIntrinsic : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedIntrinsic, SaysWhy) {
  const Refusal& r = GetParam();
  fx::Diagnostic d = MustFail(PixelEffect("", r.body));
  EXPECT_EQ(d.message, r.message) << r.what;
  // Every body is a single line, so one number serves the whole table. It depends on how many
  // lines PixelEffect puts before the body and has to change with that wrapper.
  EXPECT_EQ(d.line, 6) << r.what << ": " << d.Format();
}

INSTANTIATE_TEST_SUITE_P(Intrinsics, RefusedIntrinsic, ::testing::ValuesIn(kRefusals));

// Writes out a whole effect because the call has to sit in the vertex shader. The pixel shader and
// the technique are valid, and the technique compiles VS for vs_4_0, which is the use that must be
// refused.
TEST(Derivatives, AreRefusedInAVertexShader) {
  fx::Diagnostic d = MustFail(
      "float4 VS(float4 p : POSITION) : SV_Position { return p + ddx(p); }\n"
      "float4 PS() : SV_Target { return 1; }\n"
      "technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS()));\n"
      "  SetPixelShader(CompileShader(ps_4_0, PS())); } }\n");
  // Checks the position as well as the text. Columns count from 1, and 59 is where ddx starts on
  // the first line, so editing that line of the source moves the number.
  EXPECT_EQ(d.Format(), "effect.fx(1,59): error: 'ddx' can only be used in a pixel shader");
}

}  // namespace
}  // namespace fxtest
