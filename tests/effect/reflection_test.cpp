// The effect's objects as a program inspects them: annotations, struct members and array
// elements, string, shader and state variables, descriptions and their counts, and the
// invalid objects every failed look-up returns.
#include <algorithm>
#include <cctype>
#include <functional>

#include "effect_draw_fixture.h"

namespace fxtest {
namespace {

const char* kEffect = R"(
  struct Light { float3 direction : DIRECTION; float intensity : INTENSITY; };
  Light Sun : SUNLIGHT < string UIName = "Sun"; > = { 0, -1, 0, 0.5 };
  float Gain < string UIName = "Gain"; float Min = 0; float Max = 4; int Steps = 8; float2 Range = {0, 4}; > = 2;
  float4 Palette[3] = { 1, 0, 0, 1,  0, 1, 0, 1,  0, 0, 1, 1 };
  int Counts[2] = { 3, -4 };
  float2x2 Turns[2] = { 1, 2, 3, 4,  5, 6, 7, 8 };
  float2 Grid[2][3] = { 0, 1, 2, 3, 4, 5,  6, 7, 8, 9, 10, 11 };
  string Title : TITLE = "Two passes";
  string Labels[2] = { "first", "second" };

  float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1); }
  float4 Moved(float3 p : POSITION, float2 t : TEXCOORD0) : SV_Position { return float4(p.xy + t, p.z, 1); }
  float4 Red() : SV_Target { return float4(Sun.intensity, 0, Gain * 0, 1); }
  float4 Tinted() : SV_Target { return Palette[1] * Counts[0]; }

  VertexShader Vs = CompileShader(vs_4_0, VS());
  VertexShader Choices[2] = { CompileShader(vs_4_0, Moved()), NULL };
  PixelShader Ps < string Role = "colour"; > = CompileShader(ps_4_0, Red());
  BlendState Blends[2] < int Count = 2; > {
    { BlendEnable[0] = FALSE; },
    { BlendEnable[0] = TRUE; SrcBlend = SRC_ALPHA; DestBlend = INV_SRC_ALPHA; }
  };
  RasterizerState NoCull { CullMode = NONE; FrontCounterClockwise = TRUE; };
  DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };

  technique10 Main < string Author = "fx"; float Version = 1.5; > {
    pass First < bool Enabled = true; > {
      SetVertexShader(Vs); SetPixelShader(Ps);
      SetBlendState(Blends[1], float4(0.25, 0.5, 0.75, 1), 0x0000FFFF);
      SetRasterizerState(NoCull); SetDepthStencilState(NoDepth, 7);
    }
    pass Second { SetVertexShader(Vs); SetPixelShader(CompileShader(ps_4_0, Tinted())); }
    pass Third { SetVertexShader(Choices[0]); SetGeometryShader(NULL); SetPixelShader(Ps); }
  }
)";

class Reflection : public EffectDeviceTest {
 protected:
  void SetUp() override {
    EffectDeviceTest::SetUp();
    std::string errors;
    ASSERT_EQ(Compile(kEffect, &errors), S_OK) << errors;
  }
  ID3D10EffectVariable* Var(const char* name) { return effect_->GetVariableByName(name); }
};

TEST_F(Reflection, TheEffectCountsEveryGlobalAndTechnique) {
  D3D10_EFFECT_DESC d;
  ASSERT_EQ(effect_->GetDesc(&d), S_OK);
  // the numbers, then Title, Labels, Vs, Choices, Ps, Blends, NoCull, NoDepth
  EXPECT_EQ(d.GlobalVariables, 14u);
  EXPECT_EQ(d.Techniques, 1u);
  const char* order[] = {"Sun", "Gain", "Palette", "Counts", "Turns", "Grid", "Title", "Labels",
                         "Vs", "Choices", "Ps", "Blends", "NoCull", "NoDepth"};
  for (UINT i = 0; i < 14; ++i) {
    D3D10_EFFECT_VARIABLE_DESC vd;
    ASSERT_EQ(effect_->GetVariableByIndex(i)->GetDesc(&vd), S_OK);
    EXPECT_STREQ(vd.Name, order[i]) << "variable " << i;
    EXPECT_EQ(effect_->GetVariableByName(order[i]), effect_->GetVariableByIndex(i)) << order[i];
  }
  EXPECT_FALSE(effect_->GetVariableByIndex(14)->IsValid());
  EXPECT_EQ(effect_->GetVariableBySemantic("sunlight"), Var("Sun"));
  EXPECT_EQ(effect_->GetVariableBySemantic("TITLE"), Var("Title"));
  EXPECT_FALSE(effect_->GetVariableBySemantic("DIRECTION")->IsValid());  // a member's, not a global's
  EXPECT_FALSE(effect_->GetVariableBySemantic("")->IsValid()) << "no semantic is no match";
  // A variable without a semantic describes it as null.
  D3D10_EFFECT_VARIABLE_DESC vd;
  ASSERT_EQ(Var("Gain")->GetDesc(&vd), S_OK);
  EXPECT_EQ(vd.Semantic, nullptr);
  ASSERT_EQ(Var("Sun")->GetDesc(&vd), S_OK);
  EXPECT_STREQ(vd.Semantic, "SUNLIGHT");
  // Names, unlike semantics, are matched exactly.
  EXPECT_FALSE(effect_->GetVariableByName("gain")->IsValid());
  EXPECT_FALSE(effect_->GetTechniqueByName("main")->IsValid());
  EXPECT_FALSE(effect_->GetTechniqueByIndex(0)->GetPassByName("first")->IsValid());
  EXPECT_TRUE(effect_->GetTechniqueByIndex(0)->GetPassByName("First")->IsValid());
  EXPECT_FALSE(effect_->GetTechniqueByIndex(0)->GetPassByName("Fir")->IsValid()) << "a whole name";
  EXPECT_FALSE(effect_->GetTechniqueByName("Mai")->IsValid()) << "a whole name";
  EXPECT_FALSE(effect_->GetTechniqueByIndex(1)->IsValid()) << "one technique";
}

struct AnnotationCase {
  const char* owner;
  const char* name;
  UINT index;
  const char* text;  // for strings
  float number;      // for numbers, read as float
};

