// The demos' set-up, frame and teardown in this process, on the real device and effect
// compiler, drawing into a real window on a private display. Built once per variant
// (TEST_VARIANT): Still for the pass order, Scale for the one-time upload; both for
// teardown after a failed set-up.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "demo.h"
#include "fixtures.h"
#include "live_objects.h"

extern const DemoVariant demoVariant = TEST_VARIANT;

namespace {

namespace fs = std::filesystem;

// The vertex shader takes one three-float POSITION and leaves it where it stands, so the
// Still triangle fills the lower half of the window; the three matrices are there for the
// variants that send them. Each test adds its own pixel shaders, states and technique.
constexpr char kPlaceCorner[] =
    "float4x4 Worldmatrix; float4x4 Viewmatrix; float4x4 Projectionmatrix;\n"
    "float4 Place(float3 position : POSITION) : SV_Position { return float4(position, 1); }\n"
    "float4 Blue() : SV_Target { return float4(0, 0, 1, 1); }\n";

constexpr char kOnePass[] =
    "technique10 Triangle { pass P0 {\n"
    "  SetVertexShader(CompileShader(vs_4_0, Place()));\n"
    "  SetGeometryShader(NULL);\n"
    "  SetPixelShader(CompileShader(ps_4_0, Blue())); } }\n";

class DemoFrames : public e2e::DisplaySuite {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DisplaySuite::SetUp());
    startDirectory = fs::current_path();
    ASSERT_FALSE(scratch.path().empty()) << "no scratch directory";
    fs::current_path(scratch.path());  // effect.fx is read from the working directory
    demo = DemoState{};
    ASSERT_EQ(CreateMainWindow(GetModuleHandleA(NULL), SW_SHOWDEFAULT), S_OK);
    xWindow = server->WaitForWindow(variantTable[demoVariant].windowTitle);
    ASSERT_NE(xWindow, 0u);
  }
  void TearDown() override {
    if (demo.appWindow != NULL) DestroyWindow(demo.appWindow);
    MSG leftover;
    while (PeekMessageA(&leftover, NULL, 0, 0, PM_REMOVE)) {
    }
    UnregisterClassA("StaticTriangle", GetModuleHandleA(NULL));
    fs::current_path(startDirectory);
  }

  void WriteEffect(const std::string& source) { std::ofstream("effect.fx") << source; }

  fs::path startDirectory;
  e2e::ScratchDir scratch{"demo_frames"};
  e2e::WindowId xWindow = 0;
};


