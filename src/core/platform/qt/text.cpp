// Fonts, and drawing and measuring text.
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <cstring>

#include "core/base/utf8.h"
#include "core/platform/application.h"
#include "core/platform/batch_drawing.h"
#include "core/platform/fonts.h"
#include "core/platform/qt/drawing.h"
#include "core/platform/qt/native_window.h"

using namespace platform;

namespace {

constexpr int kDefaultFontHeight = 12;

QFont Resolve(const LOGFONT& description) {
  // The length is bounded because a name that fills the array may have no terminator.
  const QString face = ToQt({description.lfFaceName, strnlen(description.lfFaceName, sizeof description.lfFaceName)});
  // The name alone tells fixed pitch. It matters most when the face is not installed: "Consolas"
  // contains "consol" and so falls back to a monospaced family.
  const bool fixed = std::ranges::any_of(std::array{"mono", "courier", "menlo", "consol"},
                                         [&](const char* word) { return face.contains(word, Qt::CaseInsensitive); });
  QFont font;
  if (!face.isEmpty() && QFontDatabase::families().contains(face, Qt::CaseInsensitive)) {
    font.setFamily(face);
  } else {
    font.setFamilies(fixed ? QStringList{"DejaVu Sans Mono", "monospace"} : QStringList{"Inter", "DejaVu Sans"});
  }
  font.setStyleHint(fixed ? QFont::Monospace : QFont::SansSerif, QFont::NoSubpixelAntialias);
  // Unhinted widths are the same at every display scale, so a layout that fits at one fits at all.
  font.setHintingPreference(QFont::PreferVerticalHinting);
  // The sign of the height is dropped, so -15 and 15 both give 15 pixels; zero takes the default.
  font.setPixelSize(description.lfHeight ? std::abs(description.lfHeight) : kDefaultFontHeight);
  font.setBold(description.lfWeight == FW_BOLD);
  font.setItalic(description.lfItalic);
  font.setUnderline(description.lfUnderline);
  font.setStrikeOut(description.lfStrikeOut);
  return font;
}

// A context with no font selected draws in the stock interface font, which ToQtFont picks for a
// null handle.
QFont FontOf(HDC dc) { return dc->face ? *dc->face : ToQtFont(nullptr); }
// A negative length means text up to its terminator. Any other length is an upper limit: "abc"
// with 10 gives three characters. Null text gives an empty piece.
std::string_view Piece(const char* text, int length) {
  return !text ? "" : std::string_view(text, length < 0 ? std::strlen(text) : strnlen(text, length));
}

bool IsValidUtf8(std::string_view text) {
  std::vector<int32_t> codePoints;
  return Utf8ToCodePoints(text, codePoints) == 0;
}

/// DrawText's lines: cut at each carriage return, line feeds dropped; a line that is no UTF-8 shows as such.
QStringList TextLines(std::string_view text) {
  QStringList lines;
  size_t start = 0;
  // The bound includes the end of the text, so the piece after the last carriage return is looked
  // at too, and kept only if it is not empty. "a\r\nb\r" gives "a" and "b", "a\r\rb" keeps the
  // empty line between them, and empty text gives no lines.
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\r', start), text.size());
    std::string line(text.substr(start, end - start));
    std::erase(line, '\n');
    if (end < text.size() || !line.empty()) lines.push_back(IsValidUtf8(line) ? ToQt(line) : "((BAD STRING))");
    start = end + 1;
  }
  return lines;
}

SIZE Measure(const QFont& font, const QString& text) {
  if (!IsApplicationInitialised()) return {};
  const QFontMetricsF metrics(font);
  // Rounded up, so that text fits in the size given for it. The height is the font's and does not
  // depend on the text.
  return {int(std::ceil(metrics.horizontalAdvance(text))), int(std::ceil(metrics.height()))};
}

/// Views draw the same labels on every paint, names of trackers, meshes and objects, and laying out and blending
/// their glyphs one by one is most of the cost of a busy view. A line is drawn once into a picture of its own for its
/// font and colour, which is then blended in one go: the pixels are those that drawing the glyphs makes.
struct LabelPicture {
  QImage picture;
  QPoint origin;  ///< Where the text's origin, its baseline's left end, lies in the picture.
};

