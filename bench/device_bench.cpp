// The Still frame (clear 800 x 600 to white, one half-window triangle of one colour) on the
// software device, against hand-written loops doing the same work:
//   (a) into a plain buffer, span by span;
//   (b) the same into SDL's window surface, shown with SDL_UpdateWindowSurface;
// and the memory-bandwidth bound of one frame (clear, half fill, copy as memset/memcpy).
// The device is measured without present against (a) and with Present(0, 0) against (b).
// The window cases are skipped, with a message, when no display can be opened.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <d3d10.h>
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "program.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr uint32_t kWhite = 0xffffffffu;
constexpr uint32_t kTriangle = 0xffcc3311u;

// ---- The hand-written reference ----

// Clears to white, then fills the triangle (400, 0), (800, 600), (0, 600) row by row: the
// pixels whose centres lie between the two slanted edges.
void ReferenceFrame(uint32_t* pixels, int pitchPixels, uint32_t triangle) {
  for (int y = 0; y < kHeight; ++y) {
    uint32_t* row = pixels + size_t(y) * pitchPixels;
    for (int x = 0; x < kWidth; ++x) row[x] = kWhite;
  }
  for (int y = 0; y < kHeight; ++y) {
    double half = (y + 0.5) * (kWidth / 2.0) / kHeight;
    int x0 = int(std::ceil(kWidth / 2.0 - half - 0.5));
    int x1 = int(std::ceil(kWidth / 2.0 + half - 0.5));
    uint32_t* row = pixels + size_t(y) * pitchPixels;
    for (int x = x0; x < x1; ++x) row[x] = triangle;
  }
}