TEST_F(Reflection, AnnotationsAreFoundByNameAndIndexOnEveryOwner) {
  ID3D10EffectTechnique* t = effect_->GetTechniqueByName("Main");
  ID3D10EffectPass* first = t->GetPassByName("First");
  auto owner = [&](const std::string& o, bool byName, const char* name, UINT index) {
    if (o == "Main") return byName ? t->GetAnnotationByName(name) : t->GetAnnotationByIndex(index);
    if (o == "First") return byName ? first->GetAnnotationByName(name) : first->GetAnnotationByIndex(index);
    ID3D10EffectVariable* v = Var(o.c_str());
    return byName ? v->GetAnnotationByName(name) : v->GetAnnotationByIndex(index);
  };
  const AnnotationCase cases[] = {
      {"Main", "Author", 0, "fx", 0},        {"Main", "Version", 1, nullptr, 1.5f},
      {"First", "Enabled", 0, nullptr, 1},   {"Gain", "UIName", 0, "Gain", 0},
      {"Gain", "Min", 1, nullptr, 0},        {"Gain", "Max", 2, nullptr, 4},
      {"Gain", "Steps", 3, nullptr, 8},      {"Sun", "UIName", 0, "Sun", 0},
      {"Ps", "Role", 0, "colour", 0},        {"Blends", "Count", 0, nullptr, 2},
  };
  for (const AnnotationCase& c : cases) {
    ID3D10EffectVariable* a = owner(c.owner, true, c.name, 0);
    ASSERT_TRUE(a->IsValid()) << c.owner << "." << c.name;
    std::string lower = c.name;
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_FALSE(owner(c.owner, true, lower.c_str(), 0)->IsValid())
        << c.owner << "." << lower << ": names are matched exactly";
    EXPECT_EQ(owner(c.owner, false, nullptr, c.index), a) << c.owner << "." << c.name;
    D3D10_EFFECT_VARIABLE_DESC d;
    ASSERT_EQ(a->GetDesc(&d), S_OK);
    EXPECT_STREQ(d.Name, c.name);
    EXPECT_EQ(d.BufferOffset, 0u) << c.owner << "." << c.name << ": an annotation is in no buffer";
    if (c.text) {
      LPCSTR s = nullptr;
      ASSERT_EQ(a->AsString()->GetString(&s), S_OK) << c.name;
      EXPECT_STREQ(s, c.text);
      EXPECT_FALSE(a->AsScalar()->IsValid()) << c.name;
    } else {
      float f = -1;
      ASSERT_EQ(a->AsScalar()->GetFloat(&f), S_OK) << c.name;
      EXPECT_EQ(f, c.number) << c.owner << "." << c.name;
      EXPECT_FALSE(a->AsString()->IsValid()) << c.name;
    }
  }
  float range[2] = {-1, -1};
  ASSERT_EQ(Var("Gain")->GetAnnotationByName("Range")->AsVector()->GetFloatVector(range), S_OK);
  EXPECT_EQ(range[1], 4.0f);
  // Annotations are constants.
  EXPECT_EQ(Var("Gain")->GetAnnotationByName("Max")->AsScalar()->SetFloat(9), E_FAIL);
  float max = 0;
  Var("Gain")->GetAnnotationByName("Max")->AsScalar()->GetFloat(&max);
  EXPECT_EQ(max, 4.0f);
  float nine = 9;
  EXPECT_EQ(Var("Gain")->GetAnnotationByName("Max")->SetRawValue(&nine, 0, 4), E_FAIL);
  Var("Gain")->GetAnnotationByName("Max")->AsScalar()->GetFloat(&max);
  EXPECT_EQ(max, 4.0f) << "not through the raw bytes either";
  EXPECT_FALSE(Var("Gain")->GetAnnotationByName("Mim")->IsValid());
  EXPECT_FALSE(Var("Gain")->GetAnnotationByIndex(5)->IsValid());
  EXPECT_FALSE(t->GetAnnotationByIndex(2)->IsValid());
}

TEST_F(Reflection, DescriptionsCountAnnotationsAndPasses) {
  D3D10_TECHNIQUE_DESC td;
  ASSERT_EQ(effect_->GetTechniqueByIndex(0)->GetDesc(&td), S_OK);
  EXPECT_EQ(td.Passes, 3u);
  EXPECT_EQ(td.Annotations, 2u);
  D3D10_PASS_DESC pd;
  ASSERT_EQ(effect_->GetTechniqueByIndex(0)->GetPassByIndex(0)->GetDesc(&pd), S_OK);
  EXPECT_EQ(pd.Annotations, 1u);
  EXPECT_EQ(pd.StencilRef, 7u);
  EXPECT_EQ(pd.SampleMask, 0x0000FFFFu);
  EXPECT_EQ(pd.BlendFactor[2], 0.75f);
  ASSERT_EQ(effect_->GetTechniqueByIndex(0)->GetPassByIndex(1)->GetDesc(&pd), S_OK);
  EXPECT_EQ(pd.Annotations, 0u);
  const std::pair<const char*, UINT> annotations[] = {{"Gain", 5}, {"Sun", 1}, {"Palette", 0}, {"Blends", 1}};
  for (auto [name, count] : annotations) {
    D3D10_EFFECT_VARIABLE_DESC vd;
    ASSERT_EQ(Var(name)->GetDesc(&vd), S_OK);
    EXPECT_EQ(vd.Annotations, count) << name;
  }
}

TEST_F(Reflection, StructMembersAreFoundByNameIndexAndSemantic) {
  ID3D10EffectVariable* sun = Var("Sun");
  ID3D10EffectVariable* direction = sun->GetMemberByName("direction");
  ASSERT_TRUE(direction->IsValid());
  EXPECT_EQ(sun->GetMemberByIndex(0), direction);
  EXPECT_EQ(sun->GetMemberBySemantic("direction"), direction);
  EXPECT_EQ(sun->GetMemberBySemantic("INTENSITY"), sun->GetMemberByName("intensity"));
  EXPECT_FALSE(sun->GetMemberByIndex(2)->IsValid());
  EXPECT_FALSE(sun->GetMemberByName("colour")->IsValid());
  EXPECT_FALSE(sun->GetMemberByName("Direction")->IsValid()) << "names are matched exactly";
  EXPECT_FALSE(Var("Gain")->GetMemberByIndex(0)->IsValid());  // not a struct
  D3D10_EFFECT_VARIABLE_DESC d;
  ASSERT_EQ(direction->GetDesc(&d), S_OK);
  EXPECT_STREQ(d.Name, "direction");
  EXPECT_STREQ(d.Semantic, "DIRECTION");
  float v[3];
  ASSERT_EQ(direction->AsVector()->GetFloatVector(v), S_OK);
  EXPECT_EQ(v[1], -1.0f);
  float intensity = 0;
  ASSERT_EQ(sun->GetMemberByName("intensity")->AsScalar()->GetFloat(&intensity), S_OK);
  EXPECT_EQ(intensity, 0.5f);
  // A member written alone changes that member of the struct only.
  ASSERT_EQ(sun->GetMemberByName("intensity")->AsScalar()->SetFloat(0.75f), S_OK);
  float all[4];
  ASSERT_EQ(sun->GetRawValue(all, 0, 16), S_OK);
  EXPECT_EQ(all[1], -1.0f);
  EXPECT_EQ(all[3], 0.75f);
  D3D10_EFFECT_TYPE_DESC type;
  ASSERT_EQ(sun->GetType()->GetDesc(&type), S_OK);
  EXPECT_EQ(type.Class, D3D10_SVC_STRUCT);
  EXPECT_EQ(type.Members, 2u);
  EXPECT_FALSE(sun->AsScalar()->IsValid());
}