// The reference holds only until the next call, which may clear or rearrange the table, so use one
// label before asking for another. The static tables have no lock: call this from one thread.
const LabelPicture& PictureOf(const QFont& font, QRgb color, const QString& text) {
  constexpr qsizetype kRemembered = 4096;
  constexpr int kMargin = 2;
  static QHash<QString, LabelPicture> pictures;
  // Building a font's key is most of the cost of finding a label; runs of labels share one font.
  static QFont lastFont;
  static QString lastKey;
  if (lastKey.isEmpty() || !(font == lastFont)) lastFont = font, lastKey = font.key();
  // The zero characters keep the parts apart. Without them colour 12 with text "3" and colour 1
  // with text "23" would share a key.
  const QString key = lastKey + QChar(0) + QString::number(color, 16) + QChar(0) + text;
  if (const auto found = pictures.constFind(key); found != pictures.cend()) return *found;
  if (pictures.size() >= kRemembered) pictures.clear();
  const QFontMetricsF metrics(font);
  // Joined with a box one pixel wide and a line high, so that blank text still gets a valid
  // picture. Ink may start left of the origin, which makes ink.left() negative.
  const QRect ink = metrics.boundingRect(text).toAlignedRect().united(
      QRect(0, -int(std::ceil(metrics.ascent())), 1, int(std::ceil(metrics.height()))));
  // With ink from -1 across and -9 down and a margin of 2, the origin lies at (3, 11) in the
  // picture.
  LabelPicture label{QImage(ink.width() + 2 * kMargin, ink.height() + 2 * kMargin, QImage::Format_ARGB32_Premultiplied),
                     QPoint(kMargin - ink.left(), kMargin - ink.top())};
  label.picture.fill(Qt::transparent);
  QPainter painter(&label.picture);
  painter.setFont(font);
  painter.setPen(QColor::fromRgba(color));
  painter.drawText(label.origin, text);
  // The painter must let go of the picture before it is moved into the table.
  painter.end();
  return *pictures.insert(key, std::move(label));
}

// Takes y as the top of the line and draws on a baseline rounded to whole pixels. Plain text goes
// through the remembered picture; squeezed, scaled or turned text is drawn as glyphs.
void PaintLine(const Canvas& canvas, HDC dc, int x, int y, const QString& text, double squeeze = 1) {
  const QFont font = FontOf(dc);
  const int baseline = y + int(std::round(QFontMetricsF(font).ascent()));
  const QTransform& transform = canvas->transform();
  // A memory context's bitmap is stored bottom row first, which turns its transform upside down.
  const bool unscaled = transform.type() <= QTransform::TxTranslate ||
                        (transform.type() == QTransform::TxScale && transform.m11() == 1 && transform.m22() == -1);
  // An offset by part of a pixel would resample the picture and blur it.
  if (squeeze == 1 && unscaled && transform.dx() == std::round(transform.dx()) &&
      transform.dy() == std::round(transform.dy())) {
    const LabelPicture& label = PictureOf(font, ToQtColor(dc->text).rgba(), text);
    canvas->drawImage(QPoint(x, baseline) - label.origin, label.picture);
    return;
  }
  // A copy, because `transform` refers to the painter's own state, which the next calls change.
  const QTransform before = transform;
  canvas->setFont(font);
  canvas->setPen(ToQtColor(dc->text));
  // Moving before scaling keeps the left end at x while the squeeze narrows the text towards it.
  canvas->translate(x, baseline);
  canvas->scale(squeeze, 1);
  canvas->drawText(0, 0, text);
  canvas->setTransform(before);
}

}  // namespace

// A null buffer asks only for the size needed. A buffer too small gets nothing and the answer 0.
int MacFont::GetObject(int size, void* buffer) const {
  if (buffer && size < int(sizeof description)) return 0;
  if (buffer) std::memcpy(buffer, &description, sizeof description);
  return sizeof description;
}

QFont platform::ToQtFont(HFONT handle) {
  if (!IsApplicationInitialised()) return QFont(QString());
  MacFont* font = ObjectAs<MacFont>(handle);
  // Null, or a handle that is not a font, stands for the stock interface font.
  if (!font) font = ObjectAs<MacFont>(GetStockObject(DEFAULT_GUI_FONT));
  // Resolving searches the installed families, so the result is kept in the font object. Before
  // the application is initialised, the return above leaves nothing stored.
  if (!font->resolved) font->resolved = Resolve(font->description);
  return *font->resolved;
}

