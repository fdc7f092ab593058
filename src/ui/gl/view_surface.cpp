/*
 * Paints a window's view or an off-screen picture through one ViewCanvas interface, with OpenGL
 * where a context could be made and with a device context otherwise. Each paint builds a
 * short-lived canvas over longer-lived resources (context, font, mesh buffers), clears the
 * background, runs the caller's draw function, flushes the canvas and only then presents or reads
 * back the result. Shapes and strings wait in the canvas until a flush, so whatever draws by other
 * means has to flush first. OpenGL work needs the right context current, from creating a canvas to
 * releasing fonts and buffers. Text measured here uses the same fonts as the drawing, so labels
 * can be laid out before a paint.
 */
#include "ui/gl/view_surface.h"

#include "ui/gl/gl_palette.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/base/log.h"
#include "core/platform/gdi.h"
#include "core/platform/gl_view.h"
#include "core/platform/window.h"
#include "core/prefs/prefs.h"
#include "ui/gl/gl_error_log.h"
#include "ui/gl/gl_font.h"
#include "ui/gl/gl_mesh_buffers.h"
#include "ui/gl/gl_shadows.h"
#include "ui/gl/glyph_sheets.h"
#include "ui/gl/pixel_raster.h"
#include "widgets/paint/font.h"
#include "widgets/toolkit_host.h"

namespace {

// The OpenGL glyphs sit high in their cells: a text placed by its top left corner is drawn this much lower.
constexpr int kTextLeading = 2;

// The lines are views into `text`, which must outlive them. A carriage return before the line feed
// is dropped. Empty text gives no lines and a trailing feed adds none: "a\n" gives one line,
// "a\n\nb" gives three with an empty one between.
std::vector<std::string_view> SplitTextLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t start = 0, end; start < text.size(); start = end + 1) {
    end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    if (lines.back().ends_with('\r')) lines.back().remove_suffix(1);
  }
  return lines;
}

HFONT InterfaceFont(int flags, bool large = false) {
  if (large) return GetPreferenceFont(flags & kBoldText ? PreferenceFont::LargeBold : PreferenceFont::Large);
  return GetPreferenceFont(flags & kBoldText ? PreferenceFont::Bold : PreferenceFont::Dialog);
}

// The width is the widest line's and the height the sum of all lines: lines of 40 × 15 and 60 × 15
// measure 60 × 30. Text without lines measures 0 × 0. Main thread only, since the remembered sizes
// are shared.
MvPoint MeasureInterfaceText(std::string_view text, int flags, bool large = false) {
  // Views measure the same labels on every paint: names of trackers, meshes and objects.
  constexpr size_t kRemembered = 8192;
  static std::unordered_map<std::string, MvPoint> measured;
  const HFONT font = InterfaceFont(flags, large);
  // The font handle's bytes lead the key, so the same label in bold or large type is remembered
  // apart.
  std::string key(reinterpret_cast<const char*>(&font), sizeof font);
  key += text;
  if (const auto found = measured.find(key); found != measured.end()) return found->second;
  // Emptied as a whole before the insertion below, so the reference taken there stays good while
  // the lines are added up.
  if (measured.size() > kRemembered) measured.clear();
  MvPoint& size = measured[key];
  for (const std::string_view line : SplitTextLines(text)) {
    const SIZE extent = ::MeasureText(font, line);
    size = {std::max(size.x, double(extent.cx)), size.y + extent.cy};
  }
  return size;
}

// The glyph set travels inside the string as a prefix, so measuring and drawing must both go
// through here to agree on the weight.
std::string WithGlyphSet(std::string_view text, int flags) {
  return (flags & kBoldText ? kBoldGlyphs : kRegularGlyphs) + std::string(text);
}

// Keeps only the size; where the box begins is dropped. MeasureTextBox returns the whole box.
MvPoint MeasureGlyphText(const GLFont& font, std::string_view text, int flags) {
  const MvRectD box = font.MeasureText(WithGlyphSet(text, flags));
  return {box.Width(), box.Height()};
}

// Draws shapes and pictures as they are handed over, but holds strings back until FlushStrings.
// The device context stays the caller's and must outlive the canvas.
class DCCanvas final : public ViewCanvas {
 public:
  DCCanvas(HDC dc, IPoint size, bool largeText) : ViewCanvas(size, GetDCScale(dc)), dc_(dc), largeText_(largeText) {}

  MvPoint MeasureText(std::string_view text, int flags) const override {
    return MeasureInterfaceText(text, flags, largeText_);
  }
  double TextBaseline(int flags) const override {
    return GlyphAscent(int(std::lround(MeasureInterfaceText("H", flags, largeText_).y)));
  }
  HDC DC() const override { return dc_; }

