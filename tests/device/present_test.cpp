// The swap chain in a real window on a private X display: a zero-sized description takes the
// client size, Present shows the back buffer (stretched when the window's size differs), and
// a minimised window skips the present.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "device_fixture.h"
#include "harness.h"
#include "lifetime.h"

namespace devtest {
namespace {

constexpr const char* kClass = "PresentTestClass";
constexpr const char* kTitle = "swap chain test";

LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

class PresentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    server = e2e::XServer::Start(&error);
    ASSERT_NE(server, nullptr) << error;
    setenv("DISPLAY", server->displayName().c_str(), 1);
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kClass;
    ASSERT_NE(RegisterClassExA(&wc), 0);
  }
  static void TearDownTestSuite() {
    UnregisterClassA(kClass, GetModuleHandleA(nullptr));
    win::ShutdownWindowSystem();
    server.reset();
  }

  void SetUp() override {
    if (!server) GTEST_SKIP() << "no X server";
    live = platform::LiveObjectCount();
    RECT r = {0, 0, 800, 600};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    window = CreateWindowExA(0, kClass, kTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    Pump();
    xWindow = server->WaitForWindow(kTitle);
    ASSERT_NE(xWindow, 0u);
  }

  void TearDown() override {
    if (chain) chain->Release();
    if (device) device->Release();
    if (window) DestroyWindow(window);
    Pump();
    EXPECT_EQ(platform::LiveObjectCount(), live);
  }

  HRESULT CreateChain(UINT width, UINT height) {
    DXGI_SWAP_CHAIN_DESC d = {};
    d.BufferDesc.Width = width;
    d.BufferDesc.Height = height;
    d.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    d.SampleDesc = {1, 0};
    d.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    d.BufferCount = 1;
    d.OutputWindow = window;
    d.Windowed = TRUE;
    return D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_REFERENCE, nullptr, 0,
                                         D3D10_SDK_VERSION, &d, &chain, &device);
  }

  // Left half red, right half blue, in the back buffer.
  void PaintHalves() {
    ID3D10Texture2D* back = nullptr;
    ASSERT_EQ(chain->GetBuffer(0, __uuidof(ID3D10Texture2D), reinterpret_cast<void**>(&back)),
              S_OK);
    D3D10_TEXTURE2D_DESC d;
    back->GetDesc(&d);
    std::vector<uint32_t> pixels(size_t(d.Width) * d.Height);
    for (UINT y = 0; y < d.Height; ++y)
      for (UINT x = 0; x < d.Width; ++x)
        pixels[y * d.Width + x] = x < d.Width / 2 ? 0xff0000ffu : 0xffff0000u;
    device->UpdateSubresource(back, 0, nullptr, pixels.data(), d.Width * 4, 0);
    back->Release();
  }

  // Whether the capture shows red on the left half and blue on the right.
  static bool ShowsHalves(const e2e::Image& image) {
    if (image.empty()) return false;
    int w = image.width(), h = image.height();
    e2e::Rgb red{255, 0, 0}, blue{0, 0, 255};
    return image.at(2, 2) == red && image.at(w / 2 - 3, h - 3) == red &&
           image.at(w / 2 + 2, 2) == blue && image.at(w - 3, h - 3) == blue;
  }

  static inline std::unique_ptr<e2e::XServer> server;
  HWND window = nullptr;
  e2e::WindowId xWindow = 0;
  IDXGISwapChain* chain = nullptr;
  ID3D10Device* device = nullptr;
  long live = 0;
};

TEST_F(PresentTest, ZeroSizeTakesTheClientSizeAndPresentShowsTheBuffer) {
  ASSERT_EQ(CreateChain(0, 0), S_OK);
  DXGI_SWAP_CHAIN_DESC d;
  chain->GetDesc(&d);
  EXPECT_EQ(d.BufferDesc.Width, 800u);
  EXPECT_EQ(d.BufferDesc.Height, 600u);
  PaintHalves();
  EXPECT_EQ(chain->Present(0, 0), S_OK);
  auto shown = server->WaitForImage(xWindow, [&](const e2e::Image& image) {
    Pump();
    chain->Present(0, 0);
    return ShowsHalves(image) && image.width() == 800;
  });
  EXPECT_TRUE(shown.has_value()) << "the back buffer never reached the window";
}

TEST_F(PresentTest, SmallerBufferIsStretchedToTheClientArea) {
  ASSERT_EQ(CreateChain(100, 50), S_OK);
  PaintHalves();
  auto shown = server->WaitForImage(xWindow, [&](const e2e::Image& image) {
    Pump();
    chain->Present(0, 0);
    return ShowsHalves(image) && image.width() == 800 && image.height() == 600;
  });
  EXPECT_TRUE(shown.has_value()) << "a 100 x 50 buffer should fill the 800 x 600 client area";
}

TEST_F(PresentTest, MinimisedWindowSkipsThePresentAndRefusesAZeroSizedChain) {
  ASSERT_TRUE(server->Minimise(xWindow));
  ASSERT_TRUE(e2e::WaitUntil([&] {
    Pump();
    return IsIconic(window) != FALSE;
  })) << "the window system never saw the window minimised";
  EXPECT_EQ(CreateChain(0, 0), E_INVALIDARG) << "a minimised window has no client size";
  EXPECT_EQ(chain, nullptr);
  EXPECT_EQ(device, nullptr);
  ASSERT_EQ(CreateChain(64, 64), S_OK);
  EXPECT_EQ(chain->Present(0, 0), DXGI_STATUS_OCCLUDED);
}

}  // namespace
}  // namespace devtest