HFONT CreateFontIndirect(const LOGFONT* description) { return description ? new MacFont(*description) : nullptr; }

HFONT CreateFont(TextArg face, int height, bool bold, bool italic) {
  LOGFONT description{.lfHeight = height, .lfWeight = bold ? FW_BOLD : FW_NORMAL, .lfItalic = italic};
  CopyText(face, description.lfFaceName, sizeof description.lfFaceName);
  return CreateFontIndirect(&description);
}

std::string InterfaceFontFamily() {
  // The desktop's general font; a bare X server or none at all has no say, and fontconfig maps "Sans" to its own.
  if (IsApplicationInitialised()) {
    const std::string family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toStdString();
    if (!family.empty()) return family;
  }
  return "Sans";
}

int EnumFontFamilies(HDC, const char*, FONTENUMPROC procedure, LPARAM parameter) {
  if (!procedure || !IsApplicationInitialised()) return 0;
  for (const QString& family : QFontDatabase::families()) {
    LOGFONT font{};
    const std::string name = family.toStdString();
    // One byte is held back, so that the zeroed structure still ends the name; a longer name is
    // cut.
    std::memcpy(font.lfFaceName, name.data(), std::min(name.size(), sizeof font.lfFaceName - 1));
    // The procedure's result is not looked at, so it cannot stop the listing, and it gets null for
    // its second argument.
    procedure(&font, nullptr, 0, parameter);
  }
  return 0;
}

SIZE MeasureText(HDC dc, TextArg text) { return dc ? Measure(FontOf(dc), ToQt(text)) : SIZE{}; }
SIZE MeasureText(HFONT font, TextArg text) { return Measure(ToQtFont(font), ToQt(text)); }

bool TextOut(HDC dc, int x, int y, const char* text, int length) { return TextOut(dc, x, y, Piece(text, length)); }

bool TextOut(HDC dc, int x, int y, TextArg text) {
  if (!dc || !IsValidUtf8(text)) return false;
  const Canvas canvas(dc);
  // Having nothing to draw on counts as success, since dc is known to be set here.
  if (!canvas || !IsApplicationInitialised()) return dc != nullptr;
  const SIZE size = dc->alignment ? MeasureText(dc, text) : SIZE{};
  // Moves the point from the named edge to the top left corner. For text of 40 by 16 placed at
  // (100, 50), TA_RIGHT gives x 60, TA_BOTTOM y 34, and TA_ABOVE y 26, half a line higher still.
  x -= dc->alignment & TA_RIGHT ? size.cx : dc->alignment & TA_CENTER ? size.cx / 2 : 0;
  y -= dc->alignment & TA_BOTTOM ? size.cy : dc->alignment & TA_ABOVE ? size.cy + size.cy / 2 : 0;
  PaintLine(canvas, dc, x, y, ToQt(text));
  return true;
}

/// Blends a label into a memory context's bitmap without a painter, as drawing the picture would. False where the
/// context's bitmap is not one that this can write.
static bool BlendLabelsDirectly(HDC dc, std::span<const TextRun> runs) {
  const std::optional<PixelTarget> target = DirectPixels(dc);
  // The remembered pictures hold one pixel per unit, so they fit only an unscaled bitmap.
  if (!target || target->scale != 1) return false;
  const QFont font = FontOf(dc);
  // Rounded as in PaintLine, so that both ways of drawing put a label on the same row.
  const int ascent = int(std::round(QFontMetricsF(font).ascent()));
  // All runs are checked before the first pixel is written. Giving up halfway would have
  // DrawTextRuns draw the finished labels a second time.
  for (const TextRun& run : runs) {
    if (run.opacity < 1) return false;
  }
  for (const TextRun& run : runs) {
    const LabelPicture& label = PictureOf(font, ToQtColor(run.color).rgba(), ToQt(run.text));
    const QPoint corner = QPoint(run.x, run.y + ascent) - label.origin;
    // Clips the picture to the bitmap. With the corner at -3, a picture 20 wide and a bitmap 10
    // wide, columns 3 to 12 land on 0 to 9. A label wholly outside leaves the loops nothing to do.
    const int firstX = std::max(0, -corner.x()), endX = std::min(label.picture.width(), target->width - corner.x());
    const int firstY = std::max(0, -corner.y()), endY = std::min(label.picture.height(), target->height - corner.y());
    for (int y = firstY; y < endY; ++y) {
      const auto* from = reinterpret_cast<const QRgb*>(label.picture.constScanLine(y)) + firstX;
      BYTE* to = target->Row(corner.y() + y) + 4 * (corner.x() + firstX);
      for (int x = firstX; x < endX; ++x, ++from, to += 4) {
        const QRgb pixel = *from;
        const int alpha = qAlpha(pixel);
        if (alpha == 0) continue;
        const int keep = 255 - alpha;
        // v * keep / 255, rounded, without dividing.
        const auto scaled = [keep](int v) {
          // For v 200 and keep 127, t is 25528, and adding its upper part 99 gives 25627, which
          // shifts down to 100; the exact value is 99.6.
          const int t = v * keep + 128;
          return (t + (t >> 8)) >> 8;
        };
        // The picture is premultiplied, so its colours are added as they are. None exceeds alpha
        // and the scaled part is at most 255 - alpha, so the sum fits a byte.
        to[0] = BYTE(qRed(pixel) + scaled(to[0]));
        to[1] = BYTE(qGreen(pixel) + scaled(to[1]));
        to[2] = BYTE(qBlue(pixel) + scaled(to[2]));
        to[3] = BYTE(alpha + scaled(to[3]));
      }
    }
  }
  return true;
}

