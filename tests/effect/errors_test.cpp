// Bad effect files: each must fail with the message, line and column a person editing the
// file needs. The wrapper lines around a body are fixed, so positions in bodies start on
// line 2 (see Wrap).
#include "effect_fixture.h"

namespace fxtest {
namespace {

const char* kPassCalls =
    "SetVertexShader(CompileShader(vs_4_0, VS())); SetPixelShader(CompileShader(ps_4_0, PS()));";

// Line 1 declares the matrices; the case's text starts on line 2; the technique follows, its
// pass making the given calls (column 34 onwards).
std::string Wrap(const std::string& text, const std::string& calls = kPassCalls) {
  return "float4x4 Worldmatrix; float4 Colour = {1, 0, 0, 1};\n" + text +
         "\ntechnique10 Triangle { pass P0 { " + calls + " } }\n";
}

const char* kPS = "float4 PS(float4 p : SV_Position) : SV_Target { return Colour; }\n";

struct BadCase {
  const char* what;
  std::string source;
  int line, column;
  const char* message;
};

std::string VS(const std::string& body) {
  return "float4 VS(float3 p : POSITION) : SV_Position {\n" + body + "\n}\n" + kPS;
}

const BadCase kBad[] = {
    {"missing semicolon after return", Wrap(VS("  return float4(p, 1)\n")), 5, 1,
     "expected ';' after return value, found '}'"},
    {"undeclared variable", Wrap(VS("  return mul(float4(p, 1), Worldmatrx);")), 3, 28,
     "'Worldmatrx' is not declared"},
    {"widening without a cast", Wrap(VS("  float4 q = p;\n  return q;")), 3, 14,
     "cannot assign float3 to float4 without a cast"},
    {"return type mismatch", Wrap(VS("  return p;")), 3, 10,
     "cannot return float3 from a function returning float4 without a cast"},
    {"unclosed parenthesis says where it opened", Wrap(VS("  return float4((p, 1);")), 3, 23,
     "expected ')' to close '(' at line 3, column 16, found ';'"},
    {"unclosed block at end of file", "float4 VS(float3 p : POSITION) : SV_Position {\n  return float4(p, 1);\n", 3, 1,
     "expected '}' to close '{' at line 1, column 46, found end of file"},
    {"direct recursion", Wrap("float Loop(float x) { return Loop(x); }\n" + VS("  return float4(p, Loop(1));")), 2, 30,
     "function 'Loop' calls itself"},
    {"mutual recursion", Wrap("float B(float x);\nfloat A(float x) { return B(x); }\nfloat B(float x) { return A(x); }\n" + VS("  return float4(p, A(1));")), 4, 27,
     "function 'A' calls itself through 'B'"},
    {"texture objects are outside the subset", Wrap("Texture2D Picture;\n" + VS("  return float4(p, 1);")), 2, 1,
     "texture and sampler objects are not supported ('Texture2D')"},
    {"sampler objects are outside the subset", Wrap("SamplerState Smooth;\n" + VS("  return float4(p, 1);")), 2, 1,
     "texture and sampler objects are not supported ('SamplerState')"},
    {"a missing include file", "#include \"common.fx\"\n", 1, 10,
     "cannot open #include file 'common.fx'"},
    {"swizzle past the end", Wrap(VS("  return float4(p.xyw, 1);")), 3, 19,
     "swizzle 'xyw' reaches past the end of float3"},
    {"mixed swizzle sets", Wrap(VS("  return float4(p.xg, 1, 1);")), 3, 19, "swizzle 'xg' mixes xyzw and rgba"},
    {"assigning to a uniform", Wrap(VS("  Colour = 1;\n  return float4(p, 1);")), 3, 3,
     "cannot assign to 'Colour': global variables are read-only in shaders (declare it static)"},
    {"constructor with too few components", Wrap(VS("  return float4(p.xy, 1);")), 3, 10,
     "float4 needs 4 components, found 3"},
    {"mul of a struct", Wrap("struct S { float a; };\n" + VS("  S s = (S)0;\n  return mul(s, Worldmatrix);")), 5, 14,
     "'mul' cannot take S"},
    {"wrong intrinsic argument count", Wrap(VS("  return float4(p, dot(p));")), 3, 20, "'dot' takes 2 arguments, found 1"},
    {"break outside a loop", Wrap(VS("  break;\n  return float4(p, 1);")), 3, 3, "'break' outside a loop"},
    {"missing return on a path", Wrap(VS("  if (p.x > 0) return float4(p, 1);")), 2, 8,
     "function 'VS' does not return a value on every path"},
    {"vertex input without a semantic", Wrap("float4 VS(float3 p) : SV_Position { return float4(p, 1); }\n" + std::string(kPS)), 2, 8,
     "vertex shader 'VS': parameter 'p' needs a semantic"},
    {"discard in a vertex shader", Wrap(VS("  discard;\n  return float4(p, 1);")), 3, 3,
     "'discard' can only be used in a pixel shader"},
    {"pixel shader reads what the vertex shader does not write",
     Wrap("float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1); }\n"
          "float4 PS(float4 c : COLOR0) : SV_Target { return c; }\n"), 5, 117,
     "pixel shader 'PS' reads 'COLOR', which vertex shader 'VS' does not write"},
    {"unknown shader function in a pass", "float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1); }\n"
     "technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VSS())); } }\n", 2, 64, "'VSS' is not declared"},
    {"wrong profile", "float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1); }\n"
     "technique10 T { pass P { SetVertexShader(CompileShader(ps_4_0, VS())); } }\n", 2, 56,
     "profile 'ps_4_0' cannot be used for the vertex shader; use vs_4_0"},
    {"unknown state member", Wrap("RasterizerState Cull { CullMod = NONE; };\n" + VS("  return float4(p, 1);")), 2, 24,
     "'CullMod' is not a member of RasterizerState"},
    {"an index on a state member that has one value", Wrap("RasterizerState Cull { CullMode[1] = NONE; };\n" + VS("  return float4(p, 1);")), 2, 24,
     "'CullMode' takes no index"},
    {"unknown state value", Wrap("RasterizerState Cull { CullMode = NOTHING; };\n" + VS("  return float4(p, 1);")), 2, 35,
     "'NOTHING' is not a value of 'CullMode' (expected one of NONE, FRONT, BACK)"},
    {"a numeric state value outside the enum", Wrap("BlendState Mix { SrcBlend = 999; };\n" + VS("  return float4(p, 1);")), 2, 29,
     "999 is not a value of 'SrcBlend' (expected one of ZERO, ONE, SRC_COLOR, INV_SRC_COLOR, SRC_ALPHA, "
     "INV_SRC_ALPHA, DEST_ALPHA, INV_DEST_ALPHA, DEST_COLOR, INV_DEST_COLOR, SRC_ALPHA_SAT, BLEND_FACTOR, "
     "INV_BLEND_FACTOR)"},
    {"a numeric cull mode past the last", Wrap("RasterizerState Cull { CullMode = 4; };\n" + VS("  return float4(p, 1);")), 2, 35,
     "4 is not a value of 'CullMode' (expected one of NONE, FRONT, BACK)"},
    {"a float state value beyond any int", Wrap("RasterizerState Fill { FillMode = 1e30; };\n" + VS("  return float4(p, 1);")), 2, 35,
     "the value of 'FillMode' is out of range"},
    {"a stencil mask over a byte", Wrap("DepthStencilState Masked { StencilReadMask = 256; };\n" + VS("  return float4(p, 1);")), 2, 46,
     "StencilReadMask must be from 0 to 0xFF"},
    {"a write mask over four bits", Wrap("BlendState Mask { RenderTargetWriteMask[0] = 16; };\n" + VS("  return float4(p, 1);")), 2, 46,
     "RenderTargetWriteMask must be from 0 to 0x0F"},
    {"a negative stencil mask", Wrap("DepthStencilState Masked { StencilWriteMask = -1; };\n" + VS("  return float4(p, 1);")), 2, 47,
     "StencilWriteMask must be from 0 to 0xFF"},
    {"a shader variable of another stage", Wrap(VS("  return float4(p, 1);") + "PixelShader Ps = CompileShader(ps_4_0, PS());",
          "SetVertexShader(Ps);"), 7, 50,
     "'Ps' is a PixelShader variable, not a VertexShader"},
    {"an array of shaders named without an index",
     Wrap(VS("  return float4(p, 1);") + "PixelShader Shaders[2] = { CompileShader(ps_4_0, PS()), NULL };",
          "SetVertexShader(CompileShader(vs_4_0, VS())); SetPixelShader(Shaders);"), 7, 95,
     "'Shaders' is an array; name one element, such as Shaders[0]"},
    {"an index on a shader variable that is no array",
     Wrap(VS("  return float4(p, 1);") + "PixelShader Ps = CompileShader(ps_4_0, PS());",
          "SetVertexShader(CompileShader(vs_4_0, VS())); SetPixelShader(Ps[0]);"), 7, 95,
     "'Ps' is not an array"},
    {"an array of shaders with too few shaders",
     Wrap(VS("  return float4(p, 1);") + "PixelShader Shaders[3] = { CompileShader(ps_4_0, PS()), NULL };"), 6, 13,
     "'Shaders' has 3 elements but 2 shaders"},
    {"a rasterizer state with an argument", Wrap("RasterizerState Solid { CullMode = NONE; };\n" + VS("  return float4(p, 1);"),
          "SetVertexShader(CompileShader(vs_4_0, VS())); SetRasterizerState(Solid, 1);"), 8, 106,
     "too many arguments for the RasterizerState"},
    {"a pass named twice", Wrap(VS("  return float4(p, 1);"), std::string(kPassCalls) + " } pass P0 { " + kPassCalls), 7, 132,
     "technique 'Triangle' already has a pass 'P0'"},
    {"a technique without passes", Wrap(VS("  return float4(p, 1);") + "technique10 Empty { }"), 6, 13,
     "technique 'Empty' has no passes"},
    {"an index past the end of a state array",
     Wrap("BlendState Blends[2] { { BlendEnable[0] = TRUE; }, { BlendEnable[0] = FALSE; } };\n" +
          VS("  return float4(p, 1);"),
          "SetVertexShader(CompileShader(vs_4_0, VS())); SetBlendState(Blends[2], float4(0, 0, 0, 0), 0xFFFFFFFF);"),
     8, 94, "index 2 is outside 'Blends', which has 2 elements"},
    {"a state array with too few blocks", Wrap("BlendState Blends[3] { { BlendEnable[0] = TRUE; } };\n" + VS("  return float4(p, 1);")), 2, 12,
     "'Blends' has 3 elements but 1 state blocks"},
    {"a state variable where a shader goes", Wrap("RasterizerState Solid { CullMode = NONE; };\n" + VS("  return float4(p, 1);"),
          "SetVertexShader(CompileShader(vs_4_0, VS())); SetPixelShader(Solid);"), 8, 95,
     "'Solid' is not a PixelShader variable"},
    {"an effect object inside a shader", Wrap("VertexShader Vs = NULL;\n" + VS("  return float4(p, Vs);")), 4, 20,
     "'Vs' is an effect object; only a pass can use it"},
    {"a string parameter", Wrap("float4 VS(string s, float3 p : POSITION) : SV_Position { return float4(p, 1); }\n" + std::string(kPS)), 2, 11,
     "'string' variables can only be declared at the top level of the effect"},
    {"an annotation that is not a constant", Wrap("float Gain < float Min = Colour.x; > = 1;\n" + VS("  return float4(p, Gain);")), 2, 26,
     "the value of annotation 'Min' must be a constant"},
    {"an annotation named twice", Wrap("float Gain < float Min = 0; int Min = 1; > = 1;\n" + VS("  return float4(p, Gain);")), 2, 33,
     "duplicate annotation 'Min'"},
    {"an annotation string without quotes", Wrap("float Gain < string Name = Gain; > = 1;\n" + VS("  return float4(p, Gain);")), 2, 28,
     "expected a string in double quotes, found 'Gain'"},
    {"non-constant global initializer", Wrap("float Scale = Colour.x;\n" + VS("  return float4(p, 1);")), 2, 15,
     "'Scale': initial value must be a literal expression; it reads 'Colour', which the application sets"},
    {"operator on a struct", Wrap("struct S { float a; };\n" + VS("  S s; s.a = 1;\n  return float4(p, 1) + s;")), 5, 23,
     "operator '+' cannot be applied to float4 and S"},
    {"unknown struct member", Wrap("struct S { float a; };\n" + VS("  S s; s.b = 1;\n  return float4(p, 1);")), 4, 10,
     "struct 'S' has no member 'b'"},
    {"redefinition in one scope", Wrap(VS("  float a = 1; float a = 2;\n  return float4(p, a);")), 3, 22, "redefinition of 'a'"},
    {"a void function returning a value", Wrap("void F() { return 1; }\n" + VS("  return float4(p, 1);")), 2, 19,
     "void function 'F' cannot return a value"},
    {"a bare return from a float function", Wrap("float F() { return; }\n" + VS("  return float4(p, F());")), 2, 13,
     "function 'F' must return a float"},
    {"a do-while condition that is a matrix", Wrap(VS("  int i = 0; do { i++; } while (Worldmatrix);\n  return float4(p, 1);")), 3, 33,
     "the condition of 'while' must be a scalar, found float4x4"},
    {"an if condition that is a vector", Wrap(VS("  if (p) p.x = 1;\n  return float4(p, 1);")), 3, 7,
     "the condition of 'if' must be a scalar, found float3"},
    {"'~' on a float", Wrap(VS("  float a = ~p.x;\n  return float4(p, a);")), 3, 13,
     "operator '~' needs an integer, found float"},
    {"'|=' with a float operand", Wrap(VS("  int i = 1; i |= p.x;\n  return float4(p, 1);")), 3, 16,
     "operator '|=' needs integer operands"},
    {"'|=' into a float", Wrap(VS("  float f = 1; f |= 2;\n  return float4(p, f);")), 3, 18,
     "operator '|=' needs integer operands"},
    {"continue in a switch outside a loop", Wrap(VS("  int i = 1; switch (i) { case 1: continue; default: break; }\n  return float4(p, 1);")), 3, 35,
     "'continue' outside a loop"},
    {"a float case label", Wrap(VS("  int i = 1; switch (i) { case 1.5: break; default: break; }\n  return float4(p, 1);")), 3, 32,
     "a case value must be a constant integer expression"},
    {"a technique named twice", Wrap(VS("  return float4(p, 1);") + "technique10 Triangle { pass P0 { " + kPassCalls + " } }"), 7, 13,
     "redefinition of technique 'Triangle'"},
    {"no technique", "float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1); }\n", 1, 1,
     "the effect has no technique"},
    {"packoffset that would straddle a register", Wrap("cbuffer B { float4 a : packoffset(c0.y); }\n" + VS("  return float4(p, a.x);")), 2, 35,
     "'a' (float4) cannot start at component y of a register"},
    {"packoffset naming the last component for a float2", Wrap("cbuffer B { float2 v : packoffset(c0.w); }\n" + VS("  return float4(p, v.x);")), 2, 35,
     "'v' (float2) cannot start at component w of a register"},
    {"packoffset with two component letters", Wrap("cbuffer B { float a : packoffset(c0.xy); }\n" + VS("  return float4(p, a);")), 2, 37,
     "expected a component x, y, z or w in packoffset, found 'xy'"},
    {"packoffset onto another variable", Wrap("cbuffer B { float4 a : packoffset(c1); float b : packoffset(c1.w); }\n" + VS("  return float4(p, b);")), 2, 61,
     "'b' overlaps 'a' in constant buffer 'B'"},
    {"packoffset outside a cbuffer", Wrap("float g : packoffset(c0);\n" + VS("  return float4(p, g);")), 2, 22,
     "packoffset can only be used inside a cbuffer"},
    {"packoffset names a constant register", Wrap("cbuffer B { float a : packoffset(b0); }\n" + VS("  return float4(p, a);")), 2, 34,
     "expected a constant register c0 to c4095 in packoffset, found 'b0'"},
    {"stray character", Wrap(VS("  return float4(p, 1) @;")), 3, 23, "unexpected character '@'"},
    {"a DEL byte is named by its value", Wrap(VS("  return float4(p, 1) \x7f;")), 3, 23, "unexpected byte 0x7F"},
    {"an unterminated comment says where it starts", "float4 x;\n  /* never closed\n\n", 2, 3, "unterminated comment"},
    {"a technique holding something other than passes", Wrap(VS("  return float4(p, 1);") + "technique10 Bad { pas P0 { } }"), 6, 19,
     "expected 'pass' or '}' in the technique, found 'pas'"},
    {"an unknown pass call", Wrap(VS("  return float4(p, 1);"), std::string("SetSomething(1); ") + kPassCalls), 7, 34,
     "unknown pass call 'SetSomething'"},
    {"a pass setting its vertex shader twice", Wrap(VS("  return float4(p, 1);"), std::string(kPassCalls) + " SetVertexShader(CompileShader(vs_4_0, VS()));"),
     7, 125, "the pass already calls SetVertexShader"},
    {"a pass setting its blend state twice",
     Wrap(VS("  return float4(p, 1);"), std::string("SetBlendState(NULL, float4(0, 0, 0, 0), 0xFFFFFFFF); ") +
          "SetBlendState(NULL, float4(0, 0, 0, 0), 0xFFFFFFFF); " + kPassCalls),
     7, 87, "the pass already calls SetBlendState"},
    {"an fx_2_0 pass assignment", Wrap(VS("  return float4(p, 1);"), "VertexShader = compile vs_2_0 VS();"), 7, 34,
     "fx_2_0 style pass assignments ('VertexShader = ...') are not supported; use SetVertexShader(CompileShader(...)) and "
     "the other Set...() calls"},
    {"a pixel input of another semantic index than the vertex output",
     Wrap("struct V { float4 p : SV_Position; float4 t : TEXCOORD0; };\n"
          "V VS(float3 p : POSITION) { V v; v.p = float4(p, 1); v.t = 1; return v; }\n"
          "float4 PS(float4 t : TEXCOORD1) : SV_Target { return t; }"), 5, 117,
     "pixel shader 'PS' reads 'TEXCOORD1', which vertex shader 'VS' does not write"},
    {"a pixel input of more components than the vertex output",
     Wrap("struct V { float4 p : SV_Position; float2 t : TEXCOORD0; };\n"
          "V VS(float3 p : POSITION) { V v; v.p = float4(p, 1); v.t = 1; return v; }\n"
          "float4 PS(float3 t : TEXCOORD0) : SV_Target { return float4(t, 1); }"), 5, 117,
     "pixel shader 'PS' reads 3 components of 'TEXCOORD0', but vertex shader 'VS' writes 2"},
    {"a state value past int's range", Wrap("RasterizerState R { DepthBias = 2147483648.0; };\n" + VS("  return float4(p, 1);")), 2, 33,
     "the value of 'DepthBias' is out of range"},
    {"a vector for a state's number", Wrap("RasterizerState R { DepthBias = float2(1, 2); };\n" + VS("  return float4(p, 1);")), 2, 33,
     "the value of 'DepthBias' must be a constant"},
    {"a vector for a state's float", Wrap("RasterizerState R { DepthBiasClamp = float2(1, 2); };\n" + VS("  return float4(p, 1);")), 2, 38,
     "the value of 'DepthBiasClamp' must be a constant number"},
    {"an index on a state member that has one", Wrap("BlendState B { AlphaToCoverageEnable[1] = TRUE; };\n" + VS("  return float4(p, 1);")), 2, 16,
     "'AlphaToCoverageEnable' takes no index"},
    {"a shader variable initialized from another",
     Wrap(VS("  return float4(p, 1);") + "VertexShader A = CompileShader(vs_4_0, VS()); VertexShader B = A;"), 6, 64,
     "expected CompileShader(...) or NULL, found 'A'"},
};

class BadFile : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadFile, FailsWithPlaceAndMessage) {
  const BadCase& c = GetParam();
  fx::Diagnostic d = MustFail(c.source);
  EXPECT_EQ(d.message, c.message) << c.what;
  EXPECT_EQ(d.line, c.line) << c.what << ": " << d.Format();
  EXPECT_EQ(d.column, c.column) << c.what << ": " << d.Format();
  EXPECT_EQ(d.Format().rfind("effect.fx(" + std::to_string(c.line) + "," + std::to_string(c.column) + "): error: ", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Diagnostics, BadFile, ::testing::ValuesIn(kBad));

// Files that compile, with the platform's warnings: each at the place the user needs, in the
// order found, numbered and worded as the platform's compiler words them.
struct WarningCase {
  const char* what;
  std::string source;
  std::vector<std::string> warnings;
};

const char* kTruncation = "warning X3206: implicit truncation of vector type";
const char* kDivision = "warning X4008: floating point division by zero";

std::string At(int line, int column, const std::string& text) {
  return "effect.fx(" + std::to_string(line) + "," + std::to_string(column) + "): " + text;
}

const WarningCase kWarnings[] = {
    {"a vector assigned to a shorter one", Wrap(VS("  float2 q = p;\n  return float4(q, 0, 1);")),
     {At(3, 14, kTruncation)}},
    {"a vector assigned to a scalar", Wrap(VS("  float s = p;\n  return float4(p, s);")),
     {At(3, 13, kTruncation)}},
    {"operands of different lengths", Wrap(VS("  return float4(p + Colour, 1);")), {At(3, 21, kTruncation)}},
    {"a matrix to fewer rows and columns", Wrap(VS("  float3x3 m = Worldmatrix;\n  return float4(mul(p, m), 1);")),
     {At(3, 16, kTruncation)}},
    {"a return value truncated", Wrap("float2 F(float3 v) { return v; }\n" + VS("  return float4(F(p), 0, 1);")),
     {At(2, 29, kTruncation)}},
    {"an out parameter's value truncated into its argument",
     Wrap("void H(out float4 v) { v = 1; }\n" + VS("  float s;\n  H(s);\n  return float4(p, s);")), {At(5, 5, kTruncation)}},
    {"an inout argument truncated on its way in",
     Wrap("void I(inout float2 v) { v += 1; }\n" + VS("  float4 t = float4(p, 1);\n  I(t);\n  return t;")), {At(5, 5, kTruncation)}},
    {"an out argument of the parameter's own type", Wrap("void H(out float4 v) { v = 1; }\n" + VS("  float4 t;\n  H(t);\n  return t;")), {}},
    {"an explicit cast says it on purpose", Wrap(VS("  float2 q = (float2)p;\n  return float4(q, 0, 1);")), {}},
    {"a float division by a constant zero", Wrap(VS("  return float4(p / 0.0, 1);")), {At(3, 17, kDivision)}},
    {"a float division by a zero folded from an expression", Wrap(VS("  float z = 1 - 1.0;\n  return float4(p, 1) / (2 * 0.0);")),
     {At(4, 10, kDivision)}},
    {"a float division by a non-zero constant", Wrap(VS("  return float4(p / 2.0, 1);")), {}},
    {"one warning twice on a line, at each place", Wrap(VS("  float2 q = p; float2 r = p;\n  return float4(q, r);")),
     {At(3, 14, kTruncation), At(3, 28, kTruncation)}},
    {"two warnings in the order found", Wrap(VS("  float2 q = p / 0;\n  return float4(q, 0, 1);")),
     {At(3, 14, kDivision), At(3, 14, kTruncation)}},
    {"shader model 4.1 profiles", Wrap(VS("  return float4(p, 1);"), "SetVertexShader(CompileShader(vs_4_1, VS())); SetPixelShader(CompileShader(ps_4_1, PS()));"), {}},
    {"an unknown pragma", Wrap("#pragma omp parallel\n" + VS("  return float4(p, 1);")),
     {At(2, 9, "warning X3568: 'omp': unknown pragma ignored")}},
    {"pragmas the platform knows", Wrap("#pragma message(\"hello\")\n#pragma pack_matrix(row_major)\n#pragma once\n#pragma def(vs_4_0, c0, 0, 0, 0, 0)\n" + VS("  return float4(p, 1);")), {}},
    {"a macro redefined with another body", Wrap("#define OBJ (1-1)\n#define OBJ (1)\n" + VS("  return float4(p, OBJ);")),
     {At(3, 9, "warning X1519: 'OBJ': macro redefinition; this replaces its definition at effect.fx(2,9)")}},
    {"a macro redefined with other white space", Wrap("#define OBJ (1-1)\n#define OBJ (1 - 1)\n" + VS("  return float4(p, OBJ);")),
     {At(3, 9, "warning X1519: 'OBJ': macro redefinition; this replaces its definition at effect.fx(2,9)")}},
    {"a macro redefined with one token changed", Wrap("#define OBJ (1-1)\n#define OBJ (1+1)\n" + VS("  return float4(p, OBJ);")),
     {At(3, 9, "warning X1519: 'OBJ': macro redefinition; this replaces its definition at effect.fx(2,9)")}},
    {"a macro redefined with other parameter names", Wrap("#define F(a) 1\n#define F(b) 1\n" + VS("  return float4(p, F(0));")),
     {At(3, 9, "warning X1519: 'F': macro redefinition; this replaces its definition at effect.fx(2,9)")}},
    {"a function-like macro redefined object-like", Wrap("#define F(a) a\n #define F 1\n" + VS("  return float4(p, F);")),
     {At(3, 10, "warning X1519: 'F': macro redefinition; this replaces its definition at effect.fx(2,9)")}},
    {"a function-like macro repeated without white space before its body", Wrap("#define F(a) (a)\n#define F(a)(a)\n" + VS("  return float4(p, F(1));")), {}},
    {"a macro repeated the same way", Wrap("#define OBJ (1-1)\n#define OBJ  (1-1)\n" + VS("  return float4(p, OBJ);")), {}},
    {"a warning turned off by #pragma warning", Wrap("#pragma warning(disable : 3206 4008)\n" + VS("  float2 q = p / 0;\n  return float4(q, 0, 1);")), {}},
    {"a warning turned off and on again", Wrap("#pragma warning(disable : 3206)\n#pragma warning(default : 3206)\n" + VS("  float2 q = p;\n  return float4(q, 0, 1);")),
     {At(5, 14, kTruncation)}},
};

class WarnedFile : public ::testing::TestWithParam<WarningCase> {};

TEST_P(WarnedFile, CompilesWithTheWarnings) {
  const WarningCase& c = GetParam();
  fx::CompiledEffect effect = MustCompile(c.source);
  std::vector<std::string> got;
  for (const fx::Diagnostic& w : effect.warnings) got.push_back(w.Format());
  EXPECT_EQ(got, c.warnings) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Diagnostics, WarnedFile, ::testing::ValuesIn(kWarnings));

// A define given to the compiler and defined again in the file: the warning says the old
// definition was the compiler's.
TEST(WarnedDefine, ACompilerDefineRedefinedSaysWhereTheOldOneCameFrom) {
  fx::CompiledEffect effect;
  fx::Diagnostic error;
  ASSERT_TRUE(fx::CompileEffect(Wrap("#define N 3\n" + VS("  return float4(p, N);")), "effect.fx",
                                {{"N", "2"}}, &effect, &error))
      << error.Format();
  ASSERT_EQ(effect.warnings.size(), 1u);
  EXPECT_EQ(effect.warnings[0].Format(),
            At(2, 9, "warning X1519: 'N': macro redefinition; this replaces its definition among the compiler's defines"));
}

}  // namespace
}  // namespace fxtest
