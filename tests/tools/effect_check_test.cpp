// effect-check as a learner runs it: the exact lines it prints (message, source line, caret)
// and its exit status for files that compile, fail to compile, fail on the device, or fail
// what a demo needs; and the preview it writes of a demo's first frame.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo_scene.h"
#include "fixtures.h"

namespace {

struct CheckRun {
  int status = -1;
  std::string output;
};

// Runs effect-check with the arguments, in the scratch directory.
CheckRun EffectCheck(const std::string& directory, const std::vector<std::string>& args) {
  std::string command = "cd '" + directory + "' && '" EFFECT_CHECK_PATH "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " 2>&1";
  CheckRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

const char* kShaders =
    "float4x4 Worldmatrix; float4x4 Viewmatrix; float4x4 Projectionmatrix;\n"
    "float4 VS(float3 p : POSITION) : SV_Position { return mul(mul(mul(float4(p, 1), Worldmatrix), "
    "Viewmatrix), Projectionmatrix); }\n"
    "float4 PS() : SV_Target { return float4(0, 0, 1, 1); }\n";

// Shaders for still_demo, which sends no matrices: the corners as clip coordinates.
const char* kFlatShaders =
    "float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1); }\n"
    "float4 PS() : SV_Target { return float4(0, 0, 1, 1); }\n";

std::string Technique(const std::string& name, const std::string& extra = "",
                      const std::string& ps = "CompileShader(ps_4_0, PS())") {
  return "technique10 " + name + " { pass P0 { " + extra +
         "SetVertexShader(CompileShader(vs_4_0, VS())); SetPixelShader(" + ps + "); } }\n";
}

struct Case {
  const char* what;
  std::string file;  // written as case.fx
  std::vector<std::string> args;  // before the file name
  int status;
  std::vector<std::string> lines;  // that must all appear, each a whole line
  std::vector<std::string> never = {};  // texts that must appear nowhere in the output
};

std::vector<Case> Cases() {
  return {
      {"a file that compiles", std::string(kShaders) + Technique("Triangle"), {}, 0,
       {"case.fx: ok", "  technique Triangle"}},
      {"a missing semicolon, with the line and a caret under the column",
       "float4 VS(float3 p : POSITION) : SV_Position {\n  return float4(p, 1)\n}\n", {}, 1,
       {"case.fx(3,1): error: expected ';' after return value, found '}'", "    3 | }",
        "      | ^"}},
      {"a warning, with its line and caret, and the file still passes",
       "float4x4 Worldmatrix;\nfloat4 VS(float4 p : POSITION) : SV_Position {\n  float3 q = p;\n"
       "  return mul(float4(q, 1), Worldmatrix);\n}\n"
       "float4 PS() : SV_Target { return float4(0, 0, 1, 1); }\n" + Technique("Triangle"),
       {}, 0,
       {"case.fx(3,14): warning X3206: implicit truncation of vector type", "    3 |   float3 q = p;",
        "      |              ^", "case.fx: ok"}},
      {"a caret past a tab keeps the tab",
       "float4 VS(float3 p : POSITION) : SV_Position {\n\tfloat4 q = p;\n\treturn q;\n}\n", {}, 1,
       {"case.fx(2,13): error: cannot assign float3 to float4 without a cast",
        "    2 | \tfloat4 q = p;", "      | \t           ^"}},
      {"a blend state the device refuses, at the state",
       std::string(kShaders) + "BlendState B { SrcBlendAlpha = SRC_COLOR; };\n" +
           Technique("Triangle", "SetBlendState(B, float4(0, 0, 0, 0), 0xFFFFFFFF); "),
       {}, 1,
       {"case.fx(4,12): error: BlendState 'B' is refused by the device: SrcBlendAlpha must not "
        "be a _COLOR factor",
        "      |            ^"}},
      {"a numeric state value outside its enum",
       std::string(kShaders) + "BlendState B { SrcBlend = 999; };\n" + Technique("Triangle"), {}, 1,
       {"case.fx(4,27): error: 999 is not a value of 'SrcBlend' (expected one of ZERO, ONE, "
        "SRC_COLOR, INV_SRC_COLOR, SRC_ALPHA, INV_SRC_ALPHA, DEST_ALPHA, INV_DEST_ALPHA, "
        "DEST_COLOR, INV_DEST_COLOR, SRC_ALPHA_SAT, BLEND_FACTOR, INV_BLEND_FACTOR)"}},
      {"a demo without its technique", std::string(kShaders) + Technique("Tri"),
       {"--demo", "spin_demo"}, 1,
       {"error: spin_demo draws with the technique named \"Triangle\", and the effect has none "
        "(its techniques: Tri)"}},
      {"a pass wanting an input the demo does not give",
       "float4 VS(float3 p : POSITION, float4 c : COLOR) : SV_Position { return float4(p, 1) * c; }\n"
       "float4 PS() : SV_Target { return 1; }\n" + Technique("Triangle"),
       {"--demo", "still_demo"}, 1,
       {"error: pass 0 of technique \"Triangle\" takes POSITION0 float3, COLOR0 float4, but "
        "still_demo gives each vertex only POSITION0 float3"}},
      {"inputs of every component type, a scalar without a count",
       "float4 VS(float3 p : POSITION, uint i : BLENDINDICES, int j : TEXCOORD1, float w : PSIZE)"
       " : SV_Position { return float4(p, 1) * (i + j + w); }\n"
       "float4 PS() : SV_Target { return 1; }\n" + Technique("Triangle"),
       {"--demo", "still_demo"}, 1,
       {"error: pass 0 of technique \"Triangle\" takes POSITION0 float3, BLENDINDICES0 uint, "
        "TEXCOORD1 int, PSIZE0 float, but still_demo gives each vertex only POSITION0 float3"}},
      {"every pass draws, the later over the earlier",
       std::string(kFlatShaders) + "float4 White() : SV_Target { return 1; }\n"
           "technique10 Triangle { pass P0 { SetVertexShader(CompileShader(vs_4_0, VS())); "
           "SetPixelShader(CompileShader(ps_4_0, White())); } pass P1 { "
           "SetVertexShader(CompileShader(vs_4_0, VS())); SetPixelShader(CompileShader(ps_4_0, PS())); } }\n",
       {"--demo", "still_demo"}, 0,
       {"still_demo, first frame: the triangle covers 240000 of 480000 pixels"}},
      {"a triangle in white shows nothing, whatever its alpha",
       std::string(kFlatShaders) + "float4 Clear() : SV_Target { return float4(1, 1, 1, 0); }\n" +
           Technique("Triangle", "", "CompileShader(ps_4_0, Clear())"),
       {"--demo", "still_demo"}, 1,
       {"still_demo, first frame: the triangle covers 0 of 480000 pixels",
        "error: still_demo would show a white window: the triangle is culled, clipped, "
        "discarded or drawn in white"}},
      {"the demo clears opaque: a blend by the target's alpha shows the triangle",
       kFlatShaders +
           std::string("BlendState ByTarget { BlendEnable[0] = TRUE; SrcBlend = DEST_ALPHA;"
                       " DestBlend = INV_DEST_ALPHA; };\n") +
           Technique("Triangle", "SetBlendState(ByTarget, float4(0, 0, 0, 0), 0xFFFFFFFF); "),
       {"--demo", "still_demo"}, 0,
       {"still_demo, first frame: the triangle covers 240000 of 480000 pixels"}},
      {"still_demo sends no matrices, so it misses none", kFlatShaders + Technique("Triangle"),
       {"--demo", "still_demo"}, 0,
       {"still_demo, first frame: the triangle covers 240000 of 480000 pixels"}, {"warning"}},
      {"a preview that cannot be written", kFlatShaders + Technique("Triangle"),
       {"--demo", "still_demo", "--preview", "missing/still.png"}, 1,
       {"error: cannot write missing/still.png"}},
      {"a draw the device skips says why", std::string(kShaders) + Technique("Triangle", "", "NULL"),
       {"--demo", "still_demo"}, 1,
       {"still_demo, first frame: the triangle covers 0 of 480000 pixels",
        "  Draw: no pixel shader is bound",
        "error: still_demo would show a white window: the device skipped its draws (above)"}},
      {"a culled triangle",
       std::string(kShaders) + "RasterizerState R { CullMode = FRONT; };\n" +
           Technique("Triangle", "SetRasterizerState(R); "),
       {"--demo", "shrink_demo"}, 1,
       {"error: shrink_demo would show a white window: the triangle is culled, clipped, "
        "discarded or drawn in white"}},
      {"matrices the effect does not declare",
       "float4 VS(float3 p : POSITION) : SV_Position { return float4(p, 1); }\n"
       "float4 PS() : SV_Target { return float4(0, 0, 1, 1); }\n" + Technique("Triangle"),
       {"--demo", "drift_demo"}, 0,
       {"warning: drift_demo sends its view matrix to a float4x4 named 'Viewmatrix', which the "
        "effect does not declare: the matrix goes nowhere",
        "drift_demo, first frame: the triangle covers 240000 of 480000 pixels"}},
      {"an unknown demo", std::string(kShaders) + Technique("Triangle"), {"--demo", "nine_demo"}, 2,
       {"effect-check: 'nine_demo' is not one of the four Direct3D demos"}},
      {"an option it does not know", std::string(kShaders) + Technique("Triangle"), {"--bogus"}, 2,
       {"usage: effect-check FILE..."}},
      {"a file that fails before one that passes fails the run", std::string(kShaders) + Technique("Triangle"),
       {"missing.fx"}, 1, {"missing.fx: error: cannot read the file", "case.fx: ok"}},
      {"a preview without a demo", std::string(kShaders) + Technique("Triangle"),
       {"--preview", "x.png"}, 2, {}},
      {"a demo with two files", std::string(kShaders) + Technique("Triangle"),
       {"--demo", "still_demo", "other.fx"}, 2, {"usage: effect-check FILE..."}},
      {"CR-LF line ends: the line is shown without its CR",
       "float4 VS(float3 p : POSITION) : SV_Position {\r\n  return float4(p, 1)\r\n}\r\n", {}, 1,
       {"case.fx(3,1): error: expected ';' after return value, found '}'", "    3 | }"}},
      {"bytes that would upset a terminal are shown as '?'", "float a = 1;\x7f\n", {}, 1,
       {"case.fx(1,13): error: unexpected byte 0x7F", "    1 | float a = 1;?"}},
      {"an error on an empty line shows no source line and no caret",
       "float4 VS(float3 p : POSITION) : SV_Position {\n  return float4(p, 1);\n", {}, 1,
       {"case.fx(3,1): error: expected '}' to close '{' at line 1, column 46, found end of file"}, {"|"}},
      {"a file without variables says so", kFlatShaders + Technique("Triangle"), {}, 0,
       {"  variables (0 bytes of constants):", "    (none)"}},
      {"the input signature names int and uint inputs",
       "float4 VS(float3 p : POSITION, uint i : BLENDINDICES, int j : TEXCOORD1) : SV_Position"
       " { return float4(p, 1) * (i + j); }\n"
       "float4 PS() : SV_Target { return 1; }\n" + Technique("Triangle"), {}, 0,
       {"      input signature: POSITION0 float3 BLENDINDICES0 uint1 TEXCOORD1 int1"}},
      {"a file over 4 MiB", std::string((4u << 20) + 1, ' '), {}, 1, {"case.fx: error: file is larger than 4 MiB"}},
      {"a long line is shown up to its 200th byte",
       "/* " + std::string(240, 'x') + " */ @\n", {}, 1,
       {"case.fx(1,248): error: unexpected character '@'", "    1 | /* " + std::string(197, 'x')}},
  };
}

bool HasLine(const std::string& output, const std::string& line) {
  size_t at = 0;
  while ((at = output.find(line, at)) != std::string::npos) {
    bool starts = at == 0 || output[at - 1] == '\n';
    bool ends = at + line.size() == output.size() || output[at + line.size()] == '\n';
    if (starts && ends) return true;
    ++at;
  }
  return false;
}

TEST(EffectCheck, PrintsWhatIsWrongAndExitsWithItsStatus) {
  e2e::ScratchDir scratch("effect_check");
  ASSERT_FALSE(scratch.path().empty());
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(e2e::WriteFile(scratch / "case.fx", c.file));
    std::vector<std::string> args = c.args;
    args.push_back("case.fx");
    CheckRun run = EffectCheck(scratch.path().string(), args);
    EXPECT_EQ(run.status, c.status) << run.output;
    for (const std::string& line : c.lines) EXPECT_TRUE(HasLine(run.output, line)) << line << "\n--- got:\n" << run.output;
    for (const std::string& text : c.never)
      EXPECT_EQ(run.output.find(text), std::string::npos) << text << "\n--- got:\n" << run.output;
  }
}

// The listing of a file that passes: each pass with its shaders (instruction counts are the
// code generator's and left out here), the vertex input signature, and every variable with
// its type, semantic and defaults, ints signed, bools as words, the first 16 values only
// (all 16 of a float4x4).
TEST(EffectCheck, ListsPassesSignaturesAndVariables) {
  e2e::ScratchDir scratch("effect_check");
  ASSERT_FALSE(scratch.path().empty());
  ASSERT_TRUE(e2e::WriteFile(scratch / "case.fx",
      std::string(kShaders) +
      "int Count = -3; bool Flag = true; uint Mask = 7; float3 Tint : COLOR = {0.5, 1, 2};\n"
      "float Many[20];\n"
      "cbuffer Extra { float Gain = 2; }\n"
      "struct V { float4 p : SV_Position; float4 c : COLOR0; };\n"
      "V Plain() { V v; v.p = 0; v.c = 1; return v; }\n"
      "float4 Lit(float4 c : COLOR0) : SV_Target { return c; }\n" +
      Technique("Triangle") +
      "technique10 Bare { pass Only { SetVertexShader(CompileShader(vs_4_0, Plain()));"
      " SetPixelShader(CompileShader(ps_4_0, Lit())); } }\n"));
  CheckRun run = EffectCheck(scratch.path().string(), {"case.fx"});
  EXPECT_EQ(run.status, 0) << run.output;
  std::string output;
  for (size_t i = 0; i < run.output.size(); ++i) {
    // "(105 instructions" -> "(# instructions"
    if (run.output[i] == '(' && i + 1 < run.output.size() && std::isdigit(uint8_t(run.output[i + 1]))) {
      size_t j = i + 1;
      while (j < run.output.size() && std::isdigit(uint8_t(run.output[j]))) ++j;
      if (run.output.compare(j, 13, " instructions") == 0) {
        output += "(#";
        i = j - 1;
        continue;
      }
    }
    output += run.output[i];
  }
  // Constants: three matrices (192 bytes), Count, Flag and Mask, Tint in the next register
  // (208), the array from a register of its own (224) with 19 strides and one float, ending
  // in the register at 528; then the cbuffer's one float in a whole register of its own.
  for (const std::string& line : {
           std::string("case.fx: ok"), std::string("  technique Triangle"),
           std::string("    pass P0: vertex shader 'VS' (# instructions), pixel shader 'PS' (# instructions, constant)"),
           std::string("      input signature: POSITION0 float3"), std::string("  technique Bare"),
           std::string("    pass Only: vertex shader 'Plain' (# instructions), pixel shader 'Lit' (# instructions)"),
           std::string("      input signature: (none)"), std::string("  variables (560 bytes of constants):"),
           std::string("    int Count = {-3}"), std::string("    bool Flag = {true}"), std::string("    uint Mask = {7}"),
           std::string("    float4x4 Worldmatrix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}"),
           std::string("    float3 Tint : COLOR = {0.5, 1, 2}"), std::string("    float Gain = {2}"),
           std::string("    float[20] Many = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ...}")})
    EXPECT_TRUE(HasLine(output, line)) << line << "\n--- got:\n" << output;
}

// A preview PNG as an image; empty when it cannot be read.
e2e::Image LoadPreview(const std::string& path) {
  e2e::Image image;
  SDL_Surface* loaded = IMG_Load(path.c_str());
  if (!loaded) return image;
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
  SDL_FreeSurface(loaded);
  if (!rgb) return image;
  image = e2e::Image(rgb->w, rgb->h);
  for (int y = 0; y < rgb->h; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(rgb->pixels) + y * rgb->pitch;
    for (int x = 0; x < rgb->w; ++x) image.set(x, y, {row[3 * x], row[3 * x + 1], row[3 * x + 2]});
  }
  SDL_FreeSurface(rgb);
  return image;
}

// The count in "<demo>, first frame: the triangle covers N of 480000 pixels"; -1 without it.
int CoveredCount(const std::string& output, const std::string& demo) {
  const std::string lead = demo + ", first frame: the triangle covers ";
  size_t at = output.find(lead);
  return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + lead.size());
}

