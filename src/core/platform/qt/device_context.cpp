// Device contexts, drawing objects and the line and area primitives.
#include <QPainterPath>
#include <cstring>

#include "core/platform/ignored_calls.h"
#include "core/platform/qt/drawing.h"
#include "core/platform/qt/native_window.h"

using namespace platform;

namespace {

// Implements GDI-style contexts, brushes, pens and shapes on top of QPainter. Drawing objects
// register themselves in a locked set, so a handle can be tested before it is dereferenced.
// Selecting an object into a context also copies its colour, pen or font there, and the primitives
// draw from those copies. A primitive opens a Canvas, which picks the bitmap's or the window's
// painter, applies clip and opacity, and restores the painter at the end of its scope. Without a
// painter nothing is drawn, though the call may still report success.
struct LiveObjects {
  std::mutex mutex;  // Frame bitmaps are made on worker threads.
  std::unordered_set<const MacGDIObject*> all;
};

LiveObjects& Live() {
  // Never deleted, so objects destroyed while the program exits can still lock the mutex and
  // remove themselves.
  static auto* live = new LiveObjects;
  return *live;
}

template <class T, class... Arguments>
HGDIOBJ MakeStock(Arguments... arguments) {
  // The stock mark makes DeleteObject leave the object alone, since all contexts share it.
  auto* object = new T(arguments...);
  object->stock = true;
  return object;
}

// A placeholder for contexts that have no bitmap of their own yet. Canvas and GetDCScale test its
// stock mark and never treat it as a drawing surface.
HGDIOBJ StockBitmap() {
  static const HGDIOBJ bitmap = MakeStock<platform::MacBitmap>(1, 1, 1);
  return bitmap;
}

// The caller owns the result and must end it with DeleteDC or ReleaseDC. The handles chosen here
// match the defaults of the copied fields: white fill, black solid line.
HDC NewContext(HWND window, bool memory) {
  return new DeviceContext{.window = window,
                           .memory = memory,
                           .bitmap = StockBitmap(),
                           .brush = GetStockObject(WHITE_BRUSH),
                           .font = GetStockObject(DEFAULT_GUI_FONT),
                           .pen = GetStockObject(BLACK_PEN)};
}

COLORREF ColorOfBrush(HDC dc, HBRUSH handle) {
  // All contexts share the one DC_BRUSH object, so its colour has to come from the context.
  if (handle == GetStockObject(DC_BRUSH)) return dc->ownFill;
  // The copy answers for the selected brush without touching the object, which may have been
  // deleted since it was selected.
  if (handle == dc->brush) return dc->fill;
  const MacBrush* brush = ObjectAs<MacBrush>(handle);
  return brush ? brush->color : CLR_INVALID;
}

/// Selects the context's pen, and shifts the canvas so that whole coordinates are pixel centres.
void UsePen(const Canvas& canvas, HDC dc) {
  // With device pixel pens on a scale of 2, a unit is 0.5: a pen of width 1 covers one physical
  // pixel, and the shift below is 0.25.
  const double unit = dc->devicePixelPens ? 1 / GetDCScale(dc) : 1;
  QPen pen(ToQtColor(dc->line.color), dc->line.width * unit, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
  if (dc->line.style == PS_DASH || dc->line.style == PS_DOT) {
    // Qt measures dashes in pen widths, so dividing by the width keeps their length fixed. For a
    // pen 2 wide, length is 0.5 and a dash of 5 * 0.5 pen widths is again 5 units long.
    const double length = 1 / pen.widthF();
    pen.setCapStyle(Qt::FlatCap);
    pen.setDashPattern(dc->line.style == PS_DASH ? QList<qreal>{5 * length, 3 * length}
                                                 : QList<qreal>{2 * length, 2 * length});
    pen.setDashOffset(0.5);
  }
  canvas->setPen(dc->line.color == CLR_INVALID ? QPen(Qt::NoPen) : pen);
  canvas->setRenderHint(QPainter::Antialiasing);
  // The shift lasts until the Canvas ends, so anything that must lie on pixel edges is drawn
  // before this or has to subtract it.
  canvas->translate(unit / 2, unit / 2);
}

QPolygon ToPolygon(const POINT* points, int count) {
  QPolygon polygon(count);
  for (int i = 0; i < count; ++i) polygon[i] = {points[i].x, points[i].y};
  return polygon;
}

QPainterPath ToQtPath(const VectorPath& path) {
  QPainterPath result;
  for (const VectorPath::Step& step : path.Steps()) {
    switch (step.verb) {
      case VectorPath::Verb::Move: result.moveTo(step.to.x, step.to.y); break;
      case VectorPath::Verb::Line: result.lineTo(step.to.x, step.to.y); break;
      case VectorPath::Verb::Cubic:
        result.cubicTo(step.control1.x, step.control1.y, step.control2.x, step.control2.y, step.to.x, step.to.y);
        break;
      case VectorPath::Verb::Close: result.closeSubpath(); break;
    }
  }
  return result;
}

QPen RoundPen(const QColor& color, double width) { return {color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin}; }

void Smooth(const Canvas& canvas, double opacity = 1) {
  canvas->setRenderHint(QPainter::Antialiasing);
  // Multiplies instead of replacing, to keep the context's own opacity: 0.5 on a context at 0.5
  // gives 0.25.
  canvas->setOpacity(canvas->opacity() * opacity);
}

}  // namespace

MacGDIObject::MacGDIObject() {
  const std::lock_guard lock(Live().mutex);
  Live().all.insert(this);
}

MacGDIObject::~MacGDIObject() {
  const std::lock_guard lock(Live().mutex);
  Live().all.erase(this);
}

// Looks up the address alone and never follows it, so a handle that has already been deleted may
// be passed.
bool platform::IsLiveObject(HGDIOBJ object) {
  const std::lock_guard lock(Live().mutex);
  return Live().all.contains(object);
}

Canvas::Canvas(HDC dc) {
  if (!dc) return;
  auto* bitmap = dc->memory ? ObjectAs<platform::MacBitmap>(dc->bitmap) : nullptr;
  if (bitmap && !bitmap->stock && !bitmap->store.isNull()) {
    const int scale = bitmap->hiResStore.isNull() ? 1 : 2;
    painter_ = &own_.emplace(scale == 1 ? &bitmap->store : &bitmap->hiResStore);
    // Rows are stored bottom first, so y is flipped. With a height of 100 and a scale of 2, y = 0
    // maps to 200, the last row's lower edge, and y = 10 maps to 180. The high-resolution store
    // must therefore be twice the size of the plain one.
    painter_->setTransform(QTransform(scale, 0, 0, -scale, 0, bitmap->store.height() * scale));
  } else if (const NativeWindow* native = OnMainThread() ? NativeOf(dc->window) : nullptr) {
    painter_ = native->painter;
    if (painter_ && native->glView) NoteDrawingOverGLView(native->glView);
  }
  if (!painter_) return;
  // The window's painter is shared by successive primitives, so pen, shift, clip and opacity must
  // be undone afterwards; the destructor does that.
  painter_->save();
  // Intersects with the clip the painter already has, so a context can narrow the drawing area but
  // not widen it.
  if (dc->clip) painter_->setClipRect(ToQt(*dc->clip), Qt::IntersectClip);
  if (dc->opacity < 1) painter_->setOpacity(dc->opacity);
}

Canvas::~Canvas() {
  if (painter_) painter_->restore();
}

void platform::PaintIcon(QPainter& painter, const VectorIcon& icon, const QRectF& box, const QColor& color) {
  const double size = std::min(box.width(), box.height());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The icon keeps its square shape and is centred at a whole offset: in a box 21 by 16 the size
  // is 16 and the left offset is floor(2.5) = 2.
  painter.translate(box.x() + std::floor((box.width() - size) / 2), box.y() + std::floor((box.height() - size) / 2));
  // From here on coordinates are grid units, so the stroke width grows with the box as well.
  painter.scale(size / icon.grid, size / icon.grid);
  painter.fillPath(ToQtPath(VectorPath::Parse(icon.fills)), color);
  painter.strokePath(ToQtPath(VectorPath::Parse(icon.strokes)), RoundPen(color, icon.strokeWidth));
  painter.restore();
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (!paint) return nullptr;
  *paint = {IsWindow(window) ? GetDC(window) : nullptr, FALSE, GetClientRect(window), FALSE};
  // Both messages are sent and handled before this returns, so the frame and background lie
  // beneath what the caller paints next. The context is freed by EndPaint.
  SendMessage(window, WM_NCPAINT);
  SendMessage(window, WM_ERASEBKGND, WPARAM(paint->hdc));
  return paint->hdc;
}

bool EndPaint(HWND window, const PAINTSTRUCT* paint) { return paint && paint->hdc && ReleaseDC(window, paint->hdc); }
HDC GetDC(HWND window) { return NewContext(window, false); }
HDC CreateCompatibleDC(HDC dc) { return NewContext(dc ? dc->window : nullptr, true); }
int ReleaseDC(HWND, HDC dc) {
  DeleteDC(dc);
  return 1;
}

int DeleteDC(HDC dc) {
  delete dc;
  return 0;
}

// Pixels per coordinate unit. A bitmap of the program's own decides by whether it has a
// high-resolution store; otherwise the window's scale counts, and never less than 1, so callers
// can divide by it.
double GetDCScale(HDC dc) {
  const auto* bitmap = dc && dc->memory ? ObjectAs<platform::MacBitmap>(dc->bitmap) : nullptr;
  if (bitmap && !bitmap->stock) return bitmap->hiResStore.isNull() ? 1 : 2;
  return dc ? std::max(GetWindowBackingScale(dc->window), 1.0) : 1;
}

int SetStretchBltMode(HDC, int) { return 0; }
int SetBkMode(HDC dc, int mode) { return dc ? std::exchange(dc->backgroundMode, mode) : 0; }
COLORREF SetBkColor(HDC dc, COLORREF color) { return dc ? std::exchange(dc->background, color) : CLR_INVALID; }
COLORREF GetBkColor(HDC dc) { return dc ? dc->background : CLR_INVALID; }
COLORREF SetTextColor(HDC dc, COLORREF color) { return dc ? std::exchange(dc->text, color) : CLR_INVALID; }
COLORREF GetTextColor(HDC dc) { return dc ? dc->text : CLR_INVALID; }
UINT SetTextAlign(HDC dc, UINT alignment) { return dc ? std::exchange(dc->alignment, alignment) : UINT(-1); }
UINT GetTextAlign(HDC dc) { return dc ? dc->alignment : UINT(-1); }
COLORREF GetDCPenColor(HDC dc) { return dc ? dc->line.color : CLR_INVALID; }

bool SetDevicePixelPens(HDC dc, bool devicePixels) {
  if (dc) dc->devicePixelPens = devicePixels;
  return dc != nullptr;
}

COLORREF SetDCBrushColor(HDC dc, COLORREF color) {
  if (!dc) return CLR_INVALID;
  // Liveness is tested first because the selected brush may have been deleted, and reading its
  // stock mark would then touch freed memory. Stock brushes are shared and must not be recoloured,
  // so DC_BRUSH takes their place.
  if (!IsLiveObject(dc->brush) || dc->brush->stock) SelectObject(dc, GetStockObject(DC_BRUSH));
  // A brush the program made takes the colour itself, for every context it is selected into.
  if (!dc->brush->stock) static_cast<platform::MacBrush*>(dc->brush)->color = color;
  // Selecting DC_BRUSH has already loaded its colour into fill, so that is what comes back. On a
  // new context, setting red returns CLR_INVALID, not the white of the brush it replaced; setting
  // green next returns red.
  return std::exchange(dc->fill, dc->ownFill = color);
}

COLORREF SetDCPenColor(HDC dc, COLORREF color) {
  if (!dc) return CLR_INVALID;
  // Works as for the brush: a deleted or stock pen gives way to DC_PEN, which also resets style
  // and width to a solid line of 1.
  if (!IsLiveObject(dc->pen) || dc->pen->stock) SelectObject(dc, GetStockObject(DC_PEN));
  if (!dc->pen->stock) static_cast<platform::MacPen*>(dc->pen)->line.color = color;
  return std::exchange(dc->line.color, dc->ownLine = color);
}

void SetClipRect(HDC dc, const RECT* rect) {
  if (dc) dc->clip = rect ? std::optional(*rect) : std::nullopt;
}

void SetDCOpacity(HDC dc, double opacity) {
  if (dc) dc->opacity = opacity;
}

HGDIOBJ GetStockObject(int index) {
  static const auto objects = [] {
    const auto pen = [](COLORREF color) { return MakeStock<MacPen>(PenStyle{.color = color}); };
    const auto brush = MakeStock<MacBrush, COLORREF>;
    // Every stock font is one font, the interface's.
    const HGDIOBJ font = MakeStock<MacFont>(LOGFONT{});
    // The position in the array is the index callers pass, so entries can't be moved; the null
    // ones hold the places of indices without an object here.
    return std::array<HGDIOBJ, 20>{brush(0xFFFFFF),
                                   brush(0xC0C0C0),
                                   brush(0x808080),
                                   brush(0x404040),
                                   brush(0),
                                   brush(CLR_INVALID),
                                   pen(0xFFFFFF),
                                   pen(0),
                                   pen(CLR_INVALID),
                                   nullptr,
                                   font,
                                   font,
                                   font,
                                   font,
                                   font,
                                   nullptr,
                                   font,
                                   font,
                                   brush(CLR_INVALID),
                                   pen(0xFFFFFF)};
  }();
  // The cast turns a negative index into a huge one, so a single comparison rejects both ends.
  return size_t(index) < objects.size() ? objects[index] : nullptr;
}

HBRUSH CreateSolidBrush(COLORREF color) { return new MacBrush(color); }
// A width of 0 becomes 1, which also keeps the dash computation from dividing by zero.
HPEN CreatePen(int style, int width, COLORREF color) { return new MacPen({style, std::max(width, 1), color}); }

// Returns the object selected before, for the caller to put back later. The context only borrows
// objects, and a dead or null handle changes nothing.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (!dc || !IsLiveObject(object)) return nullptr;
  switch (object->Kind()) {
    // The colour must be read before the handle is swapped: afterwards ColorOfBrush would take the
    // new brush for the selected one and return the old fill.
    case MacObject::kBrush: dc->fill = ColorOfBrush(dc, object); return std::exchange(dc->brush, object);
    case MacObject::kPen:
      // DC_PEN is shared too, so its colour comes from this context, with the default style and
      // width.
      dc->line = object == GetStockObject(DC_PEN) ? PenStyle{.color = dc->ownLine} : static_cast<MacPen*>(object)->line;
      return std::exchange(dc->pen, object);
    case MacObject::kFont: dc->face = ToQtFont(object); return std::exchange(dc->font, object);
    default: return std::exchange(dc->bitmap, object);
  }
}

