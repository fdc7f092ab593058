/*
 * Draws offscreen: Create makes a memory device context with a bitmap as big as the client area,
 * and Present copies that area to the window.
 */
#include "widgets/paint/back_buffer.h"

#include <utility>

#include "core/platform/window.h"

void BackBuffer::Create(HWND window) {
  Destroy();
  window_ = window;
  area_ = GetClientRect(window);
  memoryDC_ = CreateCompatibleDC(nullptr);
  bitmap_ = CreateCompatibleBitmap(memoryDC_, area_.right, area_.bottom);
  if (GetWindowBackingScale(window) > 1) SetBitmapHiResBits(bitmap_, nullptr);
  SelectObject(memoryDC_, bitmap_);
}

void BackBuffer::Present() const {
  const HDC dc = GetDC(window_);
  BitBlt(dc, 0, 0, area_.right, area_.bottom, memoryDC_, 0, 0);
  ReleaseDC(window_, dc);
}

void BackBuffer::Destroy() {
  // A selected bitmap can't be deleted, so its context goes first.
  DeleteDC(std::exchange(memoryDC_, nullptr));
  DeleteObject(std::exchange(bitmap_, nullptr));
}