TEST_F(Reflection, ArrayElementsReadAndWriteTheirOwnPart) {
  ID3D10EffectVariable* palette = Var("Palette");
  float green[4];
  ASSERT_EQ(palette->GetElement(1)->AsVector()->GetFloatVector(green), S_OK);
  EXPECT_EQ(green[0], 0.0f);
  EXPECT_EQ(green[1], 1.0f);
  EXPECT_FALSE(palette->GetElement(3)->IsValid());
  EXPECT_FALSE(palette->GetElement(1)->GetElement(0)->IsValid());
  EXPECT_FALSE(Var("Gain")->GetElement(0)->IsValid());
  float white[4] = {1, 1, 1, 1};
  ASSERT_EQ(palette->GetElement(2)->AsVector()->SetFloatVector(white), S_OK);
  float back[12];
  ASSERT_EQ(palette->AsVector()->GetFloatVectorArray(back, 0, 3), S_OK);
  EXPECT_EQ(back[4], 0.0f);  // element 1 untouched
  EXPECT_EQ(back[8], 1.0f);  // element 2 now white
  EXPECT_EQ(palette->AsVector()->GetFloatVectorArray(back, 2, 2), E_INVALIDARG);

  ID3D10EffectScalarVariable* counts = Var("Counts")->AsScalar();
  int ints[2];
  ASSERT_EQ(counts->GetIntArray(ints, 0, 2), S_OK);
  EXPECT_EQ(ints[1], -4);
  BOOL bools[2] = {FALSE, TRUE};
  ASSERT_EQ(counts->SetBoolArray(bools, 0, 2), S_OK);
  ASSERT_EQ(Var("Counts")->GetElement(1)->AsScalar()->GetInt(&ints[1]), S_OK);
  EXPECT_EQ(ints[1], 1);

  ID3D10EffectMatrixVariable* turns = Var("Turns")->AsMatrix();
  float m[32];
  ASSERT_EQ(turns->GetMatrixTransposeArray(m, 0, 2), S_OK);
  EXPECT_EQ(m[16 + 1], 7.0f);  // element 1, row 0 column 1 of the transpose: [1][0] = 7
  float second[16];
  ASSERT_EQ(Var("Turns")->GetElement(1)->AsMatrix()->GetMatrix(second), S_OK);
  EXPECT_EQ(second[4], 7.0f);  // row 1 column 0
  EXPECT_EQ(second[5], 8.0f);

  // An array of arrays: elements of elements, and the vectors of the whole in order.
  ID3D10EffectVariable* grid = Var("Grid");
  float cell[2];
  ASSERT_EQ(grid->GetElement(1)->GetElement(2)->AsVector()->GetFloatVector(cell), S_OK);
  EXPECT_EQ(cell[0], 10.0f);
  EXPECT_FALSE(grid->GetElement(2)->IsValid());
  EXPECT_FALSE(grid->GetElement(0)->GetElement(3)->IsValid());
  ASSERT_EQ(grid->AsVector()->GetFloatVectorArray(cell, 4, 1), S_OK);
  EXPECT_EQ(cell[1], 9.0f);
  D3D10_EFFECT_TYPE_DESC type;
  ASSERT_EQ(grid->GetType()->GetDesc(&type), S_OK);
  EXPECT_STREQ(type.TypeName, "float2");
  EXPECT_EQ(type.Class, D3D10_SVC_VECTOR);
  EXPECT_EQ(type.Elements, 6u);
  EXPECT_EQ(type.Members, 0u) << "no struct";
}

// Every Set form writes its part of an array and converts to the variable's type; every Get
// form reads it back converted to the caller's: float to int truncates toward zero, anything
// to bool is "not zero", bool to float is 0 or 1. Offsets and counts are in elements.
using ValueForms = EffectDeviceTest;