bool DeleteObject(HGDIOBJ object) {
  if (!IsLiveObject(object)) return false;
  // Deleting a stock object succeeds without effect. Contexts aren't told about a deletion and may
  // keep the dead handle, hence the liveness tests before it is used.
  if (!object->stock) delete object;
  return true;
}

int GetObject(HGDIOBJ object, int size, void* buffer) {
  if (IsLiveObject(object)) return object->GetObject(size, buffer);
  // For a dead handle the buffer is cleared, so a caller that ignores the 0 reads zeros rather
  // than leftovers.
  if (buffer && size > 0) std::memset(buffer, 0, size);
  return 0;
}

bool MoveToEx(HDC dc, int x, int y, POINT* previous) {
  if (!dc) return false;
  if (previous) *previous = dc->position;
  dc->position = {x, y};
  return true;
}

bool LineTo(HDC dc, int x, int y) {
  if (!dc) return false;
  // Takes the old position as the start and stores the end in one step, so successive calls join
  // up. The position moves even if there is nowhere to draw.
  const POINT ends[] = {std::exchange(dc->position, {x, y}), {x, y}};
  return Polyline(dc, ends, 2);
}

bool Polyline(HDC dc, const POINT* points, int count) {
  if (const Canvas canvas(dc); canvas && count > 0) {
    UsePen(canvas, dc);
    canvas->drawPolyline(ToPolygon(points, count));
  }
  return dc && count > 0;
}