 private:
  void DrawBatch(Batch batch, std::span<const MvPoint> points, std::span<const Color> colors) override {
    // A bitmap of the view's own is drawn into directly; a window only through the platform's painter.
    const std::optional<PixelTarget> pixels = DirectPixels(dc_);
    // Cuts the batch into runs of one colour, as the calls below take a single colour each. Points
    // coloured red, red, red, red, blue, blue become a run of four and a run of two. A shape's
    // points share a colour, so no shape is split.
    for (size_t first = 0, end = 0; first < points.size(); first = end) {
      const Color color = colors[first];
      while (end < points.size() && colors[end] == color) ++end;
      const auto run = points.subspan(first, end - first);
      if (pixels && !IsSmooth())
        batch == Batch::Lines ? DrawSegmentPixels(*pixels, run, LineWidth(), color)
                              : FillTrianglePixels(*pixels, run, color);
      else
        batch == Batch::Lines ? DrawSegments(dc_, run, color.Packed(), color.a, LineWidth(), IsSmooth())
                              : FillTriangles(dc_, run, color.Packed(), color.a);
    }
  }

  // Writing the pixels directly serves only an unsmoothed, fully opaque picture; when there is no
  // direct target or StretchPixels returns false, DrawPixels does the work.
  void DrawPicture(const PixelView& picture, const MvRectD& target, bool smooth, float opacity) override {
    if (!smooth && opacity >= 1)
      if (const std::optional<PixelTarget> pixels = DirectPixels(dc_);
          pixels && StretchPixels(*pixels, picture, target))
        return;
    DrawPixels(dc_, picture, target, smooth, opacity);
  }

  // Copies the text, as the caller's view need not last until the flush, and takes the colour now,
  // as SetColor may change it before then.
  void DrawString(IPoint topLeft, std::string_view text, int flags) override {
    strings_.push_back({topLeft, std::string(text), flags, GetColor()});
  }

  /// A run of texts shares the device context's settings.
  void FlushStrings() override {
    const UINT previousAlignment = SetTextAlign(dc_, TA_LEFT | TA_TOP);
    HGDIOBJ previousFont = nullptr;
    std::vector<TextRun> runs;
    for (size_t first = 0, end = 0; first < strings_.size(); first = end) {
      const HFONT font = InterfaceFont(strings_[first].flags, largeText_);
      const int lineHeight = ::MeasureText(font, "").cy;
      runs.clear();
      // Gathers neighbours of the same font only, so the strings keep the order of their calls.
      // The runs hold views into strings_, which must stay unchanged until DrawTextRuns has
      // returned.
      for (end = first; end < strings_.size() && InterfaceFont(strings_[end].flags, largeText_) == font; ++end) {
        const auto& [topLeft, text, flags, color] = strings_[end];
        IPoint at = topLeft;
        for (const std::string_view line : SplitTextLines(text)) {
          runs.push_back({at.x, at.y, line, color.Packed(), color.a});
          at.y += lineHeight;
        }
      }
      const HGDIOBJ replaced = SelectObject(dc_, font);
      // Only the first font replaced belongs to the caller; later ones are fonts selected by this
      // loop.
      if (!previousFont) previousFont = replaced;
      DrawTextRuns(dc_, runs);
    }
    strings_.clear();
    SetTextAlign(dc_, previousAlignment);
    if (previousFont) SelectObject(dc_, previousFont);
  }

  // A string with all it needs at the flush, whatever the canvas's state is by then.
  struct PendingString {
    IPoint topLeft;
    std::string text;
    int flags;
    Color color;
  };
  std::vector<PendingString> strings_;
  HDC dc_;
  bool largeText_;
};

// Draws with the fixed-function pipeline into the context that is current. It owns neither the
// font nor the mesh buffers, so both must outlive it, and it is made anew for each paint.
class GLCanvas final : public ViewCanvas {
 public:
  // The context must already be current, because Restore issues OpenGL calls at once; `bind` is
  // kept for Resume. The scale compares the longer sides: 800 × 600 logical pixels backed by 1600
  // × 1200 give 2.
  GLCanvas(IPoint size, IPoint backing, GLFont& font, MeshBuffers& buffers, std::function<void()> bind)
      : ViewCanvas(size, double(std::max(backing.x, backing.y)) / std::max(size.x, size.y)),
        backing_(backing),
        font_(font),
        buffers_(buffers),
        bind_(std::move(bind)) {
    Restore();
  }

  void Resume() override {
    bind_();
    Restore();
  }

