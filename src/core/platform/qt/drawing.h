// Drawing objects and device contexts, as the Qt files see them.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <optional>

#include "core/os/mac_object.h"
#include "core/platform/gdi.h"
#include "core/platform/vector_path.h"

struct MacGDIObject : MacObject {
  MacGDIObject();
  ~MacGDIObject() override;
};

namespace platform {

struct MacBrush : MacGDIObject {
  explicit MacBrush(COLORREF fill) : color(fill) {}
  int Kind() const override { return kBrush; }
  COLORREF color;
};

struct PenStyle {
  int style = PS_SOLID, width = 1;
  COLORREF color = 0;
};

struct MacPen : MacGDIObject {
  explicit MacPen(PenStyle line) : line(line) {}
  int Kind() const override { return kPen; }
  PenStyle line;
};

struct MacFont : MacGDIObject {
  explicit MacFont(const LOGFONT& description) : description(description) {}
  int Kind() const override { return kFont; }
  int GetObject(int size, void* buffer) const override;
  LOGFONT description;
  std::optional<QFont> resolved;
};

struct MacBitmap : MacGDIObject {
  MacBitmap(int width, int height, int depth);
  int Kind() const override { return kBitmap; }
  int GetObject(int size, void* buffer) const override;
  /// Bottom row first, so upside down as Qt sees them.
  QImage store, hiResStore;
  int depth;
  bool topDown;
};

/// The object as a T; null when it is of another kind or has been deleted.
bool IsLiveObject(HGDIOBJ object);
template <class T>
T* ObjectAs(HGDIOBJ object) {
  return IsLiveObject(object) ? dynamic_cast<T*>(object) : nullptr;
}

/// A painter set up for one primitive of a context. False when there is nowhere to draw.
class Canvas {
 public:
  explicit Canvas(HDC dc);
  Canvas(const Canvas&) = delete;
  ~Canvas();
  explicit operator bool() const { return painter_ != nullptr; }
  QPainter* operator->() const { return painter_; }
  QPainter& operator*() const { return *painter_; }

 private:
  std::optional<QPainter> own_;
  QPainter* painter_ = nullptr;
};

void PaintIcon(QPainter& painter, const VectorIcon& icon, const QRectF& box, const QColor& color);

}  // namespace platform

struct DeviceContext {
  HWND window = nullptr;
  bool memory = false;
  POINT position{};
  COLORREF background = RGB(255, 255, 255), text = 0;
  int backgroundMode = OPAQUE;
  UINT alignment = 0;
  bool devicePixelPens = false;
  std::optional<RECT> clip;
  double opacity = 1;
  HGDIOBJ bitmap = nullptr, brush = nullptr, font = nullptr, pen = nullptr;
  // Copies of what the selected objects say.
  COLORREF fill = RGB(255, 255, 255), ownFill = CLR_INVALID, ownLine = RGB(255, 255, 255);
  platform::PenStyle line;
  std::optional<QFont> face;
};