scene::Point Centre(const scene::Point p[3]) {
  return {(p[0].x + p[1].x + p[2].x) / 3, (p[0].y + p[1].y + p[2].y) / 3};
}

// What each demo's first frame shows with the project's own effect, worked out from the
// scene: still_demo the half-window triangle; shrink_demo the half-size one at z = 0.5;
// drift_demo the whole one moved its first step of 0.001 along X; spin_demo the whole one
// turned its first step about Z, which keeps its area and its centre's distance from the
// projected origin. Every pixel has the effect's colour (0.12, 0.35, 0.75) in 8 bits.
TEST(EffectCheck, ThePreviewIsTheDemosFirstFrame) {
  e2e::ScratchDir scratch("effect_check");
  ASSERT_FALSE(scratch.path().empty());
  const std::string effect = DEMOS_BIN_DIR "/effect.fx";
  scene::Point flat[3], shrunk[3], drifted[3];
  for (int i = 0; i < 3; ++i) {
    const double* c = scene::kCorners[i];
    flat[i] = scene::Project(c[0], c[1], c[2]);
    shrunk[i] = scene::Project(0.5 * c[0], 0.5 * c[1], 0.5 * c[2]);
    drifted[i] = scene::Project(c[0] + 0.001, c[1], c[2]);
  }
  for (const char* demo : {"still_demo", "spin_demo", "shrink_demo", "drift_demo"}) {
    SCOPED_TRACE(demo);
    const std::string png = std::string(demo) + ".png";
    CheckRun run = EffectCheck(scratch.path().string(), {"--demo", demo, "--preview", png, effect});
    EXPECT_EQ(run.status, 0) << run.output;
    const e2e::Image preview = LoadPreview((scratch / png).string());
    ASSERT_FALSE(preview.empty()) << IMG_GetError();
    EXPECT_EQ(preview.width(), scene::kWidth);
    EXPECT_EQ(preview.height(), scene::kHeight);
    const scene::Shape p = scene::Measure(preview);
    EXPECT_EQ(CoveredCount(run.output, demo), p.pixels) << run.output;
    EXPECT_TRUE(p.oneColour);
    EXPECT_EQ(p.colour, (e2e::Rgb{31, 89, 191}));
    const std::string name = demo;
    if (name == "still_demo") {
      EXPECT_EQ(p.pixels, 240000);
      EXPECT_NEAR(p.centroid.x, 400, 0.01);
    } else if (name == "spin_demo") {
      const scene::Point pivot = scene::Project(0, 0, 1);
      EXPECT_NEAR(p.pixels, scene::Area(flat), 0.01 * scene::Area(flat));
      EXPECT_NEAR(std::hypot(p.centroid.x - pivot.x, p.centroid.y - pivot.y),
                  scene::PixelsPerUnitAtZ1() / 3, 0.5);
    } else {
      const scene::Point* corners = name == "shrink_demo" ? shrunk : drifted;
      // Pixel centres inside: the area, give or take half a pixel along each edge row.
      EXPECT_NEAR(p.pixels, scene::Area(corners), corners[1].y - corners[0].y + 1);
      EXPECT_NEAR(p.centroid.x, Centre(corners).x, 0.5);
      EXPECT_NEAR(p.centroid.y, Centre(corners).y, 0.5);
    }
  }
}

// An option whose value is missing at the end of the line is a usage error.
TEST(EffectCheck, AnOptionWithoutItsValueIsAUsageError) {
  e2e::ScratchDir scratch("effect_check");
  ASSERT_FALSE(scratch.path().empty());
  ASSERT_TRUE(e2e::WriteFile(scratch / "case.fx", std::string(kFlatShaders) + Technique("Triangle")));
  for (const char* option : {"--demo", "--preview"}) {
    CheckRun run = EffectCheck(scratch.path().string(), {"case.fx", option});
    EXPECT_EQ(run.status, 2) << option << "\n" << run.output;
    EXPECT_TRUE(HasLine(run.output, "usage: effect-check FILE...")) << option << "\n" << run.output;
  }
}

TEST(EffectCheck, AFifoIsRefusedWithoutWaitingForAWriter) {
  e2e::ScratchDir scratch("effect_check");
  ASSERT_FALSE(scratch.path().empty());
  ASSERT_EQ(mkfifo((scratch / "fifo.fx").c_str(), 0600), 0);
  CheckRun run = EffectCheck(scratch.path().string(), {"fifo.fx"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(HasLine(run.output, "fifo.fx: error: not a regular file")) << run.output;
}

}  // namespace
