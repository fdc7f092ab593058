#include "ui/gl/gl_font.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "ui/gl/glyph_sheets.h"

/// All that follows from a pair of sheets. Columns and rows are the main sheet's.
struct GLFont::Metrics {
  Metrics(GlyphSheetPtr main, GlyphSheetPtr halfSize)
      : sheet(std::move(main)),
        half(std::move(halfSize)),
        cellWidth(sheet->width / kGlyphColumns),
        cellHeight(sheet->height / kGlyphRows),
        unit(half ? 0.5 : 1),
        kerning(kGlyphCount * kGlyphCount) {
    for (int i = 0; i < kGlyphCount; ++i) glyphs[i] = Examine(i);
    for (int a = ' ' + 1; a < kGlyphCount; ++a) {
      for (int b = ' ' + 1; b < kGlyphCount; ++b) kerning[a * kGlyphCount + b] = Kern(glyphs[a], glyphs[b]);
    }
  }

  const uint8_t* Row(int glyph, int row) const {
    return &sheet->coverage[size_t(glyph % kGlyphRows * cellHeight + row) * sheet->width +
                            glyph / kGlyphRows * cellWidth];
  }

  /// The column at which coverage rises through one half, coming from the left (step 1) or the right (step -1).
  float Edge(const uint8_t* row, int step) const {
    int x = step > 0 ? 0 : cellWidth - 1;
    for (int before = 0; x >= 0 && x < cellWidth; before = row[x], x += step) {
      if (row[x] >= 128) return float(x) - float(step * (row[x] - 128)) / float(row[x] - before);
    }
    return float(x);
  }

  GLGlyph Examine(int index) const {
    GLGlyph glyph{cellWidth, -1, 0, {}, {}};
    for (int row = 0; row < cellHeight; ++row) {
      for (int x = 0; x < cellWidth; ++x) {
        if (!Row(index, row)[x]) continue;
        glyph.firstInk = std::min(glyph.firstInk, x);
        glyph.lastInk = std::max(glyph.lastInk, x);
      }
    }
    glyph.advance = index % kGlyphSetSize == ' ' ? cellWidth * 5 / 16
                                                 : std::max(0, glyph.lastInk - glyph.firstInk + (half ? 3 : 2));
    for (int row = 0; row < cellHeight; ++row) {
      glyph.leftGap.push_back(std::max(0.0f, Edge(Row(index, row), 1) - float(glyph.firstInk)));
      glyph.rightGap.push_back(std::max(0.0f, float(glyph.lastInk) - Edge(Row(index, row), -1)));
    }
    return glyph;
  }

  /// In half logical pixels.
  uint8_t Kern(const GLGlyph& previous, const GLGlyph& next) const {
    float gap = 0.35f * float(previous.lastInk - next.firstInk + 1);
    for (int row = 0; row < cellHeight; ++row) gap = std::min(gap, previous.rightGap[row] + next.leftGap[row]);
    return uint8_t(std::clamp(2 * unit * std::rint(gap), 0.0, 255.0));
  }

  GlyphSheetPtr sheet, half;
  int cellWidth, cellHeight;
  double unit;  ///< Logical pixels for each of the sheet's.
  std::array<GLGlyph, kGlyphCount> glyphs;
  std::vector<uint8_t> kerning;
};

std::unique_ptr<GLFont> GLFont::Load(GlyphSheetPtr main, GlyphSheetPtr half) {
  static std::shared_ptr<const Metrics> latest;
  if (!latest || latest->sheet != main || latest->half != half) latest = std::make_shared<Metrics>(main, half);
  std::unique_ptr<GLFont> font(new GLFont);
  font->metrics_ = latest;
  font->sheetWidth = latest->sheet->width;
  font->sheetHeight = latest->sheet->height;
  font->lineHeight_ = latest->cellHeight * latest->unit;
  font->ascent_ = GlyphAscent(latest->cellHeight) * latest->unit;
  return font;
}

GLFont::~GLFont() {
  if (texture_) glDeleteTextures(1, &texture_);
}

template <typename Place>
MvPoint GLFont::Walk(std::string_view text, const Place& place) const {
  const auto advance = [&](int glyph) { return metrics_->glyphs[glyph].advance * metrics_->unit; };
  MvPoint pen;
  int set = 0, previous = 0;
  for (const uint8_t byte : ToGlyphBytes(text)) {
    const int glyph = byte + set;
    switch (byte) {
      case '\t': pen.x = std::ceil(pen.x / (8 * advance(' '))) * 8 * advance(' '); break;
      case '\n': pen = {0, pen.y + lineHeight_}; break;
      case '\r': pen.x = 0; break;
      case kRegularGlyphs: set = 0; break;
      case kBoldGlyphs: set = kGlyphSetSize; break;
      case ' ': pen.x += advance(glyph); break;
      default:
        pen.x -= 0.5 * metrics_->kerning[previous * kGlyphCount + glyph];
        place(glyph, MvRectD::FromSize(pen.x, pen.y, advance(glyph), lineHeight_));
        pen.x += advance(glyph);
        previous = glyph;
    }
  }
  return pen;
}

