// The bitmap font of OpenGL views. Views normally reach it through ViewCanvas::Text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/math/rect.h"
#include "core/math/vector.h"

/// 16 columns of 32 glyphs, top row first. The first 256 are Windows-1252, and the rest the same in bold.
struct GlyphSheet {
  int width = 0, height = 0;
  std::vector<uint8_t> coverage;

  /// From an 8-bit BMP file's bytes, whose palette is ignored.
  static std::optional<GlyphSheet> FromBmp(std::string_view file);
};
using GlyphSheetPtr = std::shared_ptr<const GlyphSheet>;

/// The interface language's sheet of density 1 or 2, or else the program's own.
GlyphSheetPtr CurrentGlyphSheet(int density);
/// Takes the "_1x.bmp", "_2x.bmp" and "_map.txt" files beside a language file, if all are there, for later fonts.
bool LoadLanguageFont(const std::string& languagePath);
/// Adds a file's lines to the map from characters to glyph bytes. Returns the size of the map; 0 when unreadable.
int LoadUniMap(const std::string& path);
/// Back to the program's own sheets and map.
void ResetLanguageFont();

/// Bytes that switch between the two sets of glyphs inside a text.
inline constexpr char kRegularGlyphs = 14, kBoldGlyphs = 15;

/// What a font knows of one of its sheet's glyphs.
struct GLGlyph {
  int firstInk, lastInk;
  int advance;  ///< The pen's move and the quad's width, with the space that follows the ink.
  /// For each row, how far the glyph's edge stands back from its first and from its last inked column.
  std::vector<float> leftGap, rightGap;
};

class GLFont {
 public:
  /// With `half`, a sheet of half the size, `main` is the double-density one. Works out the glyphs' advances and
  /// kerning (kept for the next font of the same sheets); the texture is made at the first BeginDraw, so this needs
  /// no OpenGL context.
  static std::unique_ptr<GLFont> Load(GlyphSheetPtr main, GlyphSheetPtr half = nullptr);
  GLFont(const GLFont&) = delete;
  /// Once it has drawn, its context must be current.
  ~GLFont();

  double LineHeight() const { return lineHeight_; }
  /// The main sheet's size in pixels.
  int sheetWidth = 0, sheetHeight = 0;
  double Ascent() const { return ascent_; }
  /// About a pen at (0, 0) on the first baseline, y down.
  MvRectD MeasureText(std::string_view text) const;

  /// Texts are drawn between these two, in the current OpenGL colour.
  void BeginDraw();
  void EndDraw();
  /// Whether the texts of the next BeginDraw take the colour's alpha as well as the glyphs' coverage. Off by default:
  /// a text is as opaque as its glyphs, whatever the colour's alpha. The movable toolbars switch it on for their texts
  /// and back to what it was.
  bool modulate = false;
  /// From a pen on the baseline; they return where the pen ends. The second is for a y axis that points up.
  MvPoint DrawText(std::string_view text, double x, double y) const { return Draw(text, x, y, 1); }
  MvPoint DrawTextUp(std::string_view text, double x, double y) const { return Draw(text, x, y, -1); }

  /// The glyphs of many texts, each in its own colour, drawn by one call.
  struct Run {
    std::vector<double> vertices, texCoords;
    std::vector<float> colors;
    bool empty() const { return vertices.empty(); }
  };
  /// As DrawText would, into the run.
  void AddText(Run& run, std::string_view text, double x, double y, const float rgba[4]) const;
  /// Between BeginDraw and EndDraw.
  void DrawRun(const Run& run) const;

 private:
  struct Metrics;
  GLFont() = default;
  /// Calls place(glyph, quad) for each drawn glyph, with the first line's top at 0. Returns the pen likewise.
  template <typename Place>
  MvPoint Walk(std::string_view text, const Place& place) const;
  /// Where a glyph's quad reads the sheet: its first column and width in the main sheet's texels, and how far (in
  /// logical pixels) the quad starts left of the pen for that.
  struct SheetSpan {
    double column, width, lead;
  };
  SheetSpan SpanOf(int index) const;
  double QuadEdge(double x, const MvRectD& quad, const SheetSpan& span, bool right) const;
  MvPoint Draw(std::string_view text, double x, double y, double down) const;

  std::shared_ptr<const Metrics> metrics_;
  double lineHeight_ = 0, ascent_ = 0;
  unsigned texture_ = 0;
};