void BM_Reference_PlainBuffer(benchmark::State& state) {
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
  for (auto _ : state) {
    ReferenceFrame(pixels.data(), kWidth, kTriangle);
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The memory-bandwidth bound of one frame: clear the whole frame, fill half of it, copy the
// whole frame out, each as one memset or memcpy.
void BM_Bandwidth_Bound(benchmark::State& state) {
  const size_t frame = size_t(kWidth) * kHeight * 4;
  std::vector<unsigned char> target(frame), shown(frame);
  for (auto _ : state) {
    std::memset(target.data(), 0xff, frame);
    std::memset(target.data(), 0x33, frame / 2);
    std::memcpy(shown.data(), target.data(), frame);
    benchmark::DoNotOptimize(target.data());
    benchmark::DoNotOptimize(shown.data());
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

bool HaveDisplay() {
  static int have = -1;
  if (have < 0) {
    have = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!have) std::fprintf(stderr, "no display (%s): window benchmarks skipped\n", SDL_GetError());
  }
  return have == 1;
}

void PumpSdl() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
  }
}

void BM_Reference_WindowSurface(benchmark::State& state) {
  if (!HaveDisplay()) {
    state.SkipWithError("no display");
    return;
  }
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Window* window = SDL_CreateWindow("reference", SDL_WINDOWPOS_UNDEFINED,
                                        SDL_WINDOWPOS_UNDEFINED, kWidth, kHeight, SDL_WINDOW_SHOWN);
  SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
  if (!surface || surface->format->BytesPerPixel != 4) {
    state.SkipWithError("no 32-bit window surface");
    if (window) SDL_DestroyWindow(window);
    return;
  }
  PumpSdl();
  for (auto _ : state) {
    SDL_LockSurface(surface);
    ReferenceFrame(static_cast<uint32_t*>(surface->pixels), surface->pitch / 4, kTriangle);
    SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window);
    PumpSdl();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  SDL_DestroyWindow(window);
}

// ---- The device ----

class Lambda final : public sw::Program {
 public:
  explicit Lambda(void (*run)(sw::ShaderBatch&, const std::byte*)) : run_(run) {}
  void Run(sw::ShaderBatch& b, const std::byte* k) const override { run_(b, k); }

 private:
  void (*run_)(sw::ShaderBatch&, const std::byte*);
};

sw::SignatureElement Element(const char* name, sw::SystemValue sv) {
  sw::SignatureElement e;
  e.semanticName = name;
  e.systemValue = sv;
  return e;
}

// What still_demo binds: a pass-through vertex program and a constant-colour pixel program
// fed by a 36-byte vertex buffer of three float3 positions.
struct StillScene {
  ID3D10Device* device = nullptr;
  IDXGISwapChain* chain = nullptr;
  ID3D10Texture2D* target = nullptr;
  ID3D10RenderTargetView* view = nullptr;
  std::vector<IUnknown*> held;

  bool Build(HWND window) {
    if (window) {
      DXGI_SWAP_CHAIN_DESC d = {};
      d.BufferDesc = {kWidth, kHeight, {30, 1}, DXGI_FORMAT_R8G8B8A8_UNORM,
                      DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED, DXGI_MODE_SCALING_UNSPECIFIED};
      d.SampleDesc = {1, 0};
      d.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
      d.BufferCount = 1;
      d.OutputWindow = window;
      d.Windowed = TRUE;
      if (FAILED(D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_REFERENCE, nullptr, 0,
                                               D3D10_SDK_VERSION, &d, &chain, &device)))
        return false;
      if (FAILED(chain->GetBuffer(0, __uuidof(ID3D10Texture2D), reinterpret_cast<void**>(&target))))
        return false;
    } else {
      if (FAILED(D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_REFERENCE, nullptr, 0,
                                   D3D10_SDK_VERSION, &device)))
        return false;
      D3D10_TEXTURE2D_DESC t = {kWidth, kHeight, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0},
                                D3D10_USAGE_DEFAULT, D3D10_BIND_RENDER_TARGET, 0, 0};
      if (FAILED(device->CreateTexture2D(&t, nullptr, &target))) return false;
    }
    if (FAILED(device->CreateRenderTargetView(target, nullptr, &view))) return false;
    device->OMSetRenderTargets(1, &view, nullptr);
    D3D10_VIEWPORT vp = {0, 0, kWidth, kHeight, 0, 1};
    device->RSSetViewports(1, &vp);

    auto vs = std::make_shared<Lambda>([](sw::ShaderBatch& b, const std::byte*) {
      for (int c = 0; c < 4; ++c)
        for (int i = 0; i < b.count; ++i) b.output[0][c][i] = b.input[0][c][i];
    });
    vs->stage = sw::ShaderStage::Vertex;
    vs->inputs = {Element("POSITION", sw::SystemValue::None)};
    vs->outputs = {Element("SV_Position", sw::SystemValue::Position)};
    auto ps = std::make_shared<Lambda>([](sw::ShaderBatch& b, const std::byte*) {
      const float color[4] = {0.07f, 0.2f, 0.8f, 1};
      for (int c = 0; c < 4; ++c)
        for (int i = 0; i < b.count; ++i) b.output[0][c][i] = color[c];
    });
    ps->stage = sw::ShaderStage::Pixel;
    ps->outputs = {Element("SV_Target", sw::SystemValue::Target)};
    ps->dependsOnInputs = false;
    ID3D10VertexShader* v = nullptr;
    ID3D10PixelShader* p = nullptr;
    if (FAILED(sw::CreateVertexShaderFromProgram(device, vs, &v))) return false;
    held.push_back(v);
    if (FAILED(sw::CreatePixelShaderFromProgram(device, ps, &p))) return false;
    held.push_back(p);
    device->VSSetShader(v);
    device->PSSetShader(p);

    D3D10_INPUT_ELEMENT_DESC e = {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0,
                                  D3D10_INPUT_PER_VERTEX_DATA, 0};
    std::vector<std::byte> signature = sw::EncodeSignature(vs->inputs);
    ID3D10InputLayout* layout = nullptr;
    if (FAILED(device->CreateInputLayout(&e, 1, signature.data(), signature.size(), &layout)))
      return false;
    held.push_back(layout);
    device->IASetInputLayout(layout);
    const float vertices[] = {0, 1, 1, 1, -1, 1, -1, -1, 1};
    D3D10_BUFFER_DESC bd = {sizeof vertices, D3D10_USAGE_DEFAULT, D3D10_BIND_VERTEX_BUFFER, 0, 0};
    D3D10_SUBRESOURCE_DATA init = {vertices, 0, 0};
    ID3D10Buffer* vb = nullptr;
    if (FAILED(device->CreateBuffer(&bd, &init, &vb))) return false;
    held.push_back(vb);
    UINT stride = 12, offset = 0;
    device->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    return true;
  }

  void Frame() {
    const float white[4] = {1, 1, 1, 1};
    device->ClearRenderTargetView(view, white);
    device->Draw(3, 0);
  }

  ~StillScene() {
    if (device) device->ClearState();
    for (IUnknown* o : held) o->Release();
    if (view) view->Release();
    if (target) target->Release();
    if (device) device->Release();
    if (chain) chain->Release();
  }
};