  MvPoint MeasureText(std::string_view text, int flags) const override { return MeasureGlyphText(font_, text, flags); }
  double TextBaseline(int) const override { return font_.Ascent(); }
  MeshBuffers* MeshBufferStore() override { return &buffers_; }

  // Sets everything the drawing methods take for granted, so it must follow any foreign drawing
  // that changed it. The viewport is in device pixels and the projection in logical ones, which
  // leaves the display's scale out of all coordinates but line widths, point sizes and pixel zoom.
  void Restore() override {
    glViewport(0, 0, backing_.x, backing_.y);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Window points, y down, with whole coordinates at pixel centres as on a device context: the camera view's two
    // painters then put every mark on the same pixel, where an ortho of (0, w, h - 1, -1) would draw OpenGL's one
    // pixel lower than the device context's.
    glOrtho(0, Size().x, Size().y, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    for (const GLenum feature : {GL_DEPTH_TEST, GL_LIGHTING, GL_CULL_FACE, GL_TEXTURE_2D, GL_SCISSOR_TEST})
      glDisable(feature);
    BlendingChanged();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }

 private:
  void DrawBatch(Batch batch, std::span<const MvPoint> points, std::span<const Color> colors) override {
    // The points are read in place as tightly packed doubles, so MvPoint must hold x and y side by
    // side and nothing else.
    DrawArrays(batch == Batch::Lines ? GL_LINES : GL_TRIANGLES, 2, &points.data()->x, colors);
  }

  void BlendingChanged() override { Blending() ? glEnable(GL_BLEND) : glDisable(GL_BLEND); }

  void DrawDepthBatch(Batch batch, std::span<const MvPoint> points, std::span<const float> depths,
                      std::span<const Color> colors) override {
    std::vector<double> placed;
    placed.reserve(points.size() * 3);
    for (size_t i = 0; i < points.size(); ++i)
      placed.insert(placed.end(), {points[i].x, points[i].y, WindowZ(depths[i])});
    // Equal depths pass, so a later shape shows on an earlier one at the same depth, and depth
    // writes are on so that these shapes hide what comes behind them later.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    // Filled shapes stand a little back, as the meshes' solid faces do, so that what is drawn on them shows.
    const bool filled = batch == Batch::Triangles;
    if (filled) {
      glEnable(GL_POLYGON_OFFSET_FILL);
      glPolygonOffset(1, 1);
    }
    DrawArrays(filled ? GL_TRIANGLES : GL_LINES, 3, placed.data(), colors);
    if (filled) glDisable(GL_POLYGON_OFFSET_FILL);
    // Flat shapes have z 0, which is depth 0.5. With the test left on they would vanish behind any
    // mesh nearer than that.
    glDisable(GL_DEPTH_TEST);
  }

  /// The window's projection takes z from 1 to -1 onto the depth buffer's 0 to 1.
  static double WindowZ(double depth) { return 1 - 2 * depth; }

  // `points` must hold `coordinates` doubles for each colour, since the number of colours sets how
  // many vertices are drawn. The client state is pushed and popped so that mesh drawing finds its
  // own array set-up untouched.
  void DrawArrays(GLenum mode, int coordinates, const double* points, std::span<const Color> colors) {
    // OpenGL counts widths in device pixels: 1.5 logical pixels at a scale of 2 are 3.
    glLineWidth(float(LineWidth() * Scale()));
    IsSmooth() ? glEnable(GL_LINE_SMOOTH) : glDisable(GL_LINE_SMOOTH);
    SmoothPolygons() ? glEnable(GL_POLYGON_SMOOTH) : glDisable(GL_POLYGON_SMOOTH);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(coordinates, GL_DOUBLE, 0, points);
    // A stride of 0 with four floats needs Color to be exactly r, g, b, a. The current colour is
    // undefined after drawing with a colour array, so the immediate-mode drawing that uses it sets
    // its own.
    glColorPointer(4, GL_FLOAT, 0, colors.data());
    glDrawArrays(mode, 0, GLsizei(colors.size()));
    glPopClientAttrib();
  }

  bool DrawSmoothDepthPoint(const MvPoint& center, double depth, double size, const Color& color) override {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    SmoothPoint(center, WindowZ(depth), size, color);
    glDisable(GL_DEPTH_TEST);
    return true;
  }

  // With the depth test off, z only has to lie within the projection's range of -1 to 1, and 0
  // does.
  bool DrawSmoothPoint(const MvPoint& center, double size, const Color& color) override {
    SmoothPoint(center, 0, size, color);
    return true;
  }

  // The round edge is made of partial alpha, so it shows as smooth only while blending is on. The
  // size goes back to one logical pixel afterwards.
  void SmoothPoint(const MvPoint& center, double z, double size, const Color& color) {
    glEnable(GL_POINT_SMOOTH);
    glPointSize(float(size * Scale()));
    glColor4f(color.r, color.g, color.b, color.a);
    glBegin(GL_POINTS);
    glVertex3d(center.x, center.y, z);
    glEnd();
    glPointSize(float(Scale()));
    glDisable(GL_POINT_SMOOTH);
  }

  void DrawPicture(const PixelView& picture, const MvRectD& target, bool smooth, float opacity) override {
    // Indexed by the value of PixelOrder, so the entries must keep that enum's order.
    constexpr GLenum kFormats[] = {GL_RGB, GL_BGR, GL_RGBA, GL_BGRA, GL_RGBA};
    const bool hasAlpha = picture.order == PixelOrder::Rgba;
    const KeptTexture& kept = PictureTexture();
    // The kept texture must already have storage and filters, as only its pixels are replaced
    // here. Smoothed pictures stay out of it: a linear filter would mix in what an earlier, larger
    // picture left beyond this one's edge.
    const bool reuse =
        kept.name && !hasAlpha && !smooth && picture.width <= kept.width && picture.height <= kept.height;
    GLuint texture = kept.name;
    if (!reuse) glGenTextures(1, &texture);
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT);
    glBindTexture(GL_TEXTURE_2D, texture);
    if (!reuse) {
      for (const GLenum filter : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER})
        glTexParameteri(GL_TEXTURE_2D, filter, smooth ? GL_LINEAR : GL_NEAREST);
      for (const GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T})
        glTexParameteri(GL_TEXTURE_2D, wrap, GL_CLAMP_TO_EDGE);
    }
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // Rounding the row length down and aligning the rows makes up for padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, picture.rowBytes % 4 ? 1 : 4);
    // An RGB picture 5 pixels wide with rows of 16 bytes gives 16 / 3 = 5 pixels, or 15 bytes,
    // which the alignment of 4 rounds up to 16 again.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, picture.rowBytes / picture.PixelBytes());
    const GLenum format = kFormats[int(picture.order)];
    if (reuse) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture.width, picture.height, format, GL_UNSIGNED_BYTE, picture.pixels);
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, hasAlpha ? GL_RGBA8 : GL_RGB8, picture.width, picture.height, 0, format,
                   GL_UNSIGNED_BYTE, picture.pixels);
    }
    glPopClientAttrib();

    // A kept texture holds the picture in its top left corner.
    const double s = reuse ? double(picture.width) / kept.width : 1,
                 t = reuse ? double(picture.height) / kept.height : 1;
    glEnable(GL_TEXTURE_2D);
    // An opaque picture replaces what lies under it. Otherwise the canvas's own blending setting
    // stands, and opacity takes effect only while that is on.
    if (!hasAlpha && opacity >= 1) glDisable(GL_BLEND);
    // Modulating multiplies the texture by the white colour below, whose alpha is the opacity;
    // replacing ignores that colour's red, green and blue.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, opacity < 1 ? GL_MODULATE : GL_REPLACE);
    glColor4f(1, 1, 1, opacity);
    glBegin(GL_QUADS);
    for (const auto [right, lower] : {IPoint{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
      // Texture row 0 is the first row in memory. For a picture stored top down it goes to the
      // target's top; for one stored bottom up the comparison swaps the two ends. A 64 pixel wide
      // picture in a kept texture of 256 uses s from 0 to 0.25.
      glTexCoord2d(right * s, (lower != picture.bottomUp) * t);
      glVertex2d(right ? target.right : target.left, lower ? target.bottom : target.top);
    }
    glEnd();
    // Popping restores the earlier texture binding, blending and environment, so the temporary
    // texture is no longer bound when it is deleted.
    glPopAttrib();
    if (!reuse) glDeleteTextures(1, &texture);
  }

  bool DrawSheetIcon(SheetTexture& texture, const SheetPixels& sheet, const MvRectD& source, CanvasPoint from,
                     CanvasPoint to) override {
    // A texture lives in the context it was made in; a sheet drawn in another as well draws its pixels there.
    const std::uint64_t context = CurrentGLContextSerial();
    if (!context || (texture.name && texture.context != context)) return false;
    // Shapes batched before the icon must reach the frame first, or they would end up on top of
    // it.
    Flush();
    if (!texture.name) texture = {MakeSheetTexture(sheet), context};
    // The icon drawing state, set up and torn down around the icon.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_TRANSFORM_BIT);
    glBindTexture(GL_TEXTURE_2D, texture.name);
    // The matrix mode stays on the texture stack until the pop below, which must therefore come
    // before glPopAttrib brings the former mode back.
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    // The sheet's top row is at t 0, so its top goes to from.y. Corners (10, 10) and (26, 26)
    // cover sixteen logical pixels each way. Swapped corners may reverse the quad's winding, which
    // is drawn all the same because Restore turns face culling off.
    glTexCoord2d(source.left, source.top);
    glVertex2d(from.x, from.y);
    glTexCoord2d(source.right, source.top);
    glVertex2d(to.x, from.y);
    glTexCoord2d(source.right, source.bottom);
    glVertex2d(to.x, to.y);
    glTexCoord2d(source.left, source.bottom);
    glVertex2d(from.x, to.y);
    glEnd();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
    glBindTexture(GL_TEXTURE_2D, 0);
    glPopAttrib();
    return true;
  }

  /// The sheet at level 0 and, with its half picture, level 1, picked by the nearest level; pixel for pixel enlarged.
  static GLuint MakeSheetTexture(const SheetPixels& sheet) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, sheet.size.x, sheet.size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE, sheet.pixels);
    // The half picture must measure the sheet's size divided by two, rounded down: 128 × 64 for
    // 256 × 128. It takes over once the icon is shrunk by more than about 1.4 times.
    if (sheet.half) {
      glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA, sheet.size.x / 2, sheet.size.y / 2, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   sheet.half);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
      // Without this limit OpenGL would expect levels down to 1 × 1 and treat the texture as
      // incomplete.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1);
    } else {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, sheet.linear ? GL_LINEAR : GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
    glPopClientAttrib();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    // Leaves no texture bound, so the caller has to bind the new one before drawing.
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
  }

  // Draws with glDrawPixels, which only repeats or drops whole pixels; `smooth` matters just for
  // the pictures handed on to the base class. The attributes pushed cover the zoom, the raster
  // position and the colour mask.
  void DrawPicturePart(const PixelView& part, const MvRect& target, bool smooth) override {
    // The rows go up from the raster position, so they must be stored bottom up, as the frames' bitmaps are.
    if (!part.bottomUp) return ViewCanvas::DrawPicturePart(part, target, smooth);
    constexpr GLenum kFormats[] = {GL_RGB, GL_BGR, GL_RGBA, GL_BGRA, GL_RGBA};
    glPushAttrib(GL_ENABLE_BIT | GL_PIXEL_MODE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT);
    glDisable(GL_BLEND);
    // A padding byte is not an alpha for the frame.
    if (part.order == PixelOrder::Rgbx || part.order == PixelOrder::Bgrx)
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    // The zoom is in device pixels for each picture pixel: a part 100 wide over a target 50 wide
    // at a scale of 2 gives 1, an exact copy.
    glPixelZoom(float(double(target.Width()) / part.width * Scale()),
                float(double(target.Height()) / part.height * Scale()));
    // The lower left corner. On the window's bottom edge rounding may put it just outside the view, where the position
    // is refused, so it is lifted by a hair until it is taken; the last lift is not tested.
    constexpr double kLifts[] = {0, 0.0001, 0.001, 0.01};
    for (const double lift : kLifts) {
      glRasterPos2d(target.left, target.bottom - lift);
      GLboolean valid = GL_FALSE;
      if (lift != kLifts[3]) glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
      if (valid) break;
    }
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, part.rowBytes % 4 ? 1 : 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, part.rowBytes / part.PixelBytes());
    glDrawPixels(part.width, part.height, kFormats[int(part.order)], GL_UNSIGNED_BYTE, part.pixels);
    glPopClientAttrib();
    glPopAttrib();
  }

  // The font takes the baseline, not the top: a y of 10 with an ascent of 12 gives 24 including
  // the leading, or 22 with kAnchorBaseline. The colour is fixed here, before a later SetColor.
  void DrawString(IPoint topLeft, std::string_view text, int flags) override {
    const Color& ink = GetColor();
    const float rgba[4] = {ink.r, ink.g, ink.b, ink.a};
    font_.AddText(strings_, WithGlyphSet(text, flags), topLeft.x,
                  topLeft.y + font_.Ascent() + (flags & kAnchorBaseline ? 0 : kTextLeading), rgba);
  }

  void FlushStrings() override {
    // The font outlives this canvas and is shared with later ones, so its setting is written
    // before every run instead of relying on the last.
    font_.modulate = TextModulate();
    font_.BeginDraw();
    font_.DrawRun(strings_);
    font_.EndDraw();
    strings_ = {};
  }

  // In device pixels, unlike Size().
  IPoint backing_;
  GLFont& font_;
  MeshBuffers& buffers_;
  std::function<void()> bind_;
  GLFont::Run strings_;
};

}  // namespace