TEST_F(ValueForms, EveryFormWritesItsElementsConverted) {
  ASSERT_EQ(Compile(R"(
    float S[3]; int N[3]; float4 V[2]; int2 W[2]; float2x3 M[2]; bool4 B;
    float4 VS(float3 p : POSITION) : SV_Position {
      return float4(p, 1) + S[0] + N[0] + V[0] + W[0].x + M[0]._11 + B.x; }
    technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS())); } })"), S_OK);
  auto var = [&](const char* n) { return effect_->GetVariableByName(n); };
  // Each read fills `got` with what its Get form returned, as floats.
  std::vector<float> got;
  auto asFloats = [&](const auto* values, int n) { got.assign(values, values + n); };
  struct Row {
    const char* what;
    std::function<HRESULT()> set, read;
    std::vector<float> want;
  };
  const Row rows[] = {
      {"SetFloatArray at 1, then GetIntArray",
       [&] { float in[2] = {2.75f, -3.5f}; return var("S")->AsScalar()->SetFloatArray(in, 1, 2); },
       [&] { int out[3]; HRESULT hr = var("S")->AsScalar()->GetIntArray(out, 0, 3); asFloats(out, 3); return hr; },
       {0, 2, -3}},
      {"SetIntArray at 2, then GetFloatArray",
       [&] { int in[1] = {-7}; return var("N")->AsScalar()->SetIntArray(in, 2, 1); },
       [&] { float out[3]; HRESULT hr = var("N")->AsScalar()->GetFloatArray(out, 0, 3); asFloats(out, 3); return hr; },
       {0, 0, -7}},
      {"SetBoolArray, then GetIntArray",
       [&] { BOOL in[3] = {TRUE, FALSE, 5}; return var("N")->AsScalar()->SetBoolArray(in, 0, 3); },
       [&] { int out[3]; HRESULT hr = var("N")->AsScalar()->GetIntArray(out, 0, 3); asFloats(out, 3); return hr; },
       {1, 0, 1}},
      {"SetIntVectorArray at 1, then GetFloatVectorArray",
       [&] { int in[4] = {1, -2, 3, -4}; return var("V")->AsVector()->SetIntVectorArray(in, 1, 1); },
       [&] { float out[4]; HRESULT hr = var("V")->AsVector()->GetFloatVectorArray(out, 1, 1); asFloats(out, 4); return hr; },
       {1, -2, 3, -4}},
      {"SetFloatVectorArray, then GetIntVectorArray",
       [&] { float in[4] = {9.9f, -9.9f, 0.5f, -0.5f}; return var("W")->AsVector()->SetFloatVectorArray(in, 0, 2); },
       [&] { int out[4]; HRESULT hr = var("W")->AsVector()->GetIntVectorArray(out, 0, 2); asFloats(out, 4); return hr; },
       {9, -9, 0, 0}},
      {"SetBoolVector, then GetFloatVector",
       [&] { BOOL in[4] = {TRUE, FALSE, FALSE, TRUE}; return var("V")->AsVector()->SetBoolVector(in); },
       [&] { float out[4]; HRESULT hr = var("V")->AsVector()->GetFloatVector(out); asFloats(out, 4); return hr; },
       {1, 0, 0, 1}},
      {"SetFloatVector on bools, then GetBoolVector",
       [&] { float in[4] = {0, 0.25f, -1, -0.0f}; return var("B")->AsVector()->SetFloatVector(in); },
       [&] { BOOL out[4]; HRESULT hr = var("B")->AsVector()->GetBoolVector(out); asFloats(out, 4); return hr; },
       {0, 1, 1, 0}},
      {"SetMatrixTransposeArray at 1, then GetMatrixArray",
       [&] {
         float in[16];
         for (int k = 0; k < 16; ++k) in[k] = float(k);
         return var("M")->AsMatrix()->SetMatrixTransposeArray(in, 1, 1);
       },
       [&] {
         float out[32];
         std::fill(std::begin(out), std::end(out), 99.0f);
         HRESULT hr = var("M")->AsMatrix()->GetMatrixArray(out, 0, 2);
         got.assign(out + 16, out + 32);  // element 1 as a 4 x 4 matrix
         return hr;
       },
       // row r, column c of element 1 (2 x 3) is the input's [c][r]; the rest of the 4 x 4 is 0
       {0, 4, 8, 0, 1, 5, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"SetMatrixArray of both, then GetMatrixTransposeArray at 1",
       [&] {
         float in[32];
         for (int k = 0; k < 32; ++k) in[k] = float(k);
         return var("M")->AsMatrix()->SetMatrixArray(in, 0, 2);
       },
       [&] {
         float out[16];
         HRESULT hr = var("M")->AsMatrix()->GetMatrixTransposeArray(out, 1, 1);
         asFloats(out, 16);
         return hr;
       },
       // element 1 holds the second input matrix's rows 0 and 1, columns 0 to 2; read back
       // transposed, [c][r] is [r][c]
       {16, 20, 0, 0, 17, 21, 0, 0, 18, 22, 0, 0, 0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.set(), S_OK) << r.what;
    got.clear();
    EXPECT_EQ(r.read(), S_OK) << r.what;
    EXPECT_EQ(got, r.want) << r.what;
  }
  float m[16] = {};
  int i[8] = {};
  // Past the end of the array, nothing is written.
  float two[2] = {1, 1};
  EXPECT_EQ(var("S")->AsScalar()->SetFloatArray(two, 2, 2), E_INVALIDARG);
  EXPECT_EQ(var("M")->AsMatrix()->SetMatrixArray(m, 2, 1), E_INVALIDARG);
  EXPECT_EQ(var("V")->AsVector()->SetIntVectorArray(i, 1, 2), E_INVALIDARG);
}

TEST_F(Reflection, StringsComeBackAsWritten) {
  LPCSTR s = nullptr;
  ASSERT_EQ(Var("Title")->AsString()->GetString(&s), S_OK);
  EXPECT_STREQ(s, "Two passes");
  LPCSTR labels[2] = {};
  ASSERT_EQ(Var("Labels")->AsString()->GetStringArray(labels, 0, 2), S_OK);
  EXPECT_STREQ(labels[1], "second");
  LPCSTR from1 = nullptr;
  ASSERT_EQ(Var("Labels")->AsString()->GetStringArray(&from1, 1, 1), S_OK);
  EXPECT_STREQ(from1, "second") << "the offset counts from the first element";
  ASSERT_EQ(Var("Labels")->GetElement(1)->AsString()->GetString(&s), S_OK);
  EXPECT_STREQ(s, "second");
  EXPECT_EQ(Var("Labels")->AsString()->GetStringArray(labels, 1, 2), E_INVALIDARG);
  EXPECT_FALSE(Var("Title")->AsScalar()->IsValid());
  float f;
  EXPECT_EQ(Var("Title")->GetRawValue(&f, 0, 4), E_FAIL);
  D3D10_EFFECT_TYPE_DESC type;
  ASSERT_EQ(Var("Labels")->GetType()->GetDesc(&type), S_OK);
  EXPECT_EQ(type.Class, D3D10_SVC_OBJECT);
  EXPECT_EQ(type.Type, D3D10_SVT_STRING);
  EXPECT_EQ(type.Elements, 2u);
}

// The shader a variable holds is the one Apply binds on the device.
TEST_F(Reflection, ShaderVariablesHandOutTheShadersThePassesBind) {
  ASSERT_EQ(effect_->GetTechniqueByIndex(0)->GetPassByIndex(0)->Apply(0), S_OK);
  ID3D10VertexShader* bound = nullptr;
  device_->VSGetShader(&bound);
  ID3D10VertexShader* vs = nullptr;
  ASSERT_EQ(Var("Vs")->AsShader()->GetVertexShader(0, &vs), S_OK);
  EXPECT_NE(vs, nullptr);
  EXPECT_EQ(vs, bound);
  ID3D10PixelShader* boundPs = nullptr;
  device_->PSGetShader(&boundPs);
  ID3D10PixelShader* ps = nullptr;
  ASSERT_EQ(Var("Ps")->AsShader()->GetPixelShader(0, &ps), S_OK);
  EXPECT_EQ(ps, boundPs);
  for (IUnknown* u : {static_cast<IUnknown*>(bound), static_cast<IUnknown*>(vs),
                      static_cast<IUnknown*>(boundPs), static_cast<IUnknown*>(ps)})
    if (u) u->Release();

  ID3D10VertexShader* none = reinterpret_cast<ID3D10VertexShader*>(1);
  EXPECT_EQ(Var("Choices")->AsShader()->GetVertexShader(1, &none), S_OK);  // NULL element
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(Var("Choices")->AsShader()->GetVertexShader(2, &none), E_INVALIDARG);
  ID3D10PixelShader* wrong = nullptr;
  EXPECT_EQ(Var("Vs")->AsShader()->GetPixelShader(0, &wrong), E_FAIL);
  EXPECT_EQ(wrong, nullptr);

  D3D10_EFFECT_SHADER_DESC d;
  ASSERT_EQ(Var("Choices")->GetElement(0)->AsShader()->GetShaderDesc(0, &d), S_OK);
  EXPECT_EQ(d.NumInputSignatureEntries, 2u);  // POSITION, TEXCOORD0
  EXPECT_EQ(d.NumOutputSignatureEntries, 1u);
  ASSERT_NE(d.pInputSignature, nullptr);
  ASSERT_EQ(Var("Vs")->AsShader()->GetShaderDesc(0, &d), S_OK);
  EXPECT_EQ(d.NumInputSignatureEntries, 1u);
  ASSERT_EQ(Var("Choices")->AsShader()->GetShaderDesc(1, &d), S_OK);
  EXPECT_EQ(d.pInputSignature, nullptr);
  EXPECT_EQ(d.NumInputSignatureEntries, 0u);
  EXPECT_EQ(Var("Choices")->AsShader()->GetShaderDesc(2, &d), E_INVALIDARG) << "no element 2";
  EXPECT_EQ(Var("Vs")->AsShader()->GetShaderDesc(1, &d), E_INVALIDARG) << "not an array";
  D3D10_EFFECT_TYPE_DESC type;
  ASSERT_EQ(Var("Choices")->GetType()->GetDesc(&type), S_OK);
  EXPECT_EQ(type.Type, D3D10_SVT_VERTEXSHADER);
  EXPECT_EQ(type.Elements, 2u);
}

// The state objects a variable holds are the ones Apply binds, with the pass's factor, mask
// and reference beside them.
TEST_F(Reflection, StateVariablesHandOutTheirObjectsAndDescriptions) {
  ASSERT_EQ(effect_->GetTechniqueByIndex(0)->GetPassByIndex(0)->Apply(0), S_OK);
  ID3D10BlendState* bound = nullptr;
  float factor[4];
  UINT mask = 0;
  device_->OMGetBlendState(&bound, factor, &mask);
  ID3D10BlendState* blend = nullptr;
  ASSERT_EQ(Var("Blends")->AsBlend()->GetBlendState(1, &blend), S_OK);
  EXPECT_EQ(blend, bound);
  EXPECT_EQ(factor[0], 0.25f);
  EXPECT_EQ(factor[3], 1.0f);
  EXPECT_EQ(mask, 0x0000FFFFu);
  ID3D10DepthStencilState* depth = nullptr;
  UINT ref = 0;
  device_->OMGetDepthStencilState(&depth, &ref);
  EXPECT_EQ(ref, 7u);
  ID3D10DepthStencilState* fromVariable = nullptr;
  ASSERT_EQ(Var("NoDepth")->AsDepthStencil()->GetDepthStencilState(0, &fromVariable), S_OK);
  EXPECT_EQ(fromVariable, depth);
  ID3D10RasterizerState* rs = nullptr;
  device_->RSGetState(&rs);
  ID3D10RasterizerState* rsVariable = nullptr;
  ASSERT_EQ(Var("NoCull")->AsRasterizer()->GetRasterizerState(0, &rsVariable), S_OK);
  EXPECT_EQ(rsVariable, rs);
  // Each object handed out is a reference of its own, which the caller releases.
  auto references = [](IUnknown* u) {
    u->AddRef();
    return u->Release();
  };
  const ULONG blends = references(blend), depths = references(depth), rasterizers = references(rs);
  ID3D10BlendState* blendAgain = nullptr;
  ID3D10DepthStencilState* depthAgain = nullptr;
  ID3D10RasterizerState* rsAgain = nullptr;
  ASSERT_EQ(Var("Blends")->AsBlend()->GetBlendState(1, &blendAgain), S_OK);
  ASSERT_EQ(Var("NoDepth")->AsDepthStencil()->GetDepthStencilState(0, &depthAgain), S_OK);
  ASSERT_EQ(Var("NoCull")->AsRasterizer()->GetRasterizerState(0, &rsAgain), S_OK);
  EXPECT_EQ(blendAgain->Release(), blends);
  EXPECT_EQ(depthAgain->Release(), depths);
  EXPECT_EQ(rsAgain->Release(), rasterizers);
  for (IUnknown* u : {static_cast<IUnknown*>(bound), static_cast<IUnknown*>(blend),
                      static_cast<IUnknown*>(depth), static_cast<IUnknown*>(fromVariable),
                      static_cast<IUnknown*>(rs), static_cast<IUnknown*>(rsVariable)})
    if (u) u->Release();

  D3D10_BLEND_DESC bd;
  ASSERT_EQ(Var("Blends")->AsBlend()->GetBackingStore(1, &bd), S_OK);
  EXPECT_TRUE(bd.BlendEnable[0]);
  EXPECT_EQ(bd.SrcBlend, D3D10_BLEND_SRC_ALPHA);
  EXPECT_EQ(bd.DestBlend, D3D10_BLEND_INV_SRC_ALPHA);
  ASSERT_EQ(Var("Blends")->GetElement(0)->AsBlend()->GetBackingStore(0, &bd), S_OK);
  EXPECT_FALSE(bd.BlendEnable[0]);
  EXPECT_EQ(Var("Blends")->AsBlend()->GetBackingStore(2, &bd), E_INVALIDARG);
  D3D10_RASTERIZER_DESC rd;
  ASSERT_EQ(Var("NoCull")->AsRasterizer()->GetBackingStore(0, &rd), S_OK);
  EXPECT_EQ(rd.CullMode, D3D10_CULL_NONE);
  EXPECT_TRUE(rd.FrontCounterClockwise);
  EXPECT_TRUE(rd.DepthClipEnable);  // unnamed members keep their defaults
  D3D10_DEPTH_STENCIL_DESC dd;
  ASSERT_EQ(Var("NoDepth")->AsDepthStencil()->GetBackingStore(0, &dd), S_OK);
  EXPECT_FALSE(dd.DepthEnable);
  EXPECT_EQ(dd.DepthWriteMask, D3D10_DEPTH_WRITE_MASK_ZERO);
  EXPECT_EQ(dd.DepthFunc, D3D10_COMPARISON_LESS);
  EXPECT_FALSE(Var("NoCull")->AsBlend()->IsValid());
  EXPECT_FALSE(Var("Blends")->AsRasterizer()->IsValid());
  D3D10_EFFECT_TYPE_DESC type;
  ASSERT_EQ(Var("Blends")->GetType()->GetDesc(&type), S_OK);
  EXPECT_STREQ(type.TypeName, "BlendState");
  EXPECT_EQ(type.Type, D3D10_SVT_BLEND);
}

// Every kind of object variable describes its type as an object of that kind, named as
// the language spells it, with its array's element count.
TEST_F(EffectDeviceTest, ObjectVariablesDescribeTheirKind) {
  std::string errors;
  ASSERT_EQ(Compile(R"(
    struct V { float4 p : SV_Position; };
    V VS(float3 p : POSITION) { V v; v.p = float4(p, 1); return v; }
    [maxvertexcount(3)] void GS(triangle V i[3], inout TriangleStream<V> s) {
      for (int k = 0; k < 3; k++) s.Append(i[k]); }
    float4 PS() : SV_Target { return 1; }
    string Name = "n";
    VertexShader Vs = CompileShader(vs_4_0, VS());
    GeometryShader Gs[2] = { CompileShader(gs_4_0, GS()), NULL };
    PixelShader Ps = CompileShader(ps_4_0, PS());
    BlendState B { BlendEnable[0] = FALSE; };
    RasterizerState R { CullMode = NONE; };
    DepthStencilState D[3] { { DepthEnable = FALSE; }, { DepthEnable = TRUE; }, { DepthEnable = FALSE; } };
    technique10 T { pass P { SetVertexShader(Vs); SetGeometryShader(Gs[0]); SetPixelShader(Ps); } })",
                    &errors), S_OK) << errors;
  struct Row {
    const char* variable;
    const char* typeName;  // null: not checked
    D3D10_SHADER_VARIABLE_TYPE type;
    UINT elements;
  };
  const Row rows[] = {
      {"Name", nullptr, D3D10_SVT_STRING, 0},
      {"Vs", "VertexShader", D3D10_SVT_VERTEXSHADER, 0},
      {"Gs", "GeometryShader", D3D10_SVT_GEOMETRYSHADER, 2},
      {"Ps", "PixelShader", D3D10_SVT_PIXELSHADER, 0},
      {"B", "BlendState", D3D10_SVT_BLEND, 0},
      {"R", "RasterizerState", D3D10_SVT_RASTERIZER, 0},
      {"D", "DepthStencilState", D3D10_SVT_DEPTHSTENCIL, 3},
  };
  for (const Row& r : rows) {
    D3D10_EFFECT_TYPE_DESC d;
    ASSERT_EQ(effect_->GetVariableByName(r.variable)->GetType()->GetDesc(&d), S_OK) << r.variable;
    if (r.typeName) {
      EXPECT_STREQ(d.TypeName, r.typeName) << r.variable;
    }
    EXPECT_EQ(d.Class, D3D10_SVC_OBJECT) << r.variable;
    EXPECT_EQ(d.Type, r.type) << r.variable;
    EXPECT_EQ(d.Elements, r.elements) << r.variable;
  }
}