// Set-up stops at the first failure; teardown must then release exactly what set-up made,
// no more (no crash on the missing ones) and no less (the live count comes back).
TEST_F(DemoFrames, TeardownAfterAFailedSetupReleasesExactlyWhatExists) {
  struct Case {
    const char* proves;
    const char* effect;  // nullptr: no effect.fx
    bool effectExists;   // set-up got as far as the effect
  } cases[] = {
      {"no effect file: the device and render target exist, nothing after", nullptr, false},
      {"an effect that does not compile: the same", "technique10 Triangle {", false},
      {"pass 0 wants COLOR too: the effect exists, the layout and buffer do not",
       "float4 Place(float3 p : POSITION, float4 c : COLOR) : SV_Position {\n"
       "  return float4(p, 1) + c; }\n"
       "float4 Blue() : SV_Target { return float4(0, 0, 1, 1); }\n"
       "float4x4 Worldmatrix; float4x4 Viewmatrix; float4x4 Projectionmatrix;\n"
       "technique10 Triangle { pass P0 {\n"
       "  SetVertexShader(CompileShader(vs_4_0, Place()));\n"
       "  SetPixelShader(CompileShader(ps_4_0, Blue())); } }\n",
       true},
      {"no technique \"Triangle\": the effect exists, the layout fails on no signature",
       "float4 Place(float3 p : POSITION) : SV_Position { return float4(p, 1); }\n"
       "float4 Blue() : SV_Target { return float4(0, 0, 1, 1); }\n"
       "technique10 Other { pass P0 {\n"
       "  SetVertexShader(CompileShader(vs_4_0, Place()));\n"
       "  SetPixelShader(CompileShader(ps_4_0, Blue())); } }\n",
       true},
      {"a usable effect: everything exists, all of it goes back",
       nullptr /* written below */, true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.proves);
    const bool usable = &c == &cases[std::size(cases) - 1];
    fs::remove("effect.fx");
    if (c.effect) WriteEffect(c.effect);
    if (usable) WriteEffect(std::string(kPlaceCorner) + kOnePass);
    HWND window = demo.appWindow;
    demo = DemoState{};
    demo.appWindow = window;

    const long before = platform::LiveObjectCount();
    HRESULT result = SetupDirect3D();
    EXPECT_EQ(SUCCEEDED(result), usable) << std::hex << result;
    EXPECT_NE(demo.device, nullptr);
    EXPECT_NE(demo.renderTarget, nullptr);
    EXPECT_EQ(demo.triangleEffect != nullptr, c.effectExists);
    EXPECT_EQ(demo.vertexLayout != nullptr, usable);
    EXPECT_EQ(demo.vertexBuffer != nullptr, usable);
    EXPECT_GT(platform::LiveObjectCount(), before);
    if (usable) {
      DrawFrame();
      DrawFrame();
    }
    ReleaseDirect3D();
    EXPECT_EQ(platform::LiveObjectCount(), before) << "objects left alive by teardown";
  }
}

#ifdef TEST_STILL

// Two passes that each leave a mark only the right order gives, over the white clear:
// pass 0 multiplies what is there by one half, pass 1 adds a quarter of red.
//   one clear, pass 0 then pass 1:  (0.75, 0.5, 0.5), the same every frame
//   pass 1 then pass 0:             (0.5, 0.5, 0.5)
//   a clear between or after them:  white
//   no clear between frames:        darker every frame, (0.625, 0.25, 0.25) on the second
//   pass 1 skipped or drawn twice:  (0.5, 0.5, 0.5) or (1, 0.5, 0.5)
constexpr char kTwoPasses[] =
    "float4 Half() : SV_Target { return float4(0.5, 0.5, 0.5, 1); }\n"
    "float4 QuarterRed() : SV_Target { return float4(0.25, 0, 0, 0); }\n"
    "BlendState Multiply { BlendEnable[0] = TRUE; SrcBlend = ZERO; DestBlend = SRC_COLOR;\n"
    "  SrcBlendAlpha = ZERO; DestBlendAlpha = ONE; };\n"
    "BlendState Add { BlendEnable[0] = TRUE; SrcBlend = ONE; DestBlend = ONE;\n"
    "  SrcBlendAlpha = ZERO; DestBlendAlpha = ONE; };\n"
    "technique10 Triangle {\n"
    "  pass P0 {\n"
    "    SetVertexShader(CompileShader(vs_4_0, Place()));\n"
    "    SetGeometryShader(NULL);\n"
    "    SetPixelShader(CompileShader(ps_4_0, Half()));\n"
    "    SetBlendState(Multiply, float4(0, 0, 0, 0), 0xFFFFFFFF);\n"
    "  }\n"
    "  pass P1 {\n"
    "    SetVertexShader(CompileShader(vs_4_0, Place()));\n"
    "    SetGeometryShader(NULL);\n"
    "    SetPixelShader(CompileShader(ps_4_0, QuarterRed()));\n"
    "    SetBlendState(Add, float4(0, 0, 0, 0), 0xFFFFFFFF);\n"
    "  }\n"
    "}\n";

bool Near(e2e::Rgb got, e2e::Rgb want) {
  return std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1 &&
         std::abs(got.b - want.b) <= 1;
}