// When OpenGL is not wanted or no view can be created, view_ stays null and every method takes the
// device context's way. The context has to be current before the palette, buffers and font are set
// up in it.
ViewSurface::ViewSurface(HWND window, bool openGL, const GLFormat& format)
    : window_(window), view_(openGL ? CreateGLView(format, window) : nullptr) {
  if (!view_) return;
  MakeCurrent();
  RebuildGLPalette();
  meshBuffers_ = std::make_unique<MeshBuffers>();
  font_ = GLFont::Load(CurrentGlyphSheet(2), CurrentGlyphSheet(1));
}

// Buffers and font are released while their context is current and still exists; left to the
// members' own destruction, the font would go after the context.
ViewSurface::~ViewSurface() {
  if (!view_) return;
  MakeCurrent();
  GMCache::DropVBOs(*meshBuffers_, -1);
  font_.reset();
  SetGLViewDrawable(view_, nullptr);
  MakeGLViewCurrent(nullptr);
  DestroyGLView(view_);
}

void ViewSurface::MakeCurrent() {
  if (view_) MakeGLViewCurrent(view_);
}

// The caller makes the view's context current first. The mode is set before enabling, because
// enabling copies the current colour at once into whatever faces and properties the mode names.
void ViewSurface::UseColorAsMaterial() {
  if (!view_) return;
  glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
}

