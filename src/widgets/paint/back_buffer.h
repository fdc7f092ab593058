#pragma once

#include "core/platform/gdi.h"

/// An offscreen picture of a window's client area, at the size and density that the window had at Create.
class BackBuffer {
 public:
  BackBuffer() = default;
  BackBuffer(const BackBuffer&) = delete;
  ~BackBuffer() { Destroy(); }

  void Create(HWND window);
  /// Copies the picture into the window, which must be painting.
  void Present() const;
  void Destroy();
  HDC DC() const { return memoryDC_; }

 private:
  HWND window_ = nullptr;
  HDC memoryDC_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  RECT area_{};
};