MvRectD GLFont::MeasureText(std::string_view text) const {
  // From the pen's start, spaces before the first glyph counted, to the greatest right of a drawn glyph.
  MvRectD box;
  Walk(text, [&](int, const MvRectD& quad) { box = {0, 0, std::max(box.right, quad.right), quad.bottom}; });
  return box.Translated(0, -ascent_);
}

void GLFont::BeginDraw() {
  glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_TRANSFORM_BIT);
  const bool first = !texture_;
  if (first) glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  if (first) {
    int level = -1;
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (const GlyphSheetPtr& sheet : {metrics_->sheet, metrics_->half}) {
      if (!sheet) continue;
      glTexImage2D(GL_TEXTURE_2D, ++level, GL_ALPHA, sheet->width, sheet->height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                   sheet->coverage.data());
    }
    glPopClientAttrib();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, level ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The glyphs of the sheet's edge columns and rows must not pick up the opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  }
  // A texture matrix left by another pass must not move the glyphs within the sheet.
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glLoadIdentity();
  // Every text goes out as one array of quads.
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, modulate ? GL_MODULATE : GL_REPLACE);
}

void GLFont::EndDraw() {
  glPopClientAttrib();
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glPopAttrib();
}

GLFont::SheetSpan GLFont::SpanOf(int index) const {
  const Metrics& metrics = *metrics_;
  const GLGlyph& glyph = metrics.glyphs[index];
  // With a half sheet the small texts sample it, whose texels are two of the main sheet's: a quad that started on an
  // odd column, or between pixels, would put its pixels' centres on the edges between half texels, and a thin glyph
  // (the "l" of "#Normal") could lose its only inked column. The span starts on an even column, the quad as much
  // earlier and then on a whole pixel (QuadEdge).
  const int start = metrics.half ? glyph.firstInk & ~1 : glyph.firstInk;
  return {double(index / kGlyphRows * metrics.cellWidth + start), double(glyph.advance + glyph.firstInk - start),
          (glyph.firstInk - start) * metrics.unit};
}

/// A quad's left or right edge in the window. With a half sheet the left one lies on a whole pixel, so that with the
/// span's even first column every pixel centre falls inside a half-sheet texel, never on the edge between two.
double GLFont::QuadEdge(double x, const MvRectD& quad, const SheetSpan& span, bool right) const {
  const double left = x + quad.left - span.lead;
  const double start = metrics_->half ? std::round(left) : left;
  return right ? start + span.width * metrics_->unit : start;
}

void GLFont::AddText(Run& run, std::string_view text, double x, double y, const float rgba[4]) const {
  const Metrics& metrics = *metrics_;
  Walk(text, [&](int index, const MvRectD& quad) {
    const SheetSpan span = SpanOf(index);
    for (const auto& [right, lower] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
      run.texCoords.push_back((span.column + right * span.width) / sheetWidth);
      run.texCoords.push_back(double((index % kGlyphRows + lower) * metrics.cellHeight) / sheetHeight);
      run.vertices.push_back(QuadEdge(x, quad, span, right));
      run.vertices.push_back(y + (lower ? quad.bottom : quad.top) - ascent_);
      run.colors.insert(run.colors.end(), rgba, rgba + 4);
    }
  });
}

void GLFont::DrawRun(const Run& run) const {
  if (run.empty()) return;
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(2, GL_DOUBLE, 0, run.vertices.data());
  glTexCoordPointer(2, GL_DOUBLE, 0, run.texCoords.data());
  glColorPointer(4, GL_FLOAT, 0, run.colors.data());
  glDrawArrays(GL_QUADS, 0, GLsizei(run.vertices.size() / 2));
  glPopClientAttrib();
}

MvPoint GLFont::Draw(std::string_view text, double x, double y, double down) const {
  const Metrics& metrics = *metrics_;
  std::vector<float> vertices, texCoords;
  vertices.reserve(text.size() * 8);
  texCoords.reserve(text.size() * 8);
  const MvPoint pen = Walk(text, [&](int index, const MvRectD& quad) {
    const SheetSpan span = SpanOf(index);
    for (const auto& [right, lower] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
      texCoords.push_back(float((span.column + right * span.width) / sheetWidth));
      texCoords.push_back(float(double((index % kGlyphRows + lower) * metrics.cellHeight) / sheetHeight));
      vertices.push_back(float(QuadEdge(x, quad, span, right)));
      vertices.push_back(float(y + down * ((lower ? quad.bottom : quad.top) - ascent_)));
    }
  });
  if (!vertices.empty()) {
    glVertexPointer(2, GL_FLOAT, 0, vertices.data());
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords.data());
    glDrawArrays(GL_QUADS, 0, GLsizei(vertices.size() / 2));
  }
  return {x + pen.x, y + down * pen.y};
}
