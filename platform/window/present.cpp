// Putting an image into a window's client area: R8G8B8A8 pixels are converted into the
// window surface's own format (usually X8R8G8B8 on X11), stretched by nearest sample when
// the sizes differ, and shown with SDL_UpdateWindowSurface, which without framebuffer
// acceleration puts a shared-memory image on the X server.
//
// This runs once per frame: it allocates nothing, except when a resize changes the sizes
// the column table and the surface were made for.
//
// When the image is exactly the surface's size and the surface holds 4-byte pixels, the
// surface's memory can instead be lent to the image's owner, who draws into it directly
// and shows it with ShowSurface: no copy at all. The loan ends (the holder is called back
// while the memory is still readable) before the surface is fetched again.
#include "present.h"

#include <cstring>
#include <unordered_map>

#include "window_system.h"

using namespace win::detail;

namespace {

inline Uint32 LoadRgba(const Uint8* pixel) {
  Uint32 value;
  std::memcpy(&value, pixel, 4);
  return value;  // R in the low byte on this little-endian machine
}

// R8G8B8A8 bytes into 0xAARRGGBB words: swap the red and blue bytes.
inline Uint32 ToArgb(Uint32 rgba) {
  return (rgba & 0xFF00FF00u) | ((rgba & 0xFFu) << 16) | ((rgba >> 16) & 0xFFu);
}

// Rows of equal width: straight loops the compiler turns into vector code.
void ConvertRowArgb(Uint32* out, const Uint8* in, int width) {
  for (int x = 0; x < width; ++x) out[x] = ToArgb(LoadRgba(in + 4 * x));
}

void ConvertRowShifts(Uint32* out, const Uint8* in, int width, const SDL_PixelFormat& f) {
  const Uint32 alpha = f.Amask != 0 ? 0xFFFFFFFFu : 0u;
  for (int x = 0; x < width; ++x) {
    const Uint8* p = in + 4 * x;
    out[x] = (Uint32(p[0]) << f.Rshift) | (Uint32(p[1]) << f.Gshift) |
             (Uint32(p[2]) << f.Bshift) | ((Uint32(p[3]) << f.Ashift) & alpha);
  }
}

// Stretching: each destination column reads the source column its centre falls in.
void StretchRow(Uint32* out, const Uint8* in, const int* columnOf, int width) {
  for (int x = 0; x < width; ++x) out[x] = LoadRgba(in + 4 * columnOf[x]);
}

void PrepareColumns(Window& window, int sourceWidth, int destinationWidth) {
  if (window.columnSourceWidth == sourceWidth &&
      static_cast<int>(window.columnOf.size()) == destinationWidth)
    return;
  window.columnOf.resize(destinationWidth);
  for (int x = 0; x < destinationWidth; ++x)
    window.columnOf[x] = static_cast<int>((2LL * x + 1) * sourceWidth / (2LL * destinationWidth));
  window.columnSourceWidth = sourceWidth;
  window.stagingRow.resize(destinationWidth);
}

// Writes one destination row from one source row, whatever the surface's format.
void WriteRow(Window& window, SDL_Surface& surface, Uint8* out, const Uint8* in,
              int sourceWidth) {
  const int width = surface.w;
  const SDL_PixelFormat& format = *surface.format;
  const bool stretch = sourceWidth != width;
  const bool argb = format.format == SDL_PIXELFORMAT_ARGB8888 ||
                    format.format == SDL_PIXELFORMAT_RGB888;
  const bool rgba = format.format == SDL_PIXELFORMAT_ABGR8888;  // bytes R, G, B, A
  const Uint8* row = in;
  if (stretch) {
    StretchRow(window.stagingRow.data(), in, window.columnOf.data(), width);
    row = reinterpret_cast<const Uint8*>(window.stagingRow.data());
  }
  Uint32* out32 = reinterpret_cast<Uint32*>(out);
  if (argb)
    ConvertRowArgb(out32, row, width);
  else if (rgba)
    std::memcpy(out, row, 4 * static_cast<size_t>(width));
  else if (format.BytesPerPixel == 4)
    ConvertRowShifts(out32, row, width, format);
  else
    SDL_ConvertPixels(width, 1, SDL_PIXELFORMAT_ABGR8888, row, 4 * width, format.format, out,
                      surface.pitch);
}

// ---- Lending the surface ----
// Windows belong to the thread that made them, and so do their loans.

struct Loan {
  void* holder = nullptr;
  win::SurfaceReclaim reclaim = nullptr;
};

std::unordered_map<HWND, Loan>& Loans() {
  thread_local std::unordered_map<HWND, Loan> loans;
  return loans;
}

// The window surface, fetched again after a resize; SDL frees the old one in the fetch.
bool FetchSurface(Window& window) {
  if (window.surface != nullptr) return true;
  ReclaimLoan(window.handle);
  window.surface = SDL_GetWindowSurface(window.sdlWindow);
  if (window.surface != nullptr) return true;
  SDL_ClearError();
  return false;
}

bool Showable(const Window* window) {
  return window != nullptr && !window->destroying && !window->minimized &&
         window->clientWidth > 0 && window->clientHeight > 0;
}

}  // namespace