void DrawTextRuns(HDC dc, std::span<const TextRun> runs) {
  if (!dc || !IsApplicationInitialised() || BlendLabelsDirectly(dc, runs)) return;
  const Canvas canvas(dc);
  if (!canvas || !IsApplicationInitialised()) return;
  const COLORREF ink = dc->text;
  const double opacity = canvas->opacity();
  for (const TextRun& run : runs) {
    // PaintLine takes its colour from the context, so each run's is lent to it and the caller's is
    // put back after the loop, as is the opacity.
    dc->text = run.color;
    canvas->setOpacity(opacity * run.opacity);
    PaintLine(canvas, dc, run.x, run.y, ToQt(run.text));
  }
  dc->text = ink;
  canvas->setOpacity(opacity);
}

// The rectangle is a copy here, so with DT_CALCRECT the caller gets only the height.
int DrawText(HDC dc, TextArg text, RECT rect, UINT format) {
  return DrawText(dc, text.data(), int(text.size()), &rect, format);
}

int DrawText(HDC dc, const char* text, int length, RECT* rect, UINT format) {
  constexpr double kTightestSqueeze = 0.8;
  if (!dc || !rect || !IsApplicationInitialised()) return 0;
  const QFont font = FontOf(dc);
  const QStringList lines = TextLines(Piece(text, length));
  const int height = lines.isEmpty() ? 0 : Measure(font, {}).cy;
  if (format & DT_CALCRECT) {
    *rect = {0, 0, 0, height};
    for (const QString& line : lines) rect->right = std::max(rect->right, Measure(font, line).cx);
    return height;
  }
  const Canvas canvas(dc);
  if (!canvas) return height;
  // The shift rounds down for text taller than the rectangle too: a difference of -3 moves it up
  // by 2, where a division would give 1.
  int y = format & DT_BOTTOM    ? rect->bottom - height
          : format & DT_VCENTER ? rect->top + ((rect->Height() - height) >> 1)
                                : rect->top;
  for (QString line : lines) {
    // Measuring is costly, so it is left out for left-aligned text that may run over.
    int width = format & (DT_RIGHT | DT_CENTER | DT_END_ELLIPSIS) ? Measure(font, line).cx : 0;
    double squeeze = 1;
    if ((format & DT_END_ELLIPSIS) && width > rect->Width()) {
      // Text too wide is first narrowed, then cut. In a width of 90, text of 100 is squeezed to
      // 0.9 and stays whole. In 60 the squeeze stops at 0.8 and the text is cut to 75, which takes
      // up 60 once drawn.
      squeeze = std::max(double(rect->Width()) / width, kTightestSqueeze);
      if (squeeze == kTightestSqueeze)
        line = QFontMetricsF(font).elidedText(line, Qt::ElideRight, rect->Width() / squeeze);
      width = rect->Width();
    }
    const int x = format & DT_RIGHT    ? rect->right - width
                  : format & DT_CENTER ? rect->left + ((rect->Width() - width) >> 1)
                                       : rect->left;
    PaintLine(canvas, dc, x, y, line, squeeze);
    y += height;
  }
  return height;
}