void BM_Device_Headless(benchmark::State& state) {
  StillScene scene;
  if (!scene.Build(nullptr)) {
    state.SkipWithError("device set-up failed");
    return;
  }
  for (auto _ : state) {
    scene.Frame();
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

LRESULT CALLBACK BenchWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeWindow() {
  static ATOM atom = 0;
  if (!atom) {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = BenchWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "DeviceBench";
    atom = RegisterClassExA(&wc);
    if (!atom) return nullptr;
  }
  RECT r = {0, 0, kWidth, kHeight};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  HWND window = CreateWindowExA(0, "DeviceBench", "device", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
  if (window) ShowWindow(window, SW_SHOW);
  return window;
}

void PumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

void BM_Device_Presented(benchmark::State& state) {
  if (!HaveDisplay()) {
    state.SkipWithError("no display");
    return;
  }
  HWND window = MakeWindow();
  if (!window) {
    state.SkipWithError("no window");
    return;
  }
  PumpMessages();
  {
    StillScene scene;
    if (!scene.Build(window)) {
      state.SkipWithError("device set-up failed");
    } else {
      for (auto _ : state) {
        scene.Frame();
        scene.chain->Present(0, 0);
        PumpMessages();
      }
      state.counters["fps"] =
          benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    }
  }
  DestroyWindow(window);
  PumpMessages();
}

BENCHMARK(BM_Bandwidth_Bound)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Reference_PlainBuffer)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Device_Headless)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Reference_WindowSurface)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Device_Presented)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Prints the device's share of each reference's frame rate after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred && run.iterations > 0)
        seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Ratios() const {
    Ratio("BM_Device_Headless", "BM_Reference_PlainBuffer", 50);
    Ratio("BM_Device_Presented", "BM_Reference_WindowSurface", 85);
  }

 private:
  void Ratio(const std::string& device, const std::string& reference, int target) const {
    // The median of repetitions when there are several, else the single run.
    auto find = [&](const std::string& prefix) -> double {
      double any = 0;
      for (const auto& [name, t] : seconds_) {
        if (name.rfind(prefix, 0) != 0) continue;
        if (name.size() > 7 && name.compare(name.size() - 7, 7, "_median") == 0) return t;
        any = t;
      }
      return any;
    };
    double d = find(device), r = find(reference);
    if (d <= 0 || r <= 0) {
      std::printf("%s vs %s: not measured\n", device.c_str(), reference.c_str());
      return;
    }
    double share = 100.0 * r / d;  // frame rates are inverse to frame times
    std::printf("%s: %.0f%% of %s's frame rate (target >= %d%%): %s\n", device.c_str(), share,
                reference.c_str(), target, share >= target ? "met" : "MISSED");
  }
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Ratios();
  benchmark::Shutdown();
  return 0;
}