// The output-merger and rasterizer states bound on the device, with the blend factor,
// sample mask and stencil reference; its references are given back when it goes.
struct BoundStates {
  explicit BoundStates(ID3D10Device* device) {
    device->OMGetBlendState(&blend, factor, &mask);
    device->OMGetDepthStencilState(&depth, &ref);
    device->RSGetState(&rasterizer);
  }
  ~BoundStates() {
    for (IUnknown* u : {static_cast<IUnknown*>(blend), static_cast<IUnknown*>(depth),
                        static_cast<IUnknown*>(rasterizer)})
      if (u) u->Release();
  }
  BoundStates(const BoundStates&) = delete;
  BoundStates& operator=(const BoundStates&) = delete;

  ID3D10BlendState* blend = nullptr;
  float factor[4] = {};
  UINT mask = 0, ref = 0;
  ID3D10DepthStencilState* depth = nullptr;
  ID3D10RasterizerState* rasterizer = nullptr;
};

// Apply binds the states a pass names, with its factor, mask and reference; a pass that names
// none leaves them as the pass before set them, while its shaders replace the last ones.
TEST_F(Reflection, APassSetsOnlyTheStatesItNames) {
  ID3D10EffectTechnique* t = effect_->GetTechniqueByIndex(0);
  ID3D10BlendState* blend = nullptr;
  ID3D10RasterizerState* rasterizer = nullptr;
  ID3D10DepthStencilState* depth = nullptr;
  ASSERT_EQ(Var("Blends")->AsBlend()->GetBlendState(1, &blend), S_OK);
  ASSERT_EQ(Var("NoCull")->AsRasterizer()->GetRasterizerState(0, &rasterizer), S_OK);
  ASSERT_EQ(Var("NoDepth")->AsDepthStencil()->GetDepthStencilState(0, &depth), S_OK);
  Keep(blend);
  Keep(rasterizer);
  Keep(depth);
  ID3D10PixelShader* lastPixel = nullptr;
  for (const char* pass : {"First", "Second", "Third"}) {
    ASSERT_EQ(t->GetPassByName(pass)->Apply(0), S_OK) << pass;
    const BoundStates bound(device_);
    ID3D10PixelShader* ps = nullptr;
    device_->PSGetShader(&ps);
    EXPECT_EQ(bound.blend, blend) << pass;
    EXPECT_EQ(bound.factor[1], 0.5f) << pass;
    EXPECT_EQ(bound.mask, 0x0000FFFFu) << pass;
    EXPECT_EQ(bound.depth, depth) << pass;
    EXPECT_EQ(bound.ref, 7u) << pass;
    EXPECT_EQ(bound.rasterizer, rasterizer) << pass;
    EXPECT_NE(ps, nullptr) << pass;
    EXPECT_NE(ps, lastPixel) << pass << " binds its own pixel shader";
    lastPixel = ps;
    if (ps) ps->Release();
  }
}