void ViewSurface::DropMeshBuffers(int mesh) {
  if (!view_) return;
  MakeCurrent();
  GMCache::DropVBOs(*meshBuffers_, mesh);
}

// Does nothing until a paint has made shadow maps.
void ViewSurface::EndShadowMaps() {
  if (!view_ || !meshBuffers_ || !meshBuffers_->shadowMaps) return;
  MakeCurrent();
  EndShadowOGL(meshBuffers_->shadowMaps->target);
}

MvPoint ViewSurface::MeasureText(std::string_view text, int flags) const {
  return font_ ? MeasureGlyphText(*font_, text, flags) : MeasureInterfaceText(text, flags);
}

// With the glyph font the box need not begin at 0, 0 and `large` has no effect; the interface
// font's box does begin there.
MvRectD ViewSurface::MeasureTextBox(std::string_view text, int flags, bool large) const {
  if (font_) return font_->MeasureText(WithGlyphSet(text, flags));
  const MvPoint size = MeasureInterfaceText(text, flags, large);
  return {0, 0, size.x, size.y};
}

ViewSurface::FontMetrics ViewSurface::TextMetrics() const {
  if (font_) return {font_->LineHeight(), font_->Ascent()};
  // The interface font keeps its baseline where the glyph sheets drawn from it put theirs.
  const double line = MeasureInterfaceText("H", 0).y;
  return {line, double(GlyphAscent(int(std::lround(line))))};
}

