// The swap chain in a real window on a private X display: a zero-sized description takes the
// client size, Present shows the back buffer (stretched when the window's size differs), and
// a minimised window skips the present. A back buffer that has been presented reads back like
// any texture, and survives resizes and the window's end.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <vector>
#include <memory>
#include <string>

#include "device_fixture.h"
#include "fixtures.h"
#include "lifetime.h"

#include <X11/Xlib.h>  // after the harness: Xlib's macros stay out of its declarations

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

// Releases a COM pointer at the end of a scope.
template <typename T>
struct Held {
  T* p = nullptr;
  ~Held() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  operator T*() const { return p; }
};

// Draws into target every path that packs or reads pixels: a clear, a plain constant-colour
// fill, a blended draw with a partial write mask, an UpdateSubresource patch.
void DrawScene(ID3D10Device* device, ID3D10Texture2D* target,
               std::shared_ptr<sw::Program> pixelProgram = ConstantColorPS()) {
  D3D10_TEXTURE2D_DESC d;
  target->GetDesc(&d);
  Held<ID3D10RenderTargetView> view;
  ASSERT_EQ(device->CreateRenderTargetView(target, nullptr, &view), S_OK);
  ID3D10RenderTargetView* views[] = {view};
  device->OMSetRenderTargets(1, views, nullptr);
  D3D10_VIEWPORT vp = {0, 0, d.Width, d.Height, 0.0f, 1.0f};
  device->RSSetViewports(1, &vp);
  const float clear[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  device->ClearRenderTargetView(view, clear);

  auto vsProgram = PassThroughVS();
  Held<ID3D10VertexShader> vs;
  Held<ID3D10PixelShader> ps;
  ASSERT_EQ(sw::CreateVertexShaderFromProgram(device, vsProgram, &vs), S_OK);
  ASSERT_EQ(sw::CreatePixelShaderFromProgram(device, pixelProgram, &ps), S_OK);
  device->VSSetShader(vs);
  device->PSSetShader(ps);
  std::vector<std::byte> signature = sw::EncodeSignature(vsProgram->inputs);
  D3D10_INPUT_ELEMENT_DESC e = {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0,
                                D3D10_INPUT_PER_VERTEX_DATA, 0};
  Held<ID3D10InputLayout> layout;
  ASSERT_EQ(device->CreateInputLayout(&e, 1, signature.data(), signature.size(), &layout), S_OK);
  device->IASetInputLayout(layout);
  device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  const Vec4 triangles[] = {{-1, -1, 0, 1}, {-1, 1, 0, 1}, {0, 1, 0, 1},     // left
                            {-0.5f, -1, 0, 1}, {1, 1, 0, 1}, {1, -1, 0, 1}};  // right
  D3D10_BUFFER_DESC vbDesc = {sizeof triangles, D3D10_USAGE_DEFAULT, D3D10_BIND_VERTEX_BUFFER, 0, 0};
  D3D10_SUBRESOURCE_DATA vbData = {triangles, 0, 0};
  Held<ID3D10Buffer> vb;
  ASSERT_EQ(device->CreateBuffer(&vbDesc, &vbData, &vb), S_OK);
  ID3D10Buffer* vbs[] = {vb};
  UINT stride = sizeof(Vec4), offset = 0;
  device->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
  const D3D10_RASTERIZER_DESC r = testsupport::RasterizerDesc(D3D10_CULL_NONE);
  Held<ID3D10RasterizerState> rasterizer;
  ASSERT_EQ(device->CreateRasterizerState(&r, &rasterizer), S_OK);
  device->RSSetState(rasterizer);

  auto colour = [&](Vec4 c) {
    D3D10_BUFFER_DESC cbDesc = {16, D3D10_USAGE_DEFAULT, D3D10_BIND_CONSTANT_BUFFER, 0, 0};
    D3D10_SUBRESOURCE_DATA cbData = {c.data(), 0, 0};
    ID3D10Buffer* cb = nullptr;
    EXPECT_EQ(device->CreateBuffer(&cbDesc, &cbData, &cb), S_OK);
    device->PSSetConstantBuffers(0, 1, &cb);
    if (cb) cb->Release();  // the device holds it while bound
  };
  colour({1.0f, 0.5f, 0.0f, 1.0f});
  device->Draw(3, 0);  // plain fill

  const D3D10_BLEND_DESC b =
      testsupport::BlendDesc(D3D10_BLEND_ONE, D3D10_BLEND_ONE, D3D10_BLEND_OP_ADD,
                             D3D10_COLOR_WRITE_ENABLE_RED | D3D10_COLOR_WRITE_ENABLE_ALPHA);
  Held<ID3D10BlendState> blend;
  ASSERT_EQ(device->CreateBlendState(&b, &blend), S_OK);
  device->OMSetBlendState(blend, nullptr, 0xffffffff);
  colour({0.25f, 0.25f, 0.25f, 0.5f});
  device->Draw(3, 3);  // blended, red and alpha only
  device->OMSetBlendState(nullptr, nullptr, 0xffffffff);

  const uint32_t patch[4] = {0x11223344u, 0x55667788u, 0x99aabbccu, 0xddeeff00u};
  D3D10_BOX box = {1, 1, 0, 3, 3, 1};
  device->UpdateSubresource(target, 0, &box, patch, 8, 0);
  device->ClearState();
}

class PresentTest : public e2e::DisplaySuite {
 protected:
  static void SetUpTestSuite() { StartSuite({}); }
  static void StartSuite(const e2e::ServerOptions& options) {
    StartDisplay(options);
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
    DisplaySuite::TearDownTestSuite();
  }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DisplaySuite::SetUp());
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

  // The back buffer, and a plain texture of the same description to draw the same calls into.
  void BackAndPlainTwin(ID3D10Texture2D** back, ID3D10Texture2D** plain) {
    ASSERT_EQ(chain->GetBuffer(0, __uuidof(ID3D10Texture2D), reinterpret_cast<void**>(back)),
              S_OK);
    D3D10_TEXTURE2D_DESC d;
    (*back)->GetDesc(&d);
    ASSERT_EQ(device->CreateTexture2D(&d, nullptr, plain), S_OK);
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

  // Tests run on every kind of server (PresentOn below).
  void ExposeMinimiseAndResizeAmidOverlappedPresentsShowTheWholeFrame();
  void StretchedWindowShowsTheBufferPixelEachCentreFallsIn();
  void RandomClearsAndTrianglesShowExactlyTheHeadlessPicture();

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

// Each side given as 0 is the client area's, the other side is kept; so at a resize.
TEST_F(PresentTest, EachZeroSideTakesTheClientAreasSide) {
  const struct {
    UINT width, height, expectedWidth, expectedHeight;
  } cases[] = {{64, 0, 64, 600}, {0, 48, 800, 48}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    ASSERT_EQ(CreateChain(c.width, c.height), S_OK);
    DXGI_SWAP_CHAIN_DESC d;
    chain->GetDesc(&d);
    EXPECT_EQ(d.BufferDesc.Width, c.expectedWidth);
    EXPECT_EQ(d.BufferDesc.Height, c.expectedHeight);
    ASSERT_EQ(chain->ResizeBuffers(0, c.height, c.width, DXGI_FORMAT_UNKNOWN, 0), S_OK);
    chain->GetDesc(&d);
    EXPECT_EQ(d.BufferDesc.Width, c.height ? c.height : 800u) << "resized";
    EXPECT_EQ(d.BufferDesc.Height, c.width ? c.width : 600u) << "resized";
    chain->Release();
    device->Release();
    chain = nullptr;
    device = nullptr;
  }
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

// A write that reaches the buffer's last row and column is shown there too: what changed
// is counted up to the edges.
TEST_F(PresentTest, AWriteAtTheBuffersEdgesIsShown) {
  ASSERT_EQ(CreateChain(800, 600), S_OK);
  ID3D10Texture2D* back = nullptr;
  ASSERT_EQ(chain->GetBuffer(0, __uuidof(ID3D10Texture2D), reinterpret_cast<void**>(&back)),
            S_OK);
  ID3D10RenderTargetView* view = nullptr;
  ASSERT_EQ(device->CreateRenderTargetView(back, nullptr, &view), S_OK);
  const float white[4] = {1, 1, 1, 1};
  device->ClearRenderTargetView(view, white);
  const e2e::Rgb red{255, 0, 0}, whiteRgb{255, 255, 255};
  ASSERT_TRUE(server->WaitForImage(xWindow, [&](const e2e::Image& image) {
    Pump();
    chain->Present(0, 0);
    return image.width() == 800 && image.at(799, 599) == whiteRgb;
  }));
  const std::vector<uint32_t> redRow(800, 0xff0000ffu);
  const D3D10_BOX lastRow = {0, 599, 0, 800, 600, 1}, lastColumn = {799, 0, 0, 800, 600, 1};
  device->UpdateSubresource(back, 0, &lastRow, redRow.data(), 800 * 4, 0);
  device->UpdateSubresource(back, 0, &lastColumn, redRow.data(), 4, 0);
  EXPECT_TRUE(server->WaitForImage(xWindow, [&](const e2e::Image& image) {
    Pump();
    chain->Present(0, 0);
    return image.at(0, 599) == red && image.at(799, 0) == red && image.at(0, 0) == whiteRgb;
  })) << "the last row or column never reached the window";
  view->Release();
  back->Release();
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
  EXPECT_EQ(chain->Present(0, DXGI_PRESENT_TEST), DXGI_STATUS_OCCLUDED)
      << "a test present says the same, without presenting";
}

// Present takes sync intervals 0 to 4 and only the flags DXGI defines; a test present of a
// visible window says it would be shown.
TEST_F(PresentTest, PresentRefusesArgumentsDxgiDoesNotDefine) {
  ASSERT_EQ(CreateChain(64, 64), S_OK);
  struct Case {
    UINT syncInterval, flags;
    HRESULT expected;
  } cases[] = {
      {0, 0, S_OK},
      {4, 0, S_OK},
      {5, 0, DXGI_ERROR_INVALID_CALL},
      {0, DXGI_PRESENT_TEST, S_OK},
      {0, 0x100, DXGI_ERROR_INVALID_CALL},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chain->Present(c.syncInterval, c.flags), c.expected)
        << "Present(" << c.syncInterval << ", 0x" << std::hex << c.flags << ")";
  UINT presented = 0;
  EXPECT_EQ(chain->GetLastPresentCount(&presented), S_OK);
  EXPECT_EQ(presented, 2u) << "the two presents that showed: refused and test presents do not count";
  // The other flags DXGI defines are taken.
  for (UINT flags : {UINT(DXGI_PRESENT_DO_NOT_SEQUENCE), UINT(DXGI_PRESENT_RESTART)})
    EXPECT_EQ(chain->Present(0, flags), S_OK) << "flags 0x" << std::hex << flags;
}


// The scene drawn into the back buffer after a first present reads back byte for byte like
// the same scene in a plain texture, and shows the same colours on screen.
TEST_F(PresentTest, BackBufferInTheWindowSurfaceReadsBackLikeAPlainTexture) {
  ASSERT_EQ(CreateChain(0, 0), S_OK);
  Held<ID3D10Texture2D> back, plain;
  ASSERT_NO_FATAL_FAILURE(BackAndPlainTwin(&back, &plain));
  D3D10_TEXTURE2D_DESC d;
  back->GetDesc(&d);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  DrawScene(device, plain);
  DrawScene(device, back);
  std::vector<uint32_t> expected = ReadTexture(device, plain);
  EXPECT_EQ(expected[size_t(300) * d.Width + 10], 0xff0080ffu) << "the left triangle's colour";
  EXPECT_EQ(expected[size_t(1) * d.Width + 1], 0x11223344u) << "the patch";
  EXPECT_TRUE(ReadTexture(device, back) == expected) << "window-backed pixels differ";
  // A copy into the back buffer keeps the bytes as they are.
  device->CopyResource(back, plain);
  EXPECT_TRUE(ReadTexture(device, back) == expected) << "a copy into the back buffer differs";
  auto shown = server->WaitForImage(xWindow, [&](const e2e::Image& image) {
    Pump();
    chain->Present(0, 0);
    return !image.empty() && image.at(10, 300) == e2e::Rgb{255, 128, 0} &&
           image.at(790, 10) == e2e::Rgb{static_cast<uint8_t>(expected[10 * d.Width + 790] & 0xff),
                                         102, 153};
  });
  EXPECT_TRUE(shown.has_value()) << "the window does not show the scene's colours";
}

// The back buffer's pixels are the swap chain's, not the window's: the scene drawn after a
// present reads back after DestroyWindow as it did before.
TEST_F(PresentTest, PixelsDrawnIntoTheWindowSurfaceSurviveDestroyWindow) {
  ASSERT_EQ(CreateChain(0, 0), S_OK);
  Held<ID3D10Texture2D> back;
  ASSERT_EQ(chain->GetBuffer(0, __uuidof(ID3D10Texture2D), reinterpret_cast<void**>(&back)), S_OK);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  DrawScene(device, back);
  std::vector<uint32_t> drawn = ReadTexture(device, back);
  ASSERT_EQ(drawn[size_t(300) * 800 + 10], 0xff0080ffu) << "the scene was not drawn";
  ASSERT_EQ(DestroyWindow(window), TRUE);
  window = nullptr;
  Pump();
  EXPECT_TRUE(ReadTexture(device, back) == drawn) << "the frame drawn before the window went was lost";
  EXPECT_EQ(chain->Present(0, 0), DXGI_ERROR_INVALID_CALL);
}

// Once a draw has run past the device's work limit, the device is removed: every present,
// a test present included, fails with DXGI_ERROR_DEVICE_REMOVED (0x887A0005).
TEST_F(PresentTest, PresentsOnARemovedDeviceFailWithDeviceRemoved) {
  ASSERT_EQ(CreateChain(64, 64), S_OK);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  Held<ID3D10Texture2D> back;
  ASSERT_EQ(chain->GetBuffer(0, __uuidof(ID3D10Texture2D), reinterpret_cast<void**>(&back)), S_OK);
  DrawScene(device, back, std::make_shared<MeteredPS>(UINT64_MAX));
  ASSERT_EQ(device->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_HUNG);
  const HRESULT removed = HRESULT(0x887A0005u);
  EXPECT_EQ(chain->Present(0, 0), removed);
  EXPECT_EQ(chain->Present(0, DXGI_PRESENT_TEST), removed);
}

// Resizing the window after a present: drawing and presenting go on (stretched), the pixels
// drawn before survive, and after ResizeBuffers the picture is shown at the new size.
// Destroying the window leaves a buffer that can still be cleared and read.
TEST_F(PresentTest, ResizeAndDestroyUnderAWindowBackedBuffer) {
  ASSERT_EQ(CreateChain(0, 0), S_OK);
  ASSERT_EQ(chain->Present(0, 0), S_OK);
  PaintHalves();
  ASSERT_TRUE(server->Resize(xWindow, 640, 480));
  auto stretched = server->WaitForImage(xWindow, [&](const e2e::Image& image) {
    Pump();
    chain->Present(0, 0);
    return ShowsHalves(image) && image.width() == 640;
  });
  EXPECT_TRUE(stretched.has_value()) << "no picture after the resize";
  ASSERT_EQ(chain->ResizeBuffers(1, 0, 0, DXGI_FORMAT_UNKNOWN, 0), S_OK);
  PaintHalves();
  auto resized = server->WaitForImage(xWindow, [&](const e2e::Image& image) {
    Pump();
    chain->Present(0, 0);
    return ShowsHalves(image) && image.width() == 640 && image.height() == 480;
  });
  EXPECT_TRUE(resized.has_value()) << "no picture after ResizeBuffers";

  Held<ID3D10Texture2D> back;
  ASSERT_EQ(chain->GetBuffer(0, __uuidof(ID3D10Texture2D), reinterpret_cast<void**>(&back)), S_OK);
  DestroyWindow(window);
  window = nullptr;
  Pump();
  DrawScene(device, back);  // the window is gone, the buffer is not
  std::vector<uint32_t> pixels = ReadTexture(device, back);
  EXPECT_EQ(pixels[size_t(300) * 640 + 10], 0xff0080ffu);
  EXPECT_EQ(chain->Present(0, 0), DXGI_ERROR_INVALID_CALL);
}

// Presents that change nothing put nothing new, yet the window gets the whole frame back
// whenever it lost it: exposed (cleared by the server) or unmapped and mapped again, with
// puts still in flight. A resize between presents shows the frame stretched to the new size.
void PresentTest::ExposeMinimiseAndResizeAmidOverlappedPresentsShowTheWholeFrame() {
  ASSERT_EQ(CreateChain(0, 0), S_OK);
  PaintHalves();
  auto presentUntil = [&](int width, int height) {
    return server->WaitForImage(xWindow, [&](const e2e::Image& image) {
      Pump();
      chain->Present(0, 0);
      return ShowsHalves(image) && image.width() == width && image.height() == height;
    });
  };
  ASSERT_TRUE(presentUntil(800, 600)) << "the first frame never showed";
  // A small change first: without MIT-SHM it goes into the window directly, and the frame
  // brought back after the expose must hold it too.
  ID3D10Texture2D* back = nullptr;
  ASSERT_EQ(chain->GetBuffer(0, __uuidof(ID3D10Texture2D), reinterpret_cast<void**>(&back)), S_OK);
  const std::vector<uint32_t> green(64, 0xff00ff00u);
  const D3D10_BOX square = {96, 96, 0, 104, 104, 1};
  device->UpdateSubresource(back, 0, &square, green.data(), 8 * 4, 0);
  back->Release();
  auto withSquare = [&] {
    return server->WaitForImage(xWindow, [&](const e2e::Image& image) {
      Pump();
      chain->Present(0, 0);
      return ShowsHalves(image) && image.at(100, 100) == e2e::Rgb{0, 255, 0};
    });
  };
  ASSERT_TRUE(withSquare()) << "the small change never showed";
  for (int i = 0; i < 4; ++i) ASSERT_EQ(chain->Present(0, 0), S_OK);  // in flight, unchanged
  server->RequestRepaint(xWindow);  // the window loses what it showed
  EXPECT_TRUE(withSquare()) << "an exposed window never got the frame back";

  for (int i = 0; i < 4; ++i) ASSERT_EQ(chain->Present(0, 0), S_OK);
  ASSERT_TRUE(server->Minimise(xWindow));
  ASSERT_TRUE(e2e::WaitUntil([&] {
    Pump();
    return IsIconic(window) != FALSE;
  }));
  EXPECT_EQ(chain->Present(0, 0), DXGI_STATUS_OCCLUDED);
  ASSERT_TRUE(server->Restore(xWindow));
  EXPECT_TRUE(presentUntil(800, 600)) << "a restored window never got the frame back";

  for (int i = 0; i < 4; ++i) ASSERT_EQ(chain->Present(0, 0), S_OK);
  ASSERT_TRUE(server->Resize(xWindow, 500, 700));
  EXPECT_TRUE(presentUntil(500, 700)) << "no stretched frame after the resize";
}

// Destroying the window with puts in flight waits for them, so nothing is put into a window
// that is gone; the swap chain then refuses to present, and nothing of the layer is left.
TEST_F(PresentTest, DestroyingTheWindowWithPutsInFlightEndsCleanly) {
  ASSERT_EQ(CreateChain(0, 0), S_OK);
  for (int i = 0; i < 6; ++i) {
    PaintHalves();
    ASSERT_EQ(chain->Present(0, 0), S_OK);
  }
  ASSERT_EQ(DestroyWindow(window), TRUE);
  window = nullptr;
  Pump();
  EXPECT_EQ(chain->Present(0, 0), DXGI_ERROR_INVALID_CALL);
  EXPECT_TRUE(e2e::WaitUntil([&] { return !server->Exists(xWindow); })) << "the window stayed";
}

// Draws triangles of one constant colour each into whatever target is bound.
class TrianglePainter {
 public:
  explicit TrianglePainter(ID3D10Device* device) : device_(device) {
    auto vsProgram = PassThroughVS();
    EXPECT_EQ(sw::CreateVertexShaderFromProgram(device, vsProgram, &vs_), S_OK);
    EXPECT_EQ(sw::CreatePixelShaderFromProgram(device, ConstantColorPS(), &ps_), S_OK);
    std::vector<std::byte> signature = sw::EncodeSignature(vsProgram->inputs);
    D3D10_INPUT_ELEMENT_DESC e = {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0,
                                  D3D10_INPUT_PER_VERTEX_DATA, 0};
    EXPECT_EQ(device->CreateInputLayout(&e, 1, signature.data(), signature.size(), &layout_), S_OK);
    D3D10_BUFFER_DESC vb = {3 * sizeof(Vec4), D3D10_USAGE_DEFAULT, D3D10_BIND_VERTEX_BUFFER, 0, 0};
    EXPECT_EQ(device->CreateBuffer(&vb, nullptr, &vertices_), S_OK);
    D3D10_BUFFER_DESC cb = {16, D3D10_USAGE_DEFAULT, D3D10_BIND_CONSTANT_BUFFER, 0, 0};
    EXPECT_EQ(device->CreateBuffer(&cb, nullptr, &colour_), S_OK);
    const D3D10_RASTERIZER_DESC r = testsupport::RasterizerDesc(D3D10_CULL_NONE);
    EXPECT_EQ(device->CreateRasterizerState(&r, &rasterizer_), S_OK);
  }

  void Draw(ID3D10RenderTargetView* view, UINT width, UINT height, const Vec4 corners[3],
            const Vec4& colour) {
    device_->OMSetRenderTargets(1, &view, nullptr);
    D3D10_VIEWPORT vp = {0, 0, width, height, 0.0f, 1.0f};
    device_->RSSetViewports(1, &vp);
    device_->VSSetShader(vs_);
    device_->PSSetShader(ps_);
    device_->IASetInputLayout(layout_);
    device_->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    device_->UpdateSubresource(vertices_, 0, nullptr, corners, 0, 0);
    device_->UpdateSubresource(colour_, 0, nullptr, colour.data(), 0, 0);
    ID3D10Buffer* vbs[] = {vertices_};
    UINT stride = sizeof(Vec4), offset = 0;
    device_->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
    ID3D10Buffer* cbs[] = {colour_};
    device_->PSSetConstantBuffers(0, 1, cbs);
    device_->RSSetState(rasterizer_);
    device_->Draw(3, 0);
  }

 private:
  ID3D10Device* device_;
  Held<ID3D10VertexShader> vs_;
  Held<ID3D10PixelShader> ps_;
  Held<ID3D10InputLayout> layout_;
  Held<ID3D10Buffer> vertices_, colour_;
  Held<ID3D10RasterizerState> rasterizer_;
};

// Whether the capture shows exactly the R8G8B8A8 pixels (alpha aside).
bool ShowsPixels(const e2e::Image& image, const std::vector<uint32_t>& pixels, int width,
                 int height) {
  if (image.width() != width || image.height() != height) return false;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
      const e2e::Rgb want{uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)};
      if (!(image.at(x, y) == want)) return false;
    }
  return true;
}

// Every pixel of a stretched window shows the back buffer's pixel its centre falls in: column
// floor((x + 0.5) * bufferWidth / clientWidth), rows alike, whether the X server stretches or
// the layer does (for sizes whose ratio the server's fixed-point transform cannot reproduce).
// Each back-buffer pixel has its own colour, so a pixel taken from a neighbour shows.
void PresentTest::StretchedWindowShowsTheBufferPixelEachCentreFallsIn() {
  struct Case {
    UINT bufferWidth, bufferHeight;
    int clientWidth, clientHeight;
    const char* proves;
  } cases[] = {
      {800, 600, 1280, 1000, "the demos' maximised window: 1.6 and 5/3"},
      {800, 600, 500, 700, "narrower and taller: shrunk one way, stretched the other"},
      {640, 480, 1279, 1021, "ratios just under two"},
      {333, 777, 1000, 1000, "odd sizes"},
      {100, 50, 800, 600, "whole factors, 8 and 12"},
      {1000, 1000, 300, 200, "shrunk both ways"},
      {374, 300, 830, 600, "a ratio the server cannot reproduce: stretched by the layer"},
  };
  auto colourOf = [](UINT x, UINT y) {  // bytes R, G, B, A
    return 0xff000000u | (((x >> 8) | (y >> 8) << 4) << 16) | ((y & 255) << 8) | (x & 255);
  };
  // All of the largest client area lies on the 1280 x 1024 screen, where it can be read.
  XMoveWindow(server->connection(), xWindow, 0, 0);
  for (const Case& c : cases) {
    ASSERT_TRUE(server->Resize(xWindow, c.clientWidth, c.clientHeight)) << c.proves;
    ASSERT_EQ(CreateChain(c.bufferWidth, c.bufferHeight), S_OK) << c.proves;
    {
      Held<ID3D10Texture2D> back;
      ASSERT_EQ(chain->GetBuffer(0, __uuidof(ID3D10Texture2D), reinterpret_cast<void**>(&back)),
                S_OK);
      std::vector<uint32_t> pixels(size_t(c.bufferWidth) * c.bufferHeight);
      for (UINT y = 0; y < c.bufferHeight; ++y)
        for (UINT x = 0; x < c.bufferWidth; ++x) pixels[y * c.bufferWidth + x] = colourOf(x, y);
      device->UpdateSubresource(back, 0, nullptr, pixels.data(), c.bufferWidth * 4, 0);
    }
    std::vector<uint32_t> expected(size_t(c.clientWidth) * size_t(c.clientHeight));
    for (int y = 0; y < c.clientHeight; ++y)
      for (int x = 0; x < c.clientWidth; ++x)
        expected[size_t(y) * size_t(c.clientWidth) + size_t(x)] =
            colourOf(UINT((2 * x + 1) * int(c.bufferWidth) / (2 * c.clientWidth)),
                     UINT((2 * y + 1) * int(c.bufferHeight) / (2 * c.clientHeight)));
    auto shown = server->WaitForImage(
        xWindow,
        [&](const e2e::Image& image) {
          Pump();
          chain->Present(0, 0);
          return ShowsPixels(image, expected, c.clientWidth, c.clientHeight);
        },
        e2e::Millis{10000});
    EXPECT_TRUE(shown.has_value()) << c.proves << ": " << c.bufferWidth << " x " << c.bufferHeight
                                   << " into " << c.clientWidth << " x " << c.clientHeight;
    chain->Release();
    chain = nullptr;
    device->Release();
    device = nullptr;
  }
}

// Random clears (often to the colour already there) and triangles, each frame presented:
// after every present the window shows exactly what the same calls draw into a plain
// texture (stretched, once the window is larger), although each present copies only what
// changed and the puts overlap (or, without MIT-SHM, go in pieces through the connection).
void PresentTest::RandomClearsAndTrianglesShowExactlyTheHeadlessPicture() {
  ASSERT_EQ(CreateChain(0, 0), S_OK);
  Held<ID3D10Texture2D> back, plain;
  ASSERT_NO_FATAL_FAILURE(BackAndPlainTwin(&back, &plain));
  D3D10_TEXTURE2D_DESC d;
  back->GetDesc(&d);
  Held<ID3D10RenderTargetView> backView, plainView;
  ASSERT_EQ(device->CreateRenderTargetView(back, nullptr, &backView), S_OK);
  ASSERT_EQ(device->CreateRenderTargetView(plain, nullptr, &plainView), S_OK);
  TrianglePainter painter(device);
  const Vec4 clears[] = {{1, 1, 1, 1}, {0, 0, 0, 1}, {0.2f, 0.4f, 0.6f, 1}};
  std::srand(1234);
  auto unit = [] { return float(std::rand() % 2001) / 1000.0f - 1.0f; };
  // The window's expected pixels: the plain texture's, stretched to the client size.
  auto stretched = [&](const std::vector<uint32_t>& pixels, int width, int height) {
    std::vector<uint32_t> out(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        out[size_t(y) * size_t(width) + size_t(x)] =
            pixels[size_t((2 * y + 1) * int(d.Height) / (2 * height)) * d.Width +
                   size_t((2 * x + 1) * int(d.Width) / (2 * width))];
    return out;
  };
  auto frames = [&](int count, int width, int height) {
    for (int frame = 0; frame < count; ++frame) {
      const int operations = 1 + std::rand() % 3;
      for (int k = 0; k < operations; ++k) {
        // Clears are rare enough that triangles drawn several presents earlier are cleared.
        if (std::rand() % 6 == 0) {
          const Vec4& c = clears[std::rand() % 3];
          device->ClearRenderTargetView(backView, c.data());
          device->ClearRenderTargetView(plainView, c.data());
          continue;
        }
        // Small triangles as often as large ones, some partly outside the window.
        const float scale = std::rand() % 2 ? 0.2f : 1.2f;
        const float cx = unit(), cy = unit();
        Vec4 corners[3];
        for (Vec4& v : corners) v = {cx + scale * unit(), cy + scale * unit(), 0.5f, 1};
        const Vec4 colour = {float(std::rand() % 256) / 255, float(std::rand() % 256) / 255,
                             float(std::rand() % 256) / 255, 1};
        painter.Draw(backView, d.Width, d.Height, corners, colour);
        painter.Draw(plainView, d.Width, d.Height, corners, colour);
      }
      ASSERT_EQ(chain->Present(0, 0), S_OK);
      const std::vector<uint32_t> expected = stretched(ReadTexture(device, plain), width, height);
      auto shown = server->WaitForImage(
          xWindow,
          [&](const e2e::Image& image) { return ShowsPixels(image, expected, width, height); },
          e2e::Millis{10000});
      ASSERT_TRUE(shown.has_value())
          << width << " x " << height << ", frame " << frame << " did not reach the window exactly";
    }
  };
  ASSERT_NO_FATAL_FAILURE(frames(40, int(d.Width), int(d.Height)));
  // The same in a larger client area (on the screen, where it can be read): the X server
  // stretches the frames where it has Render, else the layer does, scaling only what changed.
  XMoveWindow(server->connection(), xWindow, 0, 0);
  ASSERT_TRUE(server->Resize(xWindow, 1280, 1000));
  ASSERT_TRUE(e2e::WaitUntil([&] {
    Pump();
    RECT client;
    return GetClientRect(window, &client) && client.right == 1280 && client.bottom == 1000;
  }));
  ASSERT_NO_FATAL_FAILURE(frames(40, 1280, 1000));
}

// The servers the layer presents on in different ways: with MIT-SHM and Render (shared-memory
// puts, stretched by the server), without MIT-SHM (puts through the connection into a pixmap,
// copied into the window in one request), without Render (stretched by the layer), and
// without either.
struct FullServer {
  static constexpr e2e::ServerOptions kOptions{24, true, true};
  static constexpr const char* kName = "SharedMemoryAndRender";
};
struct ServerWithoutSharedMemory {
  static constexpr e2e::ServerOptions kOptions{24, false, true};
  static constexpr const char* kName = "WithoutSharedMemory";
};
struct ServerWithoutRender {
  static constexpr e2e::ServerOptions kOptions{24, true, false};
  static constexpr const char* kName = "WithoutRender";
};
struct ServerWithoutEither {
  static constexpr e2e::ServerOptions kOptions{24, false, false};
  static constexpr const char* kName = "WithoutSharedMemoryOrRender";
};

template <typename Server>
class PresentOn : public PresentTest {
 protected:
  static void SetUpTestSuite() { StartSuite(Server::kOptions); }
};

struct ServerName {
  template <typename Server>
  static std::string GetName(int) {
    return Server::kName;
  }
};

using Servers =
    ::testing::Types<FullServer, ServerWithoutSharedMemory, ServerWithoutRender, ServerWithoutEither>;
TYPED_TEST_SUITE(PresentOn, Servers, ServerName);

TYPED_TEST(PresentOn, ExposeMinimiseAndResizeAmidOverlappedPresentsShowTheWholeFrame) {
  this->ExposeMinimiseAndResizeAmidOverlappedPresentsShowTheWholeFrame();
}

TYPED_TEST(PresentOn, StretchedWindowShowsTheBufferPixelEachCentreFallsIn) {
  this->StretchedWindowShowsTheBufferPixelEachCentreFallsIn();
}

TYPED_TEST(PresentOn, RandomClearsAndTrianglesShowExactlyTheHeadlessPicture) {
  this->RandomClearsAndTrianglesShowExactlyTheHeadlessPicture();
}

}  // namespace
}  // namespace devtest