// A pass that sets a state to NULL puts the device's default back: after a pass that set
// each state, none is bound.
TEST_F(EffectDeviceTest, APassSettingAStateToNullUnbindsIt) {
  const char* source = R"(
    float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1); }
    float4 PS() : SV_Target { return 1; }
    BlendState Add { BlendEnable[0] = TRUE; SrcBlend = ONE; DestBlend = ONE; };
    RasterizerState Both { CullMode = NONE; };
    DepthStencilState Off { DepthEnable = FALSE; };
    technique10 T {
      pass Set { SetVertexShader(CompileShader(vs_4_0, VS())); SetPixelShader(CompileShader(ps_4_0, PS()));
        SetBlendState(Add, float4(0, 0, 0, 0), 0xFFFFFFFF); SetRasterizerState(Both);
        SetDepthStencilState(Off, 3); }
      pass Clear { SetVertexShader(CompileShader(vs_4_0, VS())); SetPixelShader(CompileShader(ps_4_0, PS()));
        SetBlendState(NULL, float4(0, 0, 0, 0), 0xFFFFFFFF); SetRasterizerState(NULL);
        SetDepthStencilState(NULL, 0); }
    }
  )";
  std::string errors;
  ASSERT_EQ(Compile(source, &errors), S_OK) << errors;
  for (const char* pass : {"Set", "Clear"}) {
    ASSERT_EQ(effect_->GetTechniqueByIndex(0)->GetPassByName(pass)->Apply(0), S_OK) << pass;
    const bool set = std::string(pass) == "Set";
    const BoundStates bound(device_);
    EXPECT_EQ(bound.blend != nullptr, set) << pass << ": blend state";
    EXPECT_EQ(bound.depth != nullptr, set) << pass << ": depth-stencil state";
    EXPECT_EQ(bound.rasterizer != nullptr, set) << pass << ": rasterizer state";
  }
}

// The effect counts one constant buffer per cbuffer that holds variables, and one for the
// globals outside any when there are some.
TEST_F(EffectDeviceTest, TheEffectCountsItsConstantBuffers) {
  const struct {
    const char* declarations;
    UINT buffers;
  } cases[] = {
      {"", 0},
      {"float a; float4 b;", 1},
      {"cbuffer One { float a; }", 1},
      {"float g; cbuffer One { float a; } cbuffer Two { float4 b; float c; }", 3},
  };
  for (const auto& c : cases) {
    if (effect_) effect_->Release();
    effect_ = nullptr;
    std::string errors;
    ASSERT_EQ(Compile(std::string(c.declarations) +
                          "\nfloat4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1); }\n"
                          "technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS())); } }\n",
                      &errors),
              S_OK)
        << c.declarations << ": " << errors;
    D3D10_EFFECT_DESC d;
    ASSERT_EQ(effect_->GetDesc(&d), S_OK);
    EXPECT_EQ(d.ConstantBuffers, c.buffers) << c.declarations;
  }
}

// An annotation's raw bytes are its components packed, with no register padding: an array
// of two floats is eight bytes, and a ninth is out of range.
TEST_F(EffectDeviceTest, AnAnnotationsRawBytesArePacked) {
  std::string errors;
  ASSERT_EQ(Compile("float G < float Weights[2] = {0.5, 2}; > = 1;\n"
                    "float4 VS(float3 p : POSITION) : SV_Position { return float4(p * G, 1); }\n"
                    "technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS())); } }\n",
                    &errors),
            S_OK)
      << errors;
  ID3D10EffectVariable* weights = effect_->GetVariableByName("G")->GetAnnotationByName("Weights");
  ASSERT_TRUE(weights->IsValid());
  float read[5] = {-1, -1, -1, -1, -1};
  ASSERT_EQ(weights->GetRawValue(read, 0, 8), S_OK);
  EXPECT_EQ(read[0], 0.5f);
  EXPECT_EQ(read[1], 2.0f);
  EXPECT_EQ(weights->GetRawValue(read, 0, 9), E_INVALIDARG);
  EXPECT_EQ(weights->GetRawValue(read, 4, 8), E_INVALIDARG);
}

