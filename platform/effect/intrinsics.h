// The intrinsic functions of the subset, named once for the checker and code generation.
#pragma once

#include <cstdint>
#include <string>

namespace fx {

#define FX_INTRINSICS(X)                                                                    \
  X(Mul, "mul") X(Dot, "dot") X(Cross, "cross") X(Normalize, "normalize")                  \
  X(Length, "length") X(Distance, "distance") X(Saturate, "saturate") X(Clamp, "clamp")    \
  X(Lerp, "lerp") X(Min, "min") X(Max, "max") X(Abs, "abs") X(Sign, "sign")                \
  X(Floor, "floor") X(Ceil, "ceil") X(Frac, "frac") X(Fmod, "fmod") X(Step, "step")        \
  X(Smoothstep, "smoothstep") X(Sqrt, "sqrt") X(Rsqrt, "rsqrt") X(Pow, "pow")              \
  X(Exp, "exp") X(Exp2, "exp2") X(Log, "log") X(Log2, "log2") X(Sin, "sin") X(Cos, "cos")  \
  X(Tan, "tan") X(Asin, "asin") X(Acos, "acos") X(Atan, "atan") X(Atan2, "atan2")          \
  X(Reflect, "reflect") X(Transpose, "transpose") X(Clip, "clip") X(Any, "any")            \
  X(All, "all")

enum class Intrinsic : uint8_t {
#define FX_ENUM(id, name) id,
  FX_INTRINSICS(FX_ENUM)
#undef FX_ENUM
};

// -1 when name is not an intrinsic.
int FindIntrinsic(const std::string& name);

}  // namespace fx