bool Polygon(HDC dc, const POINT* points, int count) {
  if (const Canvas canvas(dc); canvas && count > 0) {
    UsePen(canvas, dc);
    // UsePen is called for its shift, so the fill lines up with the outline; its pen is dropped
    // because the outline comes separately.
    canvas->setPen(Qt::NoPen);
    canvas->setBrush(ToQtColor(dc->fill));
    canvas->drawPolygon(ToPolygon(points, count), Qt::WindingFill);
  }
  // Runs after the canvas above has ended. Polyline opens its own, and Qt allows only one active
  // painter on a bitmap at a time.
  return Polyline(dc, points, count);
}

bool Rectangle(HDC dc, int left, int top, int right, int bottom) {
  if (const Canvas canvas(dc); canvas) {
    // Filled before UsePen, whose half-unit shift would blur the edges of the fill.
    canvas->fillRect(left, top, right - left, bottom - top, ToQtColor(dc->fill));
    UsePen(canvas, dc);
    // Right and bottom are exclusive. From 0 to 10 the width passed is 9, and after the shift a
    // pen 1 wide runs from 0.5 to 9.5, covering pixels 0 to 9.
    canvas->drawRect(QRectF(left, top, right - left - 1, bottom - top - 1));
  }
  return dc != nullptr;
}