TEST_F(DemoFrames, TwoPassesDrawInOrderBetweenOneClearAndOnePresent) {
  WriteEffect(std::string(kPlaceCorner) + kTwoPasses);
  ASSERT_EQ(SetupDirect3D(), S_OK);
  const e2e::Rgb want{191, 128, 128};  // (0.75, 0.5, 0.5)
  const e2e::Rgb white{255, 255, 255};
  for (UINT frames = 1; frames <= 3; ++frames) {
    SCOPED_TRACE("after frame " + std::to_string(frames));
    DrawFrame();
    UINT presents = 0;
    ASSERT_EQ(demo.dxgiSwapChain->GetLastPresentCount(&presents), S_OK);
    EXPECT_EQ(presents, frames) << "presents per frame";
    // The middle of the triangle, and a corner of the window outside it.
    e2e::Rgb inside{}, outside{};
    auto image = server->WaitForImage(xWindow, [&](const e2e::Image& i) {
      if (i.empty()) return false;
      inside = i.at(400, 400);
      outside = i.at(10, 10);
      return Near(inside, want) && outside == white;
    });
    EXPECT_TRUE(image) << "inside " << e2e::ToString(inside) << ", expected "
                       << e2e::ToString(want) << "; outside " << e2e::ToString(outside);
  }
  ReleaseDirect3D();
}

#endif

#ifdef TEST_SCALE

void ExpectScaling(const float* m, float s, const char* what) {
  const float want[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], want[i]) << what << " element " << i;
}

// The world matrix alone places the corners, so the first frame shows the half-size
// triangle only if it was drawn with the matrices that frame sent.
constexpr char kInWorldPass[] =
    "float4 InWorld(float3 position : POSITION) : SV_Position {\n"
    "  return mul(float4(position, 1), Worldmatrix); }\n"
    "technique10 Triangle { pass P0 {\n"
    "  SetVertexShader(CompileShader(vs_4_0, InWorld()));\n"
    "  SetGeometryShader(NULL);\n"
    "  SetPixelShader(CompileShader(ps_4_0, Blue())); } }\n";

TEST_F(DemoFrames, ScaleSendsTheFirstFramesMatricesOnly) {
  WriteEffect(std::string(kPlaceCorner) + kInWorldPass);
  ASSERT_EQ(SetupDirect3D(), S_OK);
  DrawFrame();
  EXPECT_TRUE(demo.matricesSent);
  // Halved, the corners are (0, 0.5), (0.5, -0.5) and (-0.5, -0.5): the middle, at pixel
  // (400, 350), is blue; (400, 100), inside the whole triangle only, stays white.
  const e2e::Rgb blue{0, 0, 255}, white{255, 255, 255};
  e2e::Rgb middle{}, above{};
  EXPECT_TRUE(server->WaitForImage(xWindow, [&](const e2e::Image& i) {
    if (i.empty()) return false;
    middle = i.at(400, 350);
    above = i.at(400, 100);
    return middle == blue && above == white;
  })) << "first frame: middle " << e2e::ToString(middle) << ", above " << e2e::ToString(above);
  DrawFrame();
  ExpectScaling(reinterpret_cast<const float*>(&demo.worldMatrix), 0.25f, "demo.worldMatrix");

  struct Variable {
    const char* name;
    const D3DXMATRIX* sent;  // what the effect should hold; nullptr: the half scaling
  } variables[] = {
      {"Worldmatrix", nullptr},
      {"Viewmatrix", &demo.viewMatrix},
      {"Projectionmatrix", &demo.projectionMatrix},
  };
  for (const Variable& v : variables) {
    SCOPED_TRACE(v.name);
    float held[16] = {};
    ASSERT_EQ(demo.triangleEffect->GetVariableByName(v.name)->AsMatrix()->GetMatrix(held), S_OK);
    if (v.sent == nullptr) {
      ExpectScaling(held, 0.5f, "the effect's Worldmatrix");
    } else {
      const float* sent = reinterpret_cast<const float*>(v.sent);
      for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(held[i], sent[i]) << "element " << i;
    }
  }
  ReleaseDirect3D();
}

#endif

}  // namespace