// The background goes through the palette with OpenGL, as ColorOf does for shapes; `alpha` counts
// only there.
void ViewSurface::Paint(UiColor background, const std::function<void(ViewCanvas&)>& draw, float alpha) {
  Paint(view_ ? GLPaletteColor(background, alpha) : Color::FromPacked(PrefColor(background)), draw);
}

void ViewSurface::Paint(const Color& background, const std::function<void(ViewCanvas&)>& draw) {
  // The client area begins at 0, 0, so its right and bottom are its size. Leaving early when it is
  // empty also keeps the canvas's scale from dividing by zero.
  const RECT client = GetClientRect(window_);
  if (IsRectEmpty(&client)) return;
  const IPoint size{client.right, client.bottom};
  PAINTSTRUCT paint;
  // Needed with OpenGL too, though nothing is drawn through `dc` there: it marks the window as
  // painted, and without it WM_PAINT would keep coming. Every way out from here must reach
  // EndPaint.
  const HDC dc = BeginPaint(window_, &paint);
  // While a background job writes the scene the view keeps its last picture rather than read it.
  if (const auto& busy = TheToolkitHost().sceneBusy; busy && busy()) return void(EndPaint(window_, &paint));
  if (view_) {
    MakeCurrent();
    IPoint backing;
    GetGLViewBackingSize(window_, &backing.x, &backing.y);
    // Made before the clear because its Restore turns off the scissor test, which would otherwise
    // confine glClear to a part of the view.
    GLCanvas canvas(size, backing, *font_, *meshBuffers_, [this] { MakeCurrent(); });
    glClearColor(background.r, background.g, background.b, background.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw(canvas);
    canvas.Flush();
    // Errors are checked here only when no paintCheck_ is set; that one runs after the frame has
    // been flushed.
    if (!paintCheck_) CheckGLError(GetClassNameStr(window_) + "::Paint");
    FlushGLView(view_);
    if (paintCheck_) paintCheck_();
  } else if (doubleBuffered_) {
    PaintBuffered(dc, size, background, draw);
  } else {
    FillSolidRect(dc, client, background.Packed());
    PaintOnDC(dc, size, draw);
  }
  EndPaint(window_, &paint);
}

// Runs no draw function and so reads nothing of the scene, which is why it need not ask whether
// the scene is busy.
void ViewSurface::PaintBackground(UiColor background) {
  const Color color = view_ ? GLPaletteColor(background) : Color::FromPacked(PrefColor(background));
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(window_, &paint);
  if (view_) {
    MakeCurrent();
    glClearColor(color.r, color.g, color.b, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    FlushGLView(view_);
  } else {
    FillSolidRect(dc, GetClientRect(window_), color.Packed());
  }
  EndPaint(window_, &paint);
}

// Draws into a bitmap and copies it over in one go, so the window never shows the cleared
// background or a half-drawn picture.
void ViewSurface::PaintBuffered(HDC dc, IPoint size, const Color& background,
                                const std::function<void(ViewCanvas&)>& draw) {
  const HDC memory = CreateCompatibleDC(dc);
  // Made to match `dc` rather than `memory`: a new memory context holds a monochrome bitmap, and
  // one made to match it would be monochrome as well.
  const HBITMAP bitmap = CreateCompatibleBitmap(dc, size.x, size.y);
  // On a doubled display the picture is drawn at the display's resolution.
  if (GetWindowBackingScale(window_) > 1) SetBitmapHiResBits(bitmap, nullptr);
  const HGDIOBJ previous = SelectObject(memory, bitmap);
  FillSolidRect(memory, RECT{0, 0, size.x, size.y}, background.Packed());
  PaintOnDC(memory, size, draw);
  BitBlt(dc, 0, 0, size.x, size.y, memory, 0, 0, SRCCOPY);
  // A bitmap can't be deleted while it is selected into a device context, so the former one goes
  // back first.
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

// Draws over what the device context already shows; clearing it is up to the caller. The flush is
// needed because the canvas's destructor does not draw what is still batched.
void PaintOnDC(HDC dc, IPoint size, const std::function<void(ViewCanvas&)>& draw, bool largeText) {
  DCCanvas canvas(dc, size, largeText);
  draw(canvas);
  canvas.Flush();
}

// An off-screen context and what was made in it. Font and buffers are valid only as long as
// `target`, so they are replaced together.
struct OffscreenPainter::Target {
  GLOffscreen* target = nullptr;
  IPoint size{};
  std::unique_ptr<GLFont> font;
  MeshBuffers meshBuffers;

  /// Everything made in the context goes with it.
  void Destroy() {
    MakeGLOffscreenCurrent(target);
    GMCache::DropVBOs(meshBuffers, -1);
    font.reset();
    DestroyGLOffscreen(target);
    target = nullptr;
  }
};

OffscreenPainter::OffscreenPainter() : target_(std::make_unique<Target>()) {}

OffscreenPainter::~OffscreenPainter() {
  if (target_->target) target_->Destroy();
}

// `size` is in device pixels. An empty size is refused and leaves the present target alone. After
// a failed creation the target is null, so the next call tries again even at the same size.
bool OffscreenPainter::Prepare(IPoint size) {
  // One target, kept while the size stays: a movie renders many frames of one size.
  Target& offscreen = *target_;
  if (size.x < 1 || size.y < 1) return false;
  // Returns without making the context current, which is why Paint does that itself afterwards.
  if (offscreen.target && offscreen.size == size) return true;
  if (offscreen.target) offscreen.Destroy();
  offscreen.target = CreateGLOffscreen(size.x, size.y);
  offscreen.size = size;
  if (!offscreen.target) return false;
  MakeGLOffscreenCurrent(offscreen.target);
  CheckGLError();
  offscreen.font = GLFont::Load(CurrentGlyphSheet(1));
  return true;
}

// Without a target this checks whichever context is current; with one that can't be made current
// it checks nothing.
void OffscreenPainter::CheckErrors(std::string_view call, std::source_location place) {
  if (target_->target && !MakeGLOffscreenCurrent(target_->target)) return;
  CheckGLError(call, place);
}

void OffscreenPainter::EndShadowMaps() {
  Target& offscreen = *target_;
  if (!offscreen.target || !offscreen.meshBuffers.shadowMaps || !MakeGLOffscreenCurrent(offscreen.target)) return;
  EndShadowOGL(offscreen.meshBuffers.shadowMaps->target);
}

bool OffscreenPainter::Paint(IPoint size, const Color& background, const std::function<void(ViewCanvas&)>& draw,
                             std::vector<unsigned char>& rgba, std::vector<float>* depth, std::string_view checkedAs) {
  // Logical and device pixels are the same here, so the canvas's scale is 1.
  return Paint(size, size, background, draw, rgba, depth, checkedAs);
}

// Draws in logical pixels of `size` onto a target of `backing` device pixels: 400 × 300 on 1200 ×
// 900 gives three times the detail. `rgba` and `depth` are sized by `backing`, and both are left
// as they were when false is returned.
bool OffscreenPainter::Paint(IPoint size, IPoint backing, const Color& background,
                             const std::function<void(ViewCanvas&)>& draw, std::vector<unsigned char>& rgba,
                             std::vector<float>* depth, std::string_view checkedAs) {
  Target& offscreen = *target_;
  if (!Prepare(backing) || !MakeGLOffscreenCurrent(offscreen.target)) return false;
  {
    GLOffscreen* target = offscreen.target;
    GLCanvas canvas(size, backing, *offscreen.font, offscreen.meshBuffers,
                    [target] { MakeGLOffscreenCurrent(target); });
    // The background's alpha is the picture's where nothing is drawn: 0 keeps an alpha channel for compositing.
    glClearColor(background.r, background.g, background.b, std::clamp(background.a, 0.0f, 1.0f));
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw(canvas);
    canvas.Flush();
  }
  CheckGLError(checkedAs);
  // Widened before multiplying: 40000 × 20000 pixels of 4 bytes are 3.2 billion, more than an int
  // holds.
  rgba.resize(size_t(backing.x) * backing.y * 4);
  ReadGLOffscreen(offscreen.target, rgba.data());
  if (depth) {
    // The target is still bound after the read.
    depth->resize(size_t(backing.x) * backing.y);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // One float for each pixel, 0 near and 1 far, with the bottom row first as glReadPixels
    // delivers them.
    glReadPixels(0, 0, backing.x, backing.y, GL_DEPTH_COMPONENT, GL_FLOAT, depth->data());
    glPopClientAttrib();
  }
  return true;
}

// False without touching the strings when no target can be created; false with both "(unknown)"
// when it can't be made current. The texts are copied, as OpenGL's own strings belong to the
// context destroyed below.
bool DescribeOffscreenGL(std::string& renderer, std::string& version) {
  GLOffscreen* target = CreateGLOffscreen(1, 1);
  if (!target) return false;
  const bool current = MakeGLOffscreenCurrent(target);
  const auto text = [](GLenum name) {
    const auto* value = reinterpret_cast<const char*>(glGetString(name));
    return std::string(value && *value ? value : "(unknown)");
  };
  renderer = current ? text(GL_RENDERER) : "(unknown)";
  version = current ? text(GL_VERSION) : "(unknown)";
  DestroyGLOffscreen(target);
  return current;
}

// Asks a throwaway 1 × 1 context. If that can't be created or made current, the limits keep their
// default values.
OffscreenLimits DescribeOffscreenLimits() {
  // Not every header names the renderbuffer limit of OpenGL 3.0.
  constexpr GLenum kMaxRenderbufferSize = 0x84E8;
  OffscreenLimits limits;
  GLOffscreen* target = CreateGLOffscreen(1, 1);
  if (!target) return limits;
  if (MakeGLOffscreenCurrent(target)) {
    GLint renderbuffer = 0, viewport[2] = {0, 0};
    glGetIntegerv(kMaxRenderbufferSize, &renderbuffer);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    glGetError();  // a context without renderbuffers leaves its limit at 0
    limits = {renderbuffer, {viewport[0], viewport[1]}};
  }
  DestroyGLOffscreen(target);
  return limits;
}

// All callers share one painter, so calls that alternate between two sizes rebuild the context,
// font and buffers each time. Code that renders such a mix does better with an OffscreenPainter
// for each size.
bool PaintOffscreen(IPoint size, const Color& background, const std::function<void(ViewCanvas&)>& draw,
                    std::vector<unsigned char>& rgba, std::vector<float>* depth) {
  // Kept for the rest of the run: its context can't be released once the application has gone at exit.
  static OffscreenPainter& painter = *new OffscreenPainter;
  return painter.Paint(size, background, draw, rgba, depth);
}

// The caller's record is not cleared, so it must be reset before it is used again: DrawSheetIcon
// takes any name other than 0 for a living texture.
void DeleteSheetTexture(const ViewCanvas::SheetTexture& texture) {
  // Deleted while its context is current; otherwise it goes with its context.
  if (texture.name && texture.context == CurrentGLContextSerial()) glDeleteTextures(1, &texture.name);
}
