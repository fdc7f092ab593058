// The camera view's paint without OpenGL. Double-buffered, the picture is built in a bitmap of the view's own, where
// the frame and the many marks are written straight into the pixels, and then copied to the window in one go.

#include "core/platform/gdi.h"
#include "core/platform/window.h"
#include "core/prefs/prefs.h"
#include "scene/items/interface_state.h"
#include "ui/camera/cam_drawing.h"
#include "ui/camera/cam_view.h"
#include "ui/gl/pixel_raster.h"
#include "ui/gl/view_surface.h"

CamBackBuffer::CamBackBuffer(HWND window, bool hiRes) : window(window) {
  const RECT client = GetClientRect(window);
  width = client.right - client.left, height = client.bottom - client.top;
  if (width <= 0 || height <= 0) return;
  const HDC windowDC = GetDC(window);
  memoryDC = CreateCompatibleDC(windowDC);
  bitmap = CreateCompatibleBitmap(windowDC, width, height);
  // On a doubled display the picture is drawn at the display's resolution.
  if (hiRes) SetBitmapHiResBits(bitmap, nullptr);
  previousBitmap = SelectObject(memoryDC, bitmap);
  ReleaseDC(window, windowDC);
}

CamBackBuffer::~CamBackBuffer() {
  if (memoryDC) SelectObject(memoryDC, previousBitmap);
  if (bitmap) DeleteObject(bitmap);
  if (memoryDC) DeleteDC(memoryDC);
}

void CamView::MakeBackBuffer() {
  backBuffer.reset();
  backBuffer = std::make_unique<CamBackBuffer>(hwnd, !DrawsWithOpenGL() && GetWindowBackingScale(hwnd) > 1);
}

void CamView::PaintGdi() {
  lineWidth = CamSmoothWidth();
  const RECT client = GetClientRect(hwnd);
  if (IsRectEmpty(&client)) return;
  const IPoint size{client.right, client.bottom};
  // With "Double Buffer" the picture is built in the view's own bitmap and copied to the window in one go; otherwise
  // it is drawn on the window as it goes.
  const bool doubleBuffer = UiState(scene).view_flags & VIEW_DOUBLE_BUFFER;
  if (doubleBuffer && (!backBuffer || backBuffer->width != size.x || backBuffer->height != size.y ||
                       (GetWindowBackingScale(hwnd) > 1) != (GetDCScale(backBuffer->memoryDC) > 1)))
    MakeBackBuffer();
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(hwnd, &paint);
  const HDC target = doubleBuffer ? backBuffer->memoryDC : dc;
  // With "Show Image" off too, the view shows the camera view's background under its overlays.
  const UiColor background = UiColor::CamVuCameraViewBackground;
  if (const auto pixels = DirectPixels(target))
    FillPixels(*pixels, Color::FromPacked(PrefColor(background)));
  else
    FillSolidRect(target, client, PrefColor(background));
  PaintOnDC(
      target, size, [this](ViewCanvas& canvas) { Draw(canvas); }, largeIcons != 0);
  if (doubleBuffer) BitBlt(dc, 0, 0, size.x, size.y, target, 0, 0, SRCCOPY);
  EndPaint(hwnd, &paint);
}
