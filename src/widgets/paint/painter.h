#pragma once

#include <optional>
#include <string_view>

#include "core/platform/gdi.h"
#include "core/prefs/ui_colors.h"
#include "widgets/widget.h"

class Bitmap;

/// An interface colour as the preferences have it now.
Color ThemeColor(UiColor color);
/// A brush of that colour; the caller does not delete it.
HBRUSH GetPrefBrush(UiColor color);
/// Deletes the brushes that GetPrefBrush keeps, at the end of a run.
void ReleasePrefBrushes();
/// Each component raised by `levels` / 255, or lowered for a negative number.
Color Lighten(Color color, int levels);
/// The background of a selected row: full with the keyboard focus, muted without.
Color SelectionColor(Color background, bool focused);

/// What the painter's calls take: a Color or an interface colour.
struct Ink : Color {
  Ink(Color color) : Color(color) {}
  Ink(UiColor color) : Color(ThemeColor(color)) {}
};

struct PenSpec {
  enum Style { kSolid, kDotted, kDashed };
  Color color = Color::Unset();
  int width = 1;
  Style style = kSolid;
  bool operator==(const PenSpec&) const = default;
};

// Text formats. A single line that would not fit is condensed or cut short.
inline constexpr UINT kTextLeft = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
inline constexpr UINT kTextCenter = kTextLeft | DT_CENTER;
inline constexpr UINT kTextRight = kTextLeft | DT_RIGHT;
inline constexpr UINT kTextWrapped = DT_WORDBREAK | DT_NOPREFIX;
constexpr UINT AlignFlag(TextAlign align) {
  return align == TextAlign::Center ? DT_CENTER : align == TextAlign::Right ? DT_RIGHT : DT_LEFT;
}

/// Draws into a widget for the length of one PaintEvent, starting with the widget's font. The platform's drawing calls
/// may be used on `dc` as well.
class Painter {
 public:
  explicit Painter(Widget* widget);
  /// For a plain window's paint; draws text in the font that `context` has.
  explicit Painter(HDC context);
  Painter(const Painter&) = delete;
  ~Painter();

  /// Unset colours draw nothing.
  void SetBrush(Ink color);
  void SetPen(const PenSpec& pen);
  /// The pen that lines and frames are drawn with now.
  const PenSpec& Pen() const { return pen_; }
  void SetFont(const FontSpec& font);

  /// Black, like an unset colour, leaves the area as it is.
  void Fill(const MvRect& rect, Ink color);
  void Frame(const MvRect& rect, Ink color);
  /// A filled box with slightly rounded corners; either colour may be unset.
  void RoundBox(const MvRect& rect, Ink fill, Ink border = Color::Unset(), double radius = 2);
  void Line(IPoint from, IPoint to, Ink color);
  void Text(const MvRect& rect, std::string_view text, Ink color, UINT format = kTextLeft);
  /// One line from a point, neither cut short nor wrapped: its top there, and its left end, centre or right end as
  /// `alignment` (TA_LEFT, TA_CENTER or TA_RIGHT) says.
  void TextAt(IPoint at, std::string_view text, Ink color, UINT alignment = TA_LEFT);
  IPoint TextSize(std::string_view text) const;
  /// A named icon (icon_table.cpp), `size` pixels square and centred in `rect`; 0 fills the rectangle.
  void Icon(const MvRect& rect, std::string_view name, Ink color = UiColor::ButtonEnabledText, int size = 0,
            float opacity = 1);
  /// A part of an image, stretched. A destination size of 0 means the source's.
  void DrawImage(const Bitmap& image, int srcX, int srcY, int srcWidth, int srcHeight, int x, int y, int width = 0,
                 int height = 0);
  /// A whole image, stretched.
  void DrawImage(const Bitmap& image, const MvRect& rect);

  HDC dc;

 private:
  HWND releaseTo_ = nullptr;
  HDC memoryDC_ = nullptr;
  HPEN createdPen_ = nullptr;
  PenSpec pen_;
};

/// The face of buttons, drop-down boxes and tabs: `middle` at `fraction` of the height, turning quadratically into the
/// edge colours. Flat when the preference says so.
void PaintButtonGradient(Painter& painter, const MvRect& rect, Ink top, Ink middle, Ink bottom, double fraction = 0.5);