bool Ellipse(HDC dc, int left, int top, int right, int bottom) {
  if (const Canvas canvas(dc); canvas) {
    UsePen(canvas, dc);
    canvas->setBrush(ToQtColor(dc->fill));
    // Subtracting 0.5 cancels the shift of an ordinary pen, so the curve touches the edges of the
    // rectangle itself.
    canvas->drawEllipse(QRectF(left - 0.5, top - 0.5, right - left, bottom - top));
  }
  return dc != nullptr;
}

bool FillSolidRect(HDC dc, const RECT& rect, COLORREF color) {
  // No colour or no area means there is nothing to draw, which still counts as success.
  if (color == CLR_INVALID || IsRectEmpty(&rect)) return dc != nullptr;
  if (const Canvas canvas(dc); canvas) canvas->fillRect(ToQt(rect), ToQtColor(color));
  return dc != nullptr;
}

bool FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!dc || !rect || !brush) return false;
  // A brush made from CLR_INVALID is transparent and replaces what it covers; the null brush draws nothing.
  const MacBrush* own = ObjectAs<MacBrush>(brush);
  // The stock mark tells the two cases apart, as both brushes hold CLR_INVALID.
  if (own && !own->stock && ColorOfBrush(dc, brush) == CLR_INVALID) {
    if (const Canvas canvas(dc); canvas) {
      canvas->save();
      canvas->setCompositionMode(QPainter::CompositionMode_Clear);
      canvas->fillRect(QRectF(rect->left, rect->top, rect->Width(), rect->Height()), Qt::transparent);
      canvas->restore();
    }
    return true;
  }
  // Null brushes, and handles that aren't live brushes, arrive here as CLR_INVALID and draw
  // nothing.
  return FillSolidRect(dc, *rect, ColorOfBrush(dc, brush));
}

