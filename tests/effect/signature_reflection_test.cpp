// Shader signatures as reflection describes them: every element of each shader variable's
// input and output signature, with the semantic as written, its register (a render target's
// index for SV_Target, none for SV_Depth), the system value it carries, its component type,
// the components it has and, of an input, the components the shader reads (of an output,
// the ones it never writes: none, since every output is written on return).
#include "effect_draw_fixture.h"

namespace fxtest {
namespace {

constexpr const char* kSource =
    "struct V { float4 pos : SV_Position; float2 uv : TEXCOORD0; nointerpolation uint tag : TAG; };\n"
    "V VS(float3 p : POSITION, float4 colour : COLOR, uint id : SV_VertexID, float2 uv : TEXCOORD13,\n"
    "     uint instance : SV_InstanceID, int2 shade : SHADE) {\n"
    "  V v; v.pos = float4(p, 1); v.uv = float2(uv.x, colour.y); v.tag = id + instance + shade.y;\n"
    "  return v; }\n"
    "struct Out { float4 c0 : SV_Target0; float4 c2 : SV_Target2; float d : SV_Depth; };\n"
    "Out PS(V v, bool front : SV_IsFrontFace, uint prim : SV_PrimitiveID) {\n"
    "  Out o; o.c0 = float4(v.uv, 0, 1); o.c2 = v.pos.zzzz + prim; o.d = front ? 0.5 : 0.25;\n"
    "  return o; }\n"
    "VertexShader Vs = CompileShader(vs_4_0, VS());\n"
    "PixelShader Ps = CompileShader(ps_4_0, PS());\n"
    "PixelShader Choices[2] = {NULL, CompileShader(ps_4_0, PS())};\n"
    "technique10 T { pass P { SetVertexShader(Vs); SetPixelShader(Ps); } }\n";

constexpr auto F = D3D10_REGISTER_COMPONENT_FLOAT32, U = D3D10_REGISTER_COMPONENT_UINT32,
               I = D3D10_REGISTER_COMPONENT_SINT32;

// Registers follow the order of declaration, one element each.
const SignatureRow kRows[] = {
    {"Vs", true, 0, "POSITION", 0, 0, D3D10_NAME_UNDEFINED, F, 0x7, 0x7},
    {"Vs", true, 1, "COLOR", 0, 1, D3D10_NAME_UNDEFINED, F, 0xf, 0x2},  // only .y read
    {"Vs", true, 2, "SV_VertexID", 0, 2, D3D10_NAME_VERTEX_ID, U, 0x1, 0x1},
    {"Vs", true, 3, "TEXCOORD", 13, 3, D3D10_NAME_UNDEFINED, F, 0x3, 0x1},  // only .x read
    {"Vs", true, 4, "SV_InstanceID", 0, 4, D3D10_NAME_INSTANCE_ID, U, 0x1, 0x1},
    {"Vs", true, 5, "SHADE", 0, 5, D3D10_NAME_UNDEFINED, I, 0x3, 0x2},  // only .y read
    {"Vs", false, 0, "SV_Position", 0, 0, D3D10_NAME_POSITION, F, 0xf, 0},
    {"Vs", false, 1, "TEXCOORD", 0, 1, D3D10_NAME_UNDEFINED, F, 0x3, 0},
    {"Vs", false, 2, "TAG", 0, 2, D3D10_NAME_UNDEFINED, U, 0x1, 0},
    {"Ps", true, 0, "SV_Position", 0, 0, D3D10_NAME_POSITION, F, 0xf, 0x4},  // only .z read
    {"Ps", true, 1, "TEXCOORD", 0, 1, D3D10_NAME_UNDEFINED, F, 0x3, 0x3},
    {"Ps", true, 2, "TAG", 0, 2, D3D10_NAME_UNDEFINED, U, 0x1, 0x0},         // not read
    {"Ps", true, 3, "SV_IsFrontFace", 0, 3, D3D10_NAME_IS_FRONT_FACE, U, 0x1, 0x1},
    {"Ps", true, 4, "SV_PrimitiveID", 0, 4, D3D10_NAME_PRIMITIVE_ID, U, 0x1, 0x1},
    {"Ps", false, 0, "SV_Target", 0, 0, D3D10_NAME_TARGET, F, 0xf, 0},
    {"Ps", false, 1, "SV_Target", 2, 2, D3D10_NAME_TARGET, F, 0xf, 0},
    {"Ps", false, 2, "SV_Depth", 0, ~0u, D3D10_NAME_DEPTH, F, 0x1, 0},
};

using SignatureReflection = EffectDeviceTest;

TEST_F(SignatureReflection, EveryElementIsDescribed) {
  std::string errors;
  ASSERT_EQ(Compile(kSource, &errors), S_OK) << errors;
  for (const SignatureRow& r : kRows) ExpectSignatureElement(r);
}

// The counts the shader description gives are the elements there are; one past them, a
// NULL element, a bad index and an invalid variable all fail without touching a pointer.
TEST_F(SignatureReflection, ElementsPastTheEndAndNullShadersHaveNone) {
  std::string errors;
  ASSERT_EQ(Compile(kSource, &errors), S_OK) << errors;
  ID3D10EffectShaderVariable* vs = effect_->GetVariableByName("Vs")->AsShader();
  D3D10_EFFECT_SHADER_DESC shader;
  ASSERT_EQ(vs->GetShaderDesc(0, &shader), S_OK);
  EXPECT_EQ(shader.NumInputSignatureEntries, 6u);
  EXPECT_EQ(shader.NumOutputSignatureEntries, 3u);
  D3D10_SIGNATURE_PARAMETER_DESC d;
  EXPECT_EQ(vs->GetInputSignatureElementDesc(0, 6, &d), E_INVALIDARG);
  EXPECT_EQ(d.SemanticName, nullptr);
  EXPECT_EQ(vs->GetOutputSignatureElementDesc(0, 3, &d), E_INVALIDARG);
  EXPECT_EQ(vs->GetInputSignatureElementDesc(1, 0, &d), E_INVALIDARG) << "no element 1";
  EXPECT_EQ(vs->GetInputSignatureElementDesc(0, 0, nullptr), E_INVALIDARG);
  ID3D10EffectShaderVariable* choices = effect_->GetVariableByName("Choices")->AsShader();
  EXPECT_EQ(choices->GetOutputSignatureElementDesc(0, 0, &d), E_INVALIDARG) << "NULL";
  ASSERT_EQ(choices->GetOutputSignatureElementDesc(1, 2, &d), S_OK);
  EXPECT_STREQ(d.SemanticName, "SV_Depth");
  ID3D10EffectShaderVariable* missing = effect_->GetVariableByName("Nothing")->AsShader();
  EXPECT_FALSE(missing->IsValid());
  EXPECT_EQ(missing->GetInputSignatureElementDesc(0, 0, &d), E_FAIL);
}

}  // namespace
}  // namespace fxtest