// A pass names the variable and element each stage's shader came from, an anonymous variable
// for an inline shader, and an invalid one for a stage it does not name.
TEST_F(Reflection, PassesSayWhereTheirShadersCameFrom) {
  ID3D10EffectTechnique* t = effect_->GetTechniqueByIndex(0);
  struct Row {
    const char* pass;
    HRESULT (STDMETHODCALLTYPE ID3D10EffectPass::*get)(D3D10_PASS_SHADER_DESC*);
    const char* variable;  // null: not named by the pass
    UINT index;
    const char* typeName;  // of the variable: the stage's shader type
  } rows[] = {
      {"First", &ID3D10EffectPass::GetVertexShaderDesc, "Vs", 0, "VertexShader"},
      {"First", &ID3D10EffectPass::GetGeometryShaderDesc, nullptr, 0, nullptr},
      {"First", &ID3D10EffectPass::GetPixelShaderDesc, "Ps", 0, "PixelShader"},
      {"Second", &ID3D10EffectPass::GetPixelShaderDesc, "$Anonymous", 0, "PixelShader"},
      {"Third", &ID3D10EffectPass::GetVertexShaderDesc, "Choices", 0, "VertexShader"},
      {"Third", &ID3D10EffectPass::GetGeometryShaderDesc, "$Anonymous", 0, "GeometryShader"},
  };
  for (const Row& r : rows) {
    D3D10_PASS_SHADER_DESC d;
    ASSERT_EQ((t->GetPassByName(r.pass)->*r.get)(&d), S_OK) << r.pass;
    ASSERT_NE(d.pShaderVariable, nullptr);
    EXPECT_EQ(d.ShaderIndex, r.index);
    if (!r.variable) {
      EXPECT_FALSE(d.pShaderVariable->IsValid()) << r.pass;
      continue;
    }
    D3D10_EFFECT_VARIABLE_DESC vd;
    ASSERT_EQ(d.pShaderVariable->GetDesc(&vd), S_OK) << r.pass;
    EXPECT_STREQ(vd.Name, r.variable) << r.pass;
    D3D10_EFFECT_TYPE_DESC td;
    ASSERT_EQ(d.pShaderVariable->GetType()->GetDesc(&td), S_OK) << r.pass;
    EXPECT_STREQ(td.TypeName, r.typeName) << r.pass << " " << r.variable;
    if (std::string(r.variable) != "$Anonymous") {
      EXPECT_EQ(d.pShaderVariable, Var(r.variable)->AsShader()) << r.pass;
    }
  }
  // The anonymous variable holds the shader the pass binds; the geometry one holds NULL.
  ASSERT_EQ(t->GetPassByName("Second")->Apply(0), S_OK);
  ID3D10PixelShader* bound = nullptr;
  device_->PSGetShader(&bound);
  D3D10_PASS_SHADER_DESC d;
  ASSERT_EQ(t->GetPassByName("Second")->GetPixelShaderDesc(&d), S_OK);
  ID3D10PixelShader* inline_ = nullptr;
  ASSERT_EQ(d.pShaderVariable->GetPixelShader(d.ShaderIndex, &inline_), S_OK);
  EXPECT_NE(inline_, nullptr);
  EXPECT_EQ(inline_, bound);
  if (bound) bound->Release();
  if (inline_) inline_->Release();
  ASSERT_EQ(t->GetPassByName("Third")->GetGeometryShaderDesc(&d), S_OK);
  ID3D10GeometryShader* gs = reinterpret_cast<ID3D10GeometryShader*>(1);
  EXPECT_EQ(d.pShaderVariable->GetGeometryShader(0, &gs), S_OK);
  EXPECT_EQ(gs, nullptr);
  EXPECT_EQ(effect_->GetTechniqueByName("Missing")->GetPassByIndex(0)->GetVertexShaderDesc(&d), E_FAIL);
  EXPECT_FALSE(d.pShaderVariable->IsValid());
}

// Every call on an invalid object fails or returns another invalid object; none crashes.
TEST_F(Reflection, InvalidObjectsFailEveryCallHarmlessly) {
  ID3D10EffectVariable* missing = Var("Missing");
  ID3D10EffectVariable* chain[] = {missing, missing->GetElement(0), missing->GetMemberByName("x"),
                                   missing->GetMemberBySemantic("X"), missing->GetMemberByIndex(0),
                                   missing->GetAnnotationByIndex(0), missing->GetAnnotationByName("x"),
                                   Var("Sun")->GetAnnotationByName("Missing")};
  float f[16] = {};
  for (ID3D10EffectVariable* v : chain) {
    EXPECT_FALSE(v->IsValid());
    D3D10_EFFECT_VARIABLE_DESC d;
    EXPECT_EQ(v->GetDesc(&d), E_FAIL);
    EXPECT_EQ(d.Name, nullptr);
    EXPECT_FALSE(v->GetType()->IsValid());
    D3D10_EFFECT_TYPE_DESC td;
    EXPECT_EQ(v->GetType()->GetDesc(&td), E_FAIL);
    EXPECT_EQ(td.TypeName, nullptr);
    EXPECT_EQ(v->GetRawValue(f, 0, 4), E_FAIL);
    EXPECT_EQ(v->AsScalar()->SetFloat(1), E_FAIL);
    EXPECT_EQ(v->AsScalar()->GetIntArray(reinterpret_cast<int*>(f), 0, 1), E_FAIL);
    EXPECT_EQ(v->AsVector()->SetBoolVectorArray(reinterpret_cast<BOOL*>(f), 0, 1), E_FAIL);
    EXPECT_EQ(v->AsMatrix()->SetMatrixTransposeArray(f, 0, 1), E_FAIL);
    LPCSTR s = "unchanged";
    EXPECT_EQ(v->AsString()->GetString(&s), E_FAIL);
    D3D10_EFFECT_SHADER_DESC sd;
    EXPECT_EQ(v->AsShader()->GetShaderDesc(0, &sd), E_FAIL);
    ID3D10VertexShader* vs = reinterpret_cast<ID3D10VertexShader*>(1);
    EXPECT_EQ(v->AsShader()->GetVertexShader(0, &vs), E_FAIL);
    EXPECT_EQ(vs, nullptr);
    ID3D10BlendState* b = reinterpret_cast<ID3D10BlendState*>(1);
    EXPECT_EQ(v->AsBlend()->GetBlendState(0, &b), E_FAIL);
    EXPECT_EQ(b, nullptr);
    D3D10_BLEND_DESC bd;
    EXPECT_EQ(v->AsBlend()->GetBackingStore(0, &bd), E_FAIL);
    D3D10_RASTERIZER_DESC rd;
    EXPECT_EQ(v->AsRasterizer()->GetBackingStore(0, &rd), E_FAIL);
    ID3D10DepthStencilState* ds = nullptr;
    EXPECT_EQ(v->AsDepthStencil()->GetDepthStencilState(0, &ds), E_FAIL);
    EXPECT_FALSE(v->GetAnnotationByIndex(0)->IsValid());
    EXPECT_FALSE(v->GetElement(0)->GetMemberByIndex(0)->IsValid());
  }
  ID3D10EffectTechnique* t = effect_->GetTechniqueByName("Missing");
  EXPECT_FALSE(t->GetAnnotationByIndex(0)->IsValid());
  EXPECT_FALSE(t->GetPassByIndex(0)->GetAnnotationByName("Enabled")->IsValid());
  EXPECT_EQ(t->GetPassByIndex(0)->Apply(0), E_FAIL);
}

using StateBlocks = EffectDeviceTest;