bool FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!dc || !rect || !brush) return false;
  if (const Canvas canvas(dc); canvas) {
    // The frame is one physical pixel thick at any scale, for instance 0.5 units at a scale of 2.
    const double line = 1 / GetDCScale(dc), x = rect->left, y = rect->top;
    // A rectangle with no width or height still shows as a single line.
    const double width = std::max<double>(rect->Width(), line), height = std::max<double>(rect->Height(), line);
    for (const QRectF& side : {QRectF(x, y, width, line), QRectF(x, y + height - line, width, line),
                               QRectF(x, y, line, height), QRectF(x + width - line, y, line, height)}) {
      canvas->fillRect(side, ToQtColor(ColorOfBrush(dc, brush)));
    }
  }
  return true;
}

void DrawRoundBox(HDC dc, const RECT& rect, double radius, COLORREF fill, COLORREF border) {
  const Canvas canvas(dc);
  if (!canvas || IsRectEmpty(&rect)) return;
  // Half a unit inward keeps the border inside the rectangle: for edges 0 and 10 it is centred on
  // 0.5 and 9.5 and covers 0 to 10. Zero doubles as the sign for no border below.
  const double inset = border == CLR_INVALID ? 0 : 0.5;
  Smooth(canvas);
  canvas->setPen(inset ? QPen(ToQtColor(border), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin) : QPen(Qt::NoPen));
  canvas->setBrush(ToQtColor(fill));
  canvas->drawRoundedRect(QRectF(ToQt(rect)).adjusted(inset, inset, -inset, -inset), radius, radius);
}