namespace win::detail {

void ReclaimLoan(HWND handle) {
  auto found = Loans().find(handle);
  if (found == Loans().end()) return;
  Loan loan = found->second;
  Loans().erase(found);
  loan.reclaim(loan.holder);
}

}  // namespace win::detail

namespace win {

bool LendSurface(HWND handle, int width, int height, void* holder, SurfaceReclaim reclaim,
                 SurfaceMemory* memory) {
  Window* window = FindWindow(handle);
  if (!Showable(window) || holder == nullptr || reclaim == nullptr || memory == nullptr)
    return false;
  ReclaimLoan(handle);
  if (!FetchSurface(*window)) return false;
  const SDL_Surface& surface = *window->surface;
  const Uint32 format = surface.format->format;
  const bool swaps = format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888;
  const bool plain = format == SDL_PIXELFORMAT_ABGR8888 || format == SDL_PIXELFORMAT_BGR888;
  if ((!swaps && !plain) || SDL_MUSTLOCK(&surface) || surface.w != width ||
      surface.h != height || surface.pixels == nullptr)
    return false;
  *memory = {surface.pixels, surface.w, surface.h, surface.pitch, swaps};
  Loans()[handle] = {holder, reclaim};
  return true;
}

LentState CheckLentSurface(HWND handle, const void* pixels) {
  const Window* window = FindWindow(handle);
  if (window == nullptr) return LentState::kGone;
  if (window->surface != nullptr && window->surface->pixels == pixels)
    return LentState::kCurrent;
  return LentState::kStale;
}

void ReturnSurface(HWND handle, void* holder) {
  auto found = Loans().find(handle);
  if (found != Loans().end() && found->second.holder == holder) Loans().erase(found);
}

bool ShowSurface(HWND handle) {
  Window* window = FindWindow(handle);
  if (!Showable(window) || window->surface == nullptr) return false;
  if (SDL_UpdateWindowSurface(window->sdlWindow) != 0) {
    // Resized under us: the memory stays readable until the surface is fetched again.
    SDL_ClearError();
    window->surface = nullptr;
    return false;
  }
  return true;
}

bool PresentImage(HWND handle, const void* pixels, int width, int height, int pitch) {
  Window* window = FindWindow(handle);
  if (!Showable(window) || pixels == nullptr || width <= 0 || height <= 0) return false;
  ReclaimLoan(handle);  // another owner's pixels must not be overwritten while lent
  if (!FetchSurface(*window)) return false;
  SDL_Surface& surface = *window->surface;
  if (surface.w != width) PrepareColumns(*window, width, surface.w);
  if (SDL_MUSTLOCK(&surface) && SDL_LockSurface(&surface) != 0) return false;
  const Uint8* source = static_cast<const Uint8*>(pixels);
  Uint8* destination = static_cast<Uint8*>(surface.pixels);
  for (int y = 0; y < surface.h; ++y) {
    const int sourceY = surface.h == height
                            ? y
                            : static_cast<int>((2LL * y + 1) * height / (2LL * surface.h));
    WriteRow(*window, surface, destination + static_cast<ptrdiff_t>(y) * surface.pitch,
             source + static_cast<ptrdiff_t>(sourceY) * pitch, width);
  }
  if (SDL_MUSTLOCK(&surface)) SDL_UnlockSurface(&surface);
  if (SDL_UpdateWindowSurface(window->sdlWindow) != 0) {
    // The window was resized under us: fetch the surface again next time.
    SDL_ClearError();
    window->surface = nullptr;
    return false;
  }
  return true;
}

}  // namespace win