// A state block's description holds each member it names in that member's field (an int
// where a float goes keeps its sign, a call is folded, names and words in any case) and the
// platform's default in every other: an empty block is the default description.
TEST_F(StateBlocks, EachMemberLandsInItsFieldAndTheRestKeepTheirDefaults) {
  std::string errors;
  ASSERT_EQ(Compile(R"(
    RasterizerState R0 { };
    RasterizerState R { FillMode = WIREFRAME; CullMode = FRONT; FrontCounterClockwise = TRUE;
      DepthBias = 3; DepthBiasClamp = -2; SlopeScaledDepthBias = 2.5; DepthClipEnable = FALSE;
      ScissorEnable = TRUE; AntialiasedLineEnable = TRUE; };
    RasterizerState R2 { DepthBias = max(2, 5); };
    RasterizerState R3 { fillmode = wireframe; CULLMODE = None; };
    BlendState B0 { };
    BlendState B { AlphaToCoverageEnable = TRUE; BlendEnable[1] = TRUE; SrcBlend = SRC_COLOR;
      DestBlend = INV_DEST_COLOR; BlendOp = REV_SUBTRACT; SrcBlendAlpha = DEST_ALPHA;
      DestBlendAlpha = INV_SRC_ALPHA; BlendOpAlpha = MAX; RenderTargetWriteMask[2] = 0x5; };
    DepthStencilState D0 { };
    DepthStencilState D { DepthEnable = FALSE; DepthWriteMask = ZERO; DepthFunc = GREATER_EQUAL;
      StencilEnable = TRUE; StencilReadMask = 0x0F; StencilWriteMask = 0xF0;
      FrontFaceStencilFail = ZERO; FrontFaceStencilDepthFail = INCR; FrontFaceStencilPass = REPLACE;
      FrontFaceStencilFunc = EQUAL; BackFaceStencilFail = INVERT; BackFaceStencilDepthFail = DECR_SAT;
      BackFaceStencilPass = INCR_SAT; BackFaceStencilFunc = NOT_EQUAL; };
    float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1); }
    technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS())); } }
  )", &errors), S_OK) << errors;
  auto rasterizer = [&](const char* name) {
    D3D10_RASTERIZER_DESC d{};
    EXPECT_EQ(effect_->GetVariableByName(name)->AsRasterizer()->GetBackingStore(0, &d), S_OK) << name;
    return std::vector<double>{double(d.FillMode), double(d.CullMode), double(d.FrontCounterClockwise),
                               double(d.DepthBias), d.DepthBiasClamp, d.SlopeScaledDepthBias,
                               double(d.DepthClipEnable), double(d.ScissorEnable),
                               double(d.MultisampleEnable), double(d.AntialiasedLineEnable)};
  };
  EXPECT_EQ(rasterizer("R0"), (std::vector<double>{D3D10_FILL_SOLID, D3D10_CULL_BACK, 0, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(rasterizer("R"), (std::vector<double>{D3D10_FILL_WIREFRAME, D3D10_CULL_FRONT, 1, 3, -2, 2.5, 0, 1, 0, 1}));
  EXPECT_EQ(rasterizer("R2")[3], 5) << "a value given by an intrinsic call";
  EXPECT_EQ(rasterizer("R3")[0], D3D10_FILL_WIREFRAME) << "names and values in any case";
  EXPECT_EQ(rasterizer("R3")[1], D3D10_CULL_NONE) << "names and values in any case";
  auto blend = [&](const char* name) {
    D3D10_BLEND_DESC d{};
    EXPECT_EQ(effect_->GetVariableByName(name)->AsBlend()->GetBackingStore(0, &d), S_OK) << name;
    std::vector<int> v{d.AlphaToCoverageEnable, d.SrcBlend, d.DestBlend, d.BlendOp,
                       d.SrcBlendAlpha, d.DestBlendAlpha, d.BlendOpAlpha};
    for (int i = 0; i < 8; ++i) v.push_back(d.BlendEnable[i]);
    for (int i = 0; i < 8; ++i) v.push_back(d.RenderTargetWriteMask[i]);
    return v;
  };
  const int all = D3D10_COLOR_WRITE_ENABLE_ALL;
  EXPECT_EQ(blend("B0"), (std::vector<int>{0, D3D10_BLEND_ONE, D3D10_BLEND_ZERO, D3D10_BLEND_OP_ADD,
                                           D3D10_BLEND_ONE, D3D10_BLEND_ZERO, D3D10_BLEND_OP_ADD,
                                           0, 0, 0, 0, 0, 0, 0, 0, all, all, all, all, all, all, all, all}));
  EXPECT_EQ(blend("B"), (std::vector<int>{1, D3D10_BLEND_SRC_COLOR, D3D10_BLEND_INV_DEST_COLOR,
                                          D3D10_BLEND_OP_REV_SUBTRACT, D3D10_BLEND_DEST_ALPHA,
                                          D3D10_BLEND_INV_SRC_ALPHA, D3D10_BLEND_OP_MAX,
                                          0, 1, 0, 0, 0, 0, 0, 0, all, all, 0x5, all, all, all, all, all}));
  auto depth = [&](const char* name) {
    D3D10_DEPTH_STENCIL_DESC d{};
    EXPECT_EQ(effect_->GetVariableByName(name)->AsDepthStencil()->GetBackingStore(0, &d), S_OK) << name;
    return std::vector<int>{d.DepthEnable, d.DepthWriteMask, d.DepthFunc, d.StencilEnable,
                            d.StencilReadMask, d.StencilWriteMask,
                            d.FrontFace.StencilFailOp, d.FrontFace.StencilDepthFailOp,
                            d.FrontFace.StencilPassOp, d.FrontFace.StencilFunc,
                            d.BackFace.StencilFailOp, d.BackFace.StencilDepthFailOp,
                            d.BackFace.StencilPassOp, d.BackFace.StencilFunc};
  };
  const int keep = D3D10_STENCIL_OP_KEEP, always = D3D10_COMPARISON_ALWAYS;
  EXPECT_EQ(depth("D0"), (std::vector<int>{1, D3D10_DEPTH_WRITE_MASK_ALL, D3D10_COMPARISON_LESS, 0, 0xFF, 0xFF,
                                           keep, keep, keep, always, keep, keep, keep, always}));
  EXPECT_EQ(depth("D"), (std::vector<int>{0, D3D10_DEPTH_WRITE_MASK_ZERO, D3D10_COMPARISON_GREATER_EQUAL, 1,
                                          0x0F, 0xF0, D3D10_STENCIL_OP_ZERO, D3D10_STENCIL_OP_INCR,
                                          D3D10_STENCIL_OP_REPLACE, D3D10_COMPARISON_EQUAL,
                                          D3D10_STENCIL_OP_INVERT, D3D10_STENCIL_OP_DECR_SAT,
                                          D3D10_STENCIL_OP_INCR_SAT, D3D10_COMPARISON_NOT_EQUAL}));
}

using ShaderArrays = EffectDeviceTest;

// A pass that names an element of a shader array gives that element's index, and Apply
// binds that element's shader.
TEST_F(ShaderArrays, APassNamesTheElementItBinds) {
  std::string errors;
  ASSERT_EQ(Compile(R"(
    float4 Near(float3 p : POSITION) : SV_Position { return float4(p, 1); }
    float4 Far(float3 p : POSITION) : SV_Position { return float4(p.xy, 1, 1); }
    float4 Half(float3 p : POSITION) : SV_Position { return float4(p * 0.5, 1); }
    float4 PS() : SV_Target { return 1; }
    VertexShader Shaders[3] = { CompileShader(vs_4_0, Near()), CompileShader(vs_4_0, Far()),
                                CompileShader(vs_4_0, Half()) };
    technique10 T { pass P { SetVertexShader(Shaders[2]); SetPixelShader(CompileShader(ps_4_0, PS())); } }
  )", &errors), S_OK) << errors;
  ID3D10EffectPass* pass = effect_->GetTechniqueByIndex(0)->GetPassByIndex(0);
  D3D10_PASS_SHADER_DESC d;
  ASSERT_EQ(pass->GetVertexShaderDesc(&d), S_OK);
  EXPECT_EQ(d.pShaderVariable, effect_->GetVariableByName("Shaders")->AsShader());
  EXPECT_EQ(d.ShaderIndex, 2u);
  ID3D10VertexShader* element = nullptr;
  ASSERT_EQ(d.pShaderVariable->GetVertexShader(d.ShaderIndex, &element), S_OK);
  ASSERT_EQ(pass->Apply(0), S_OK);
  ID3D10VertexShader* bound = nullptr;
  device_->VSGetShader(&bound);
  EXPECT_NE(bound, nullptr);
  EXPECT_EQ(bound, element);
  for (ID3D10VertexShader* s : {element, bound})
    if (s) s->Release();
}

}  // namespace
}  // namespace fxtest