void FillGradient(HDC dc, const RECT& rect, COLORREF top, COLORREF bottom, double radius) {
  const Canvas canvas(dc);
  if (!canvas || IsRectEmpty(&rect)) return;
  // The shade runs over the full height of the rectangle in the context's coordinates, so the end
  // colours fall on its top and bottom edges.
  QLinearGradient shade(0, rect.top, 0, rect.bottom);
  shade.setStops({{0, ToQtColor(top)}, {1, ToQtColor(bottom)}});
  Smooth(canvas);
  canvas->setPen(Qt::NoPen);
  canvas->setBrush(shade);
  canvas->drawRoundedRect(QRectF(ToQt(rect)), radius, radius);
}

// Fills the rectangle with the background colour and ignores the text; without a rectangle it
// fails.
bool ExtTextOut(HDC dc, int, int, UINT, const RECT* rect, const char*, int, const int*) {
  return dc && rect && FillSolidRect(dc, *rect, dc->background);
}

void FillPath(HDC dc, const VectorPath& path, COLORREF color, double opacity) {
  if (const Canvas canvas(dc); canvas) {
    Smooth(canvas, opacity);
    canvas->fillPath(ToQtPath(path), ToQtColor(color));
  }
}

void StrokePath(HDC dc, const VectorPath& path, COLORREF color, double width, double opacity) {
  if (const Canvas canvas(dc); canvas) {
    Smooth(canvas, opacity);
    canvas->strokePath(ToQtPath(path), RoundPen(ToQtColor(color), width));
  }
}

void DrawVectorIcon(HDC dc, const VectorIcon& icon, const RECT& box, COLORREF color, double opacity) {
  if (const Canvas canvas(dc); canvas) {
    // Sets the opacity on the painter beforehand; PaintIcon saves and restores around its own
    // changes and draws with it.
    Smooth(canvas, opacity);
    PaintIcon(*canvas, icon, ToQt(box), ToQtColor(color));
  }
}

std::vector<BYTE> RenderVectorIcon(const VectorIcon& icon, int width, int height, COLORREF color) {
  if (width <= 0 || height <= 0) return {};
  // Widened before multiplying, so large sizes don't overflow an int. The bytes start at zero,
  // which is fully transparent.
  std::vector<BYTE> pixels(size_t(width) * height * 4);
  // The image draws straight into the vector's memory without a copy, so the vector must not be
  // resized while the painter is in use.
  QImage image(pixels.data(), width, height, QImage::Format_RGBA8888);
  QPainter painter(&image);
  PaintIcon(painter, icon, image.rect(), ToQtColor(color));
  // Ends painting before the bytes are edited directly. The loop below leaves alpha alone, so the
  // shape survives there while colour becomes uniform.
  painter.end();
  // The colour fills the clear pixels too, so that a filtered texture gets no dark fringe.
  for (size_t i = 0; i < pixels.size(); i += 4)
    pixels[i] = GetRValue(color), pixels[i + 1] = GetGValue(color), pixels[i + 2] = GetBValue(color);
  return pixels;
}
