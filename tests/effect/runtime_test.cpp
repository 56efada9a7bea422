// The effect API: creation results, look-ups (valid and invalid), variables, pass
// descriptions, and that nothing outlives its release.
#include <map>
#include <set>

#include "effect_draw_fixture.h"
#include "program.h"

namespace fxtest {
namespace {

const char* kEffect = R"(
  float4x4 Worldmatrix : WORLD;
  float Gain = 2;
  int Steps = 3;
  float3 Tint = {0.25, 0.5, 1};
  float4 VS(float3 p : POSITION) : SV_Position { return mul(float4(p, 1), Worldmatrix); }
  float4 PS() : SV_Target { return float4(Tint * Gain, Steps); }
  technique10 Triangle {
    pass First { SetVertexShader(CompileShader(vs_4_0, VS())); SetPixelShader(CompileShader(ps_4_0, PS())); }
    pass Second { SetVertexShader(CompileShader(vs_4_0, VS())); SetPixelShader(CompileShader(ps_4_0, PS())); }
  }
)";

using EffectApi = EffectDeviceTest;

TEST_F(EffectApi, MissingFileIsFileNotFound) {
  HRESULT result = S_OK;
  ID3D10Blob* errors = nullptr;
  EXPECT_EQ(D3DX10CreateEffectFromFileA("no/such/effect.fx", nullptr, nullptr, "fx_4_0", 0, 0,
                                        device_, nullptr, nullptr, &effect_, &errors, &result),
            D3D10_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(result, D3D10_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(effect_, nullptr);
  EXPECT_EQ(errors, nullptr);
}

TEST_F(EffectApi, FileCompilesAsTheDemosAskForIt) {
  EXPECT_EQ(D3DX10CreateEffectFromFileA(EFFECT_TEST_FILES "/typical.fx", nullptr, nullptr,
                                        "fx_4_0", D3D10_SHADER_ENABLE_STRICTNESS, 0, device_,
                                        nullptr, nullptr, &effect_, nullptr, nullptr),
            S_OK);
  ASSERT_NE(effect_, nullptr);
  EXPECT_TRUE(effect_->GetTechniqueByName("Triangle")->IsValid());
  EXPECT_TRUE(effect_->GetVariableByName("Projectionmatrix")->AsMatrix()->IsValid());
  BindTriangle();
  DrawFrame();
}

TEST_F(EffectApi, CompileErrorIsEFailWithTheMessageInTheBlob) {
  std::string errors;
  EXPECT_EQ(Compile("float4 VS(float3 p : POSITION) : SV_Position {\n  return float4(p, 1)\n}\n", &errors), E_FAIL);
  EXPECT_EQ(effect_, nullptr);
  EXPECT_EQ(errors, "effect.fx(3,1): error: expected ';' after return value, found '}'\n");
  EXPECT_EQ(Compile("float4 x = ;"), E_FAIL);  // no blob asked for: still just E_FAIL
  EXPECT_EQ(Compile(kEffect, &errors), S_OK);
}

TEST_F(EffectApi, WarningsComeBackInTheBlobOfAnEffectThatCompiles) {
  std::string errors = "(no blob)";
  EXPECT_EQ(Compile("float4 VS(float3 p : POSITION) : SV_Position {\n  float2 q = p;\n"
                    "  return float4(q / 0.0, 0, 1);\n}\n"
                    "technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS())); } }\n",
                    &errors),
            S_OK);
  EXPECT_NE(effect_, nullptr);
  EXPECT_EQ(errors,
            "effect.fx(2,14): warning X3206: implicit truncation of vector type\n"
            "effect.fx(3,17): warning X4008: floating point division by zero\n");
}

// A source may hold exactly 4 MiB; one byte more is refused, with the limit in the message.
TEST_F(EffectApi, ASourceOfExactlyTheSizeLimitCompilesAndOneByteMoreIsRefused) {
  const size_t limit = 4u << 20;
  std::string source = kEffect;
  source.append(limit - source.size(), ' ');
  std::string errors;
  EXPECT_EQ(Compile(source, &errors), S_OK) << errors;
  EXPECT_NE(effect_, nullptr);
  if (effect_) effect_->Release();
  effect_ = nullptr;
  source.push_back(' ');
  EXPECT_EQ(Compile(source, &errors), E_FAIL);
  EXPECT_EQ(effect_, nullptr);
  EXPECT_EQ(errors, "effect.fx(1,1): error: source is larger than 4 MiB\n");
}

TEST_F(EffectApi, ArgumentsOutsideTheSubsetAreRejected) {
  EXPECT_EQ(D3DX10CreateEffectFromMemory(kEffect, strlen(kEffect), "e", nullptr, nullptr, "fx_4_0",
                                         0, 0, nullptr, nullptr, nullptr, &effect_, nullptr, nullptr),
            E_INVALIDARG);
  std::string errors;
  ID3D10Blob* blob = nullptr;
  EXPECT_EQ(D3DX10CreateEffectFromMemory(kEffect, strlen(kEffect), "e", nullptr, nullptr, "fx_5_0",
                                         0, 0, device_, nullptr, nullptr, &effect_, &blob, nullptr),
            E_FAIL);
  ASSERT_NE(blob, nullptr);
  EXPECT_STREQ(static_cast<const char*>(blob->GetBufferPointer()),
               "e(1,1): error: profile 'fx_5_0' is not supported; use fx_4_0\n");
  blob->Release();
  // Direct3D 10.1's effect profile is within it.
  EXPECT_EQ(D3DX10CreateEffectFromMemory(kEffect, strlen(kEffect), "e", nullptr, nullptr, "fx_4_1",
                                         0, 0, device_, nullptr, nullptr, &effect_, nullptr, nullptr),
            S_OK);
  EXPECT_NE(effect_, nullptr);
}

// A create that fails leaves the caller's pointer null; what the layer does not build (effect
// pools, thread pumps) is refused rather than ignored, and no bytes with a size is no source.
TEST_F(EffectApi, FailuresLeaveNoEffectAndPoolsAreRefused) {
  int dummy = 0;
  ID3D10Effect* stale = reinterpret_cast<ID3D10Effect*>(&dummy);
  EXPECT_EQ(D3DX10CreateEffectFromFileA("no/such/effect.fx", nullptr, nullptr, "fx_4_0", 0, 0,
                                        device_, nullptr, nullptr, &stale, nullptr, nullptr),
            D3D10_ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(stale, nullptr);
  stale = reinterpret_cast<ID3D10Effect*>(&dummy);
  EXPECT_EQ(D3DX10CreateEffectFromMemory(nullptr, 10, "e", nullptr, nullptr, "fx_4_0", 0, 0,
                                         device_, nullptr, nullptr, &stale, nullptr, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(stale, nullptr);
  ID3D10EffectPool* pool = reinterpret_cast<ID3D10EffectPool*>(&dummy);
  EXPECT_EQ(D3DX10CreateEffectFromMemory(kEffect, strlen(kEffect), "e", nullptr, nullptr, "fx_4_0",
                                         0, 0, device_, pool, nullptr, &effect_, nullptr, nullptr),
            E_NOTIMPL);
  EXPECT_EQ(effect_, nullptr);
}

TEST_F(EffectApi, DefinesActAsMacros) {
  const char* src = "float4 VS(float3 p : POSITION) : SV_Position { return float4(p * SCALE, 1); }\n"
                    "technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS())); } }";
  D3D10_SHADER_MACRO defines[] = {{"SCALE", "0.5"}, {nullptr, nullptr}};
  EXPECT_EQ(D3DX10CreateEffectFromMemory(src, strlen(src), "e", defines, nullptr, "fx_4_0", 0, 0,
                                         device_, nullptr, nullptr, &effect_, nullptr, nullptr),
            S_OK);
}

// An include handler over files held in memory that records what the compiler asks of it.
class MemoryIncludes : public ID3D10Include {
 public:
  std::map<std::string, std::string> files;
  std::set<std::string> withoutBytes;  // opened, but handed back as no data and 8 bytes
  struct Call {
    D3D10_INCLUDE_TYPE type;
    std::string name;
    LPCVOID parent;
  };
  std::vector<Call> opens;
  std::vector<LPCVOID> closes;

  HRESULT STDMETHODCALLTYPE Open(D3D10_INCLUDE_TYPE type, LPCSTR name, LPCVOID parent,
                                 LPCVOID* data, UINT* bytes) override {
    opens.push_back({type, name, parent});
    if (withoutBytes.count(name)) {
      *data = nullptr;
      *bytes = 8;
      return S_OK;
    }
    auto it = files.find(name);
    if (it == files.end()) return E_FAIL;
    *data = it->second.data();
    *bytes = UINT(it->second.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close(LPCVOID data) override {
    closes.push_back(data);
    return S_OK;
  }
  LPCVOID Data(const std::string& name) const { return files.at(name).data(); }
};

const char* kIncludingTail = "float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1); }\n"
                             "technique10 T { pass P { SetVertexShader(CompileShader(vs_4_0, VS())); } }\n";

TEST_F(EffectApi, IncludeHandlerOpensEveryIncludeWithItsKindAndParent) {
  MemoryIncludes inc;
  inc.files["a.fxh"] = "#include \"c.fxh\"\nfloat Gain = C_VALUE;\n";
  inc.files["c.fxh"] = "#define C_VALUE 3\n";
  inc.files["b.fxh"] = "#pragma once\nfloat Steps = 4;\n";
  std::string errors;
  ASSERT_EQ(Compile(std::string("#include \"a.fxh\"\n#include <b.fxh>\n#include <b.fxh>\n") + kIncludingTail,
                    &errors, &inc),
            S_OK)
      << errors;
  ASSERT_EQ(inc.opens.size(), 3u);  // b.fxh said #pragma once
  EXPECT_EQ(inc.opens[0].type, D3D10_INCLUDE_LOCAL);
  EXPECT_EQ(inc.opens[0].name, "a.fxh");
  EXPECT_EQ(inc.opens[0].parent, nullptr);  // the source itself
  EXPECT_EQ(inc.opens[1].name, "c.fxh");
  EXPECT_EQ(inc.opens[1].parent, inc.Data("a.fxh"));
  EXPECT_EQ(inc.opens[2].type, D3D10_INCLUDE_SYSTEM);
  EXPECT_EQ(inc.opens[2].name, "b.fxh");
  EXPECT_EQ(inc.closes, (std::vector<LPCVOID>{inc.Data("c.fxh"), inc.Data("a.fxh"), inc.Data("b.fxh")}));
  float gain = 0, steps = 0;
  effect_->GetVariableByName("Gain")->AsScalar()->GetFloat(&gain);
  effect_->GetVariableByName("Steps")->AsScalar()->GetFloat(&steps);
  EXPECT_EQ(gain, 3.0f);
  EXPECT_EQ(steps, 4.0f);
}

TEST_F(EffectApi, FailedIncludeOpenIsALocatedErrorAndOpenedFilesAreClosed) {
  MemoryIncludes inc;
  inc.files["a.fxh"] = "\n  #include \"missing.fxh\"\n";
  inc.files["bad.fxh"] = "float x = @;\n";
  inc.withoutBytes.insert("empty.fxh");
  struct Case {
    const char* what;
    std::string source;
    const char* message;
  } cases[] = {
      {"Open fails", "#include \"a.fxh\"\n",
       "a.fxh(2,12): error: cannot open #include file 'missing.fxh': the include handler failed "
       "with 0x80004005\n"},
      {"an error inside an opened file names it as written", "float y;\n#include <bad.fxh>\n",
       "bad.fxh(1,11): error: unexpected character '@'\n"},
      {"Open succeeds but gives no data for its bytes", "#include \"empty.fxh\"\n",
       "effect.fx(1,10): error: cannot open #include file 'empty.fxh': the include handler gave no bytes\n"},
  };
  for (const Case& c : cases) {
    inc.opens.clear();
    inc.closes.clear();
    std::string errors;
    EXPECT_EQ(Compile(c.source + kIncludingTail, &errors, &inc), E_FAIL) << c.what;
    EXPECT_EQ(errors, c.message) << c.what;
    size_t opened = 0;
    for (const auto& call : inc.opens) opened += inc.files.count(call.name) + inc.withoutBytes.count(call.name);
    EXPECT_EQ(inc.closes.size(), opened) << c.what;
  }
}

TEST_F(EffectApi, LookUpsFindTechniquesPassesAndVariables) {
  ASSERT_EQ(Compile(kEffect), S_OK);
  D3D10_EFFECT_DESC ed;
  ASSERT_EQ(effect_->GetDesc(&ed), S_OK);
  EXPECT_EQ(ed.Techniques, 1u);
  EXPECT_EQ(ed.GlobalVariables, 4u);
  ID3D10EffectTechnique* t = effect_->GetTechniqueByName("Triangle");
  ASSERT_TRUE(t->IsValid());
  EXPECT_EQ(effect_->GetTechniqueByIndex(0), t);
  D3D10_TECHNIQUE_DESC td;
  ASSERT_EQ(t->GetDesc(&td), S_OK);
  EXPECT_STREQ(td.Name, "Triangle");
  EXPECT_EQ(td.Passes, 2u);
  EXPECT_EQ(t->GetPassByName("Second"), t->GetPassByIndex(1));
  D3D10_PASS_DESC pd;
  ASSERT_EQ(t->GetPassByIndex(0)->GetDesc(&pd), S_OK);
  EXPECT_STREQ(pd.Name, "First");
  sw::Signature signature;
  ASSERT_TRUE(sw::DecodeSignature(pd.pIAInputSignature, pd.IAInputSignatureSize, &signature));
  ASSERT_EQ(signature.size(), 1u);
  EXPECT_EQ(signature[0].semanticName, "POSITION");
  EXPECT_EQ(signature[0].components, 3u);
  EXPECT_EQ(effect_->GetVariableBySemantic("world"), effect_->GetVariableByName("Worldmatrix"));
  D3D10_EFFECT_VARIABLE_DESC vd;
  ASSERT_EQ(effect_->GetVariableByIndex(2)->GetDesc(&vd), S_OK);
  EXPECT_STREQ(vd.Name, "Steps");
  D3D10_EFFECT_TYPE_DESC type;
  ASSERT_EQ(effect_->GetVariableByName("Worldmatrix")->GetType()->GetDesc(&type), S_OK);
  EXPECT_STREQ(type.TypeName, "float4x4");
  EXPECT_EQ(type.Class, D3D10_SVC_MATRIX_COLUMNS);  // column-major unless declared row_major
  EXPECT_EQ(type.Rows * type.Columns, 16u);
}

// A missing name gives an object that says it is invalid and whose calls do nothing.
TEST_F(EffectApi, MissingNamesGiveInvalidObjectsThatFailHarmlessly) {
  ASSERT_EQ(Compile(kEffect), S_OK);
  float m[16] = {};
  EXPECT_FALSE(effect_->GetTechniqueByName("Tri")->IsValid()) << "names match whole";
  EXPECT_FALSE(effect_->GetTechniqueByName("triangle")->IsValid()) << "and by case";
  ID3D10EffectTechnique* t = effect_->GetTechniqueByName("Triangel");
  EXPECT_FALSE(t->IsValid());
  // Descriptions of invalid objects come back empty, so callers that use them unchecked
  // loop over no passes and hand on no signature.
  D3D10_TECHNIQUE_DESC td;
  std::memset(&td, 0xAB, sizeof td);
  EXPECT_EQ(t->GetDesc(&td), E_FAIL);
  EXPECT_EQ(td.Passes, 0u);
  D3D10_PASS_DESC pd;
  std::memset(&pd, 0xAB, sizeof pd);
  EXPECT_EQ(t->GetPassByIndex(0)->GetDesc(&pd), E_FAIL);
  EXPECT_EQ(pd.pIAInputSignature, nullptr);
  EXPECT_EQ(pd.IAInputSignatureSize, 0u);
  EXPECT_FALSE(t->GetPassByIndex(0)->IsValid());
  EXPECT_EQ(t->GetPassByIndex(0)->Apply(0), E_FAIL);
  EXPECT_FALSE(effect_->GetTechniqueByName("Triangle")->GetPassByIndex(2)->IsValid());
  EXPECT_FALSE(effect_->GetTechniqueByIndex(7)->IsValid());
  ID3D10EffectMatrixVariable* missing = effect_->GetVariableByName("Viewmatrix")->AsMatrix();
  EXPECT_FALSE(missing->IsValid());
  EXPECT_EQ(missing->SetMatrix(m), E_FAIL);
  EXPECT_EQ(missing->GetMatrix(m), E_FAIL);
  EXPECT_FALSE(effect_->GetVariableByName(nullptr)->IsValid());
  EXPECT_FALSE(effect_->GetVariableByIndex(99)->AsScalar()->IsValid());
  EXPECT_FALSE(effect_->GetVariableByName("Gain")->AsMatrix()->IsValid());  // wrong class
  EXPECT_FALSE(effect_->GetVariableByName("Gain")->AsVector()->IsValid());
  EXPECT_FALSE(missing->GetType()->IsValid());
}

TEST_F(EffectApi, VariablesKeepDefaultsAndTakeNewValues) {
  ASSERT_EQ(Compile(kEffect), S_OK);
  float gain = 0;
  ASSERT_EQ(effect_->GetVariableByName("Gain")->AsScalar()->GetFloat(&gain), S_OK);
  EXPECT_EQ(gain, 2.0f);
  int steps = 0;
  ASSERT_EQ(effect_->GetVariableByName("Steps")->AsScalar()->GetInt(&steps), S_OK);
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(effect_->GetVariableByName("Steps")->AsScalar()->SetFloat(7.9f), S_OK);  // converted
  effect_->GetVariableByName("Steps")->AsScalar()->GetInt(&steps);
  EXPECT_EQ(steps, 7);
  float tint[3];
  ASSERT_EQ(effect_->GetVariableByName("Tint")->AsVector()->GetFloatVector(tint), S_OK);
  EXPECT_EQ(tint[1], 0.5f);
  float m[16], back[16];
  for (int i = 0; i < 16; ++i) m[i] = float(i + 1);
  ID3D10EffectMatrixVariable* world = effect_->GetVariableByName("Worldmatrix")->AsMatrix();
  ASSERT_EQ(world->SetMatrix(m), S_OK);
  ASSERT_EQ(world->GetMatrix(back), S_OK);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(back[i], m[i]);
  ASSERT_EQ(world->GetMatrixTranspose(back), S_OK);
  EXPECT_EQ(back[1], m[4]);
  EXPECT_EQ(world->SetMatrix(nullptr), E_INVALIDARG);
}

TEST_F(EffectApi, TheEffectKeepsItsDeviceAlive) {
  ASSERT_EQ(Compile(kEffect), S_OK);
  ID3D10Device* held = nullptr;
  ASSERT_EQ(effect_->GetDevice(&held), S_OK);
  EXPECT_EQ(held, device_);
  held->Release();
  ID3D10Effect* again = nullptr;
  ASSERT_EQ(effect_->QueryInterface(__uuidof(ID3D10Effect), reinterpret_cast<void**>(&again)), S_OK);
  EXPECT_EQ(again->Release(), 1u);
  // COM's rules: every object answers IUnknown with the same counted object, a null out
  // pointer is E_POINTER, and an interface it lacks is E_NOINTERFACE with the pointer cleared.
  IUnknown* unknown = nullptr;
  ASSERT_EQ(effect_->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(unknown, static_cast<IUnknown*>(effect_));
  EXPECT_EQ(unknown->Release(), 1u);
  EXPECT_EQ(effect_->QueryInterface(__uuidof(ID3D10Effect), nullptr), E_POINTER);
  void* other = &held;
  EXPECT_EQ(effect_->QueryInterface(__uuidof(ID3D10Device), &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
}

}  // namespace
}  // namespace fxtest
