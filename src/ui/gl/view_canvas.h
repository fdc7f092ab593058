// Two-dimensional drawing for the views, the same with OpenGL and with a device context. Shapes appear in the order of
// the calls, and runs of one sort are sent as a batch. Main thread only.
//
// Units are the window's logical pixels, y down. A point with whole coordinates is the centre of that pixel, and lines
// include both ends. Rectangles are given by their edges, as RECTs are: {0, 0, 2, 2} covers four pixels. Whatever lies
// outside the window is clipped, however far.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/math/color.h"
#include "core/math/ipoint.h"
#include "core/platform/batch_drawing.h"
#include "core/prefs/ui_colors.h"

struct MeshBuffers;

/// What the canvas takes for a point: an MvPoint, an IPoint or a pair of numbers.
struct CanvasPoint : MvPoint {
  CanvasPoint(const MvPoint& p) : MvPoint(p) {}
  CanvasPoint(IPoint p) : MvPoint{double(p.x), double(p.y)} {}
  template <typename X, typename Y>
  CanvasPoint(X px, Y py) : MvPoint{double(px), double(py)} {}
};

/// Text flags. By default the point is the top left corner of the text's box (OpenGL draws the glyphs a little lower);
/// with kAnchorBaseline its y is the first line's baseline instead, a pen position, and the glyphs sit exactly there.
inline constexpr int kAnchorCenter = 1, kAnchorRight = 2, kAnchorMiddle = 4, kAnchorBottom = 8, kBoldText = 16,
                     kAnchorBaseline = 32;

class ViewCanvas {
 public:
  ViewCanvas(const ViewCanvas&) = delete;
  virtual ~ViewCanvas() = default;

  IPoint Size() const { return size_; }
  /// Device pixels for each logical pixel.
  double Scale() const { return scale_; }

  // State. It starts as white, one pixel wide, solid and not smoothed.
  void SetColor(const Color& color) { color_ = color; }
  void SetColor(PackedColor color, float alpha = 1) { color_ = Color::FromPacked(color, alpha); }
  void SetColor(UiColor color, float alpha = 1);
  /// A colour preference as this canvas draws it: with OpenGL from the palette of the last set-up, else as it stands.
  Color ColorOf(UiColor color, float alpha = 1) const;
  const Color& GetColor() const { return color_; }
  /// 0 stands for 1.
  void SetLineWidth(double width);
  double LineWidth() const { return width_; }
  /// Anti-aliases lines.
  void SetSmooth(bool smooth);
  bool IsSmooth() const { return smooth_; }
  /// With OpenGL, the edges of filled shapes are smoothed while this is on.
  void SetSmoothPolygons(bool smooth);
  bool SmoothPolygons() const { return smoothPolygons_; }
  /// With OpenGL, whether what is drawn is blended over what lies under it by its alpha; on at the start. A device
  /// context takes no notice.
  void SetBlending(bool on);
  bool Blending() const { return blending_; }
  /// The lengths of dashes and gaps; 0 for solid lines. The pattern runs on along a polyline.
  void SetDashes(double on, double off = 0);

  void Line(CanvasPoint from, CanvasPoint to);
  /// A line shading from one colour at `from` to another at `to`. A device context draws no shading: each half takes
  /// the colour of its end.
  void ShadedLine(CanvasPoint from, const Color& fromColor, CanvasPoint to, const Color& toColor);
  /// A corner of a shaded shape: its place, its colour and, for a shape that is to hide and be hidden as a mesh is,
  /// its depth as DepthLine takes it.
  struct ShadedCorner {
    CanvasPoint at;
    Color color;
    std::optional<double> depth;
  };
  /// A shaded line as above; with depths at both ends, placed in the depth buffer as a DepthLine.
  void ShadedLine(const ShadedCorner& from, const ShadedCorner& to);
  /// A filled triangle whose colour runs smoothly between its corners' colours. With depths at all three corners,
  /// OpenGL hides it behind what lies nearer and it hides what is drawn behind it later, standing a little back from
  /// its depth so that the lines and dots drawn on it show. A device context draws no shading: the part of the
  /// triangle nearest each corner takes that corner's colour.
  void ShadedTriangle(const ShadedCorner& a, const ShadedCorner& b, const ShadedCorner& c);
  /// A line whose ends lie at depths as an OpenGL depth buffer holds them (0 near, 1 far): with OpenGL it hides behind
  /// what lies nearer and hides what is drawn behind it later, as a mesh does; on a device context a plain line.
  void DepthLine(CanvasPoint from, double fromDepth, CanvasPoint to, double toDepth);
  /// Points as (x, y) floats, the form in which line lists and strips are gathered.
  using FloatPair = std::array<float, 2>;
  /// A line between each two points, the whole list drawn as one.
  void Lines(std::span<const FloatPair> ends);
  void Polyline(std::span<const MvPoint> points, bool closed = false);
  void Polyline(std::span<const FloatPair> points, bool closed = false);
  /// Through the centres of these two corner pixels.
  void Box(CanvasPoint corner, CanvasPoint opposite);
  void Ellipse(CanvasPoint center, double radiusX, double radiusY);
  void Circle(CanvasPoint center, double radius) { Ellipse(center, radius, radius); }
  // Marks that reach `reach` pixels each way.
  void Square(CanvasPoint center, double reach) { Box(center - MvPoint{reach, reach}, center + MvPoint{reach, reach}); }
  void Cross(CanvasPoint center, double reach);
  void Plus(CanvasPoint center, double reach);
  /// A lasso: eight pixels white, eight black.
  void MarchingAnts(std::span<const MvPoint> points, bool closed = true);

  void Fill(const MvRectD& rect);
  void Fill(const MvRect& r) { Fill(MvRectD{double(r.left), double(r.top), double(r.right), double(r.bottom)}); }
  /// A handle's filled square, reaching `reach` pixels each way: with OpenGL 2 × reach pixels across; a device context
  /// takes one pixel more to the right and below, as its rectangles do.
  void FillSquare(CanvasPoint center, double reach);
  void FillTriangle(CanvasPoint a, CanvasPoint b, CanvasPoint c);
  void FillConvex(std::span<const MvPoint> corners);
  void FillCircle(CanvasPoint center, double radius);
  /// A filled square of that side.
  void Dot(CanvasPoint center, double size = 1);
  /// A smoothed round point of that diameter with OpenGL; the square Dot on a device context.
  void RoundDot(CanvasPoint center, double size);
  /// A RoundDot at a depth as DepthLine takes it: with OpenGL it shows where nothing nearer lies.
  void DepthRoundDot(CanvasPoint center, double depth, double size);
  /// Stretches the picture over `target`; only the part in view is touched.
  void Image(const PixelView& picture, const MvRectD& target, bool smooth = false, float opacity = 1);
  /// The pixels `source` of the picture (rows counted from its top) over the window rectangle `target`. OpenGL writes
  /// them to the frame straight from the picture's memory, without making a texture.
  void ImagePart(const PixelView& picture, const MvRect& source, const MvRect& target, bool smooth = false);
  /// With OpenGL, a picture without alpha that fits is uploaded into this texture of `width` × `height`, which the
  /// caller keeps, instead of into one made for it alone (see picture_texture.h); 0 goes back to that.
  void SetPictureTexture(unsigned texture, int width, int height) { kept_ = {texture, width, height}; }

  /// The pixels of an icon sheet, RGBA from the top row, with the same picture at half the size when `half` is set.
  struct SheetPixels {
    const uint8_t* pixels = nullptr;
    const uint8_t* half = nullptr;
    IPoint size;
    bool linear = false;  ///< smoothed when shrunk without a half picture
  };
  /// An icon sheet's texture and the context it lives in (CurrentGLContextSerial); none at first.
  struct SheetTexture {
    unsigned name = 0;
    std::uint64_t context = 0;
  };
  /// With OpenGL, draws the part `source` of an icon sheet (from its top left, 0 to 1 across the sheet) over the quad
  /// from `from` to `to`, whose corners may be swapped to mirror it, from the sheet's texture: made from its pixels at
  /// the first draw and kept. False when nothing was drawn, as through a device context or in another context than the
  /// texture's: the caller then draws the pixels as a picture.
  virtual bool DrawSheetIcon(SheetTexture& /*texture*/, const SheetPixels& /*sheet*/, const MvRectD& /*source*/,
                             CanvasPoint /*from*/, CanvasPoint /*to*/) {
    return false;
  }
  /// UTF-8; line feeds break lines.
  void Text(CanvasPoint at, std::string_view text, int flags = 0);
  /// Over a copy in another colour, one pixel right and down.
  void ShadowedText(CanvasPoint at, std::string_view text, int flags = 0,
                    UiColor shadow = UiColor::ViewportLabelShadow);
  virtual MvPoint MeasureText(std::string_view text, int flags = 0) const = 0;
  /// How far below the top of the text's measured box the first line's baseline lies (the font's ascent); 0 for a
  /// canvas without glyphs.
  virtual double TextBaseline(int /*flags*/ = 0) const { return 0; }
  /// With `on`, later texts are as opaque as the colour's alpha makes them; by default a text's glyphs are opaque
  /// whatever the alpha. Returns the setting before; what is batched is drawn first, with that.
  bool SetTextModulate(bool on);

  /// Draws what is batched. Call it before drawing by other means, and Restore after changing OpenGL's state.
  void Flush();
  virtual void Restore() {}
  /// After drawing into another OpenGL target, binds this canvas's context and target again and restores its state.
  virtual void Resume() {}
  /// Null with OpenGL.
  virtual HDC DC() const { return nullptr; }
  bool IsOpenGL() const { return !DC(); }
  /// With OpenGL, the meshes' vertex buffers kept for the context drawn into; null where meshes are drawn from
  /// memory.
  virtual MeshBuffers* MeshBufferStore() { return nullptr; }

 protected:
  enum class Batch { Lines, Triangles };

  ViewCanvas(IPoint size, double scale) : size_(size), scale_(scale) {}
  // The back ends count from the window's corner: the centre of the first pixel is (0.5, 0.5).
  /// There is a colour for each point, the same for all of a shape.
  virtual void DrawBatch(Batch batch, std::span<const MvPoint> points, std::span<const Color> colors) = 0;
  /// Shapes whose points carry depth-buffer values; by default drawn as others.
  virtual void DrawDepthBatch(Batch batch, std::span<const MvPoint> points, std::span<const float> /*depths*/,
                              std::span<const Color> colors) {
    DrawBatch(batch, points, colors);
  }
  virtual void DrawPicture(const PixelView& picture, const MvRectD& target, bool smooth, float opacity) = 0;
  /// `part` fills `target` exactly; by default as DrawPicture.
  virtual void DrawPicturePart(const PixelView& part, const MvRect& target, bool smooth);
  virtual void DrawString(IPoint topLeft, std::string_view text, int flags) = 0;
  /// One smoothed point of `size` logical pixels across at the back end's `center`; false where there are none.
  virtual bool DrawSmoothPoint(const MvPoint& /*center*/, double /*size*/, const Color& /*color*/) { return false; }
  /// The same at a depth-buffer value; by default as any other.
  virtual bool DrawSmoothDepthPoint(const MvPoint& center, double /*depth*/, double size, const Color& color) {
    return DrawSmoothPoint(center, size, color);
  }
  /// After SetBlending has changed the setting.
  virtual void BlendingChanged() {}
  /// A back end may gather the strings of a run of texts and draw them here, all at once.
  virtual void FlushStrings() {}
  bool TextModulate() const { return textModulate_; }
  struct KeptTexture {
    unsigned name = 0;
    int width = 0, height = 0;
  };
  const KeptTexture& PictureTexture() const { return kept_; }

 private:
  void Add(Batch batch, std::initializer_list<MvPoint> points);
  /// Points that bring their own colours, and depths when `depth`.
  void AddShaded(Batch batch, std::span<const ShadedCorner> corners, bool depth);
  void FlushShapes();
  /// Returns the distance along the dash pattern at its end.
  double Segment(MvPoint from, MvPoint to, double travelled, bool capEnd);
  template <typename Point>
  void PolylineThrough(std::span<const Point> points, bool closed);

  IPoint size_;
  double scale_;
  Color color_{1, 1, 1};
  double width_ = 1, dashOn_ = 0, dashOff_ = 0;
  bool smooth_ = false, smoothPolygons_ = false, stringsPending_ = false, textModulate_ = false, blending_ = true;
  Batch batch_ = Batch::Lines;
  KeptTexture kept_;
  std::vector<MvPoint> points_;
  std::vector<Color> colors_;
  /// While a depth line is cut into pieces: its ends, and their depths, which the pieces' ends take by where they lie
  /// between them (the depth buffer's values run evenly along a projected straight line).
  struct LineDepth {
    MvPoint from, to;
    double fromDepth, toDepth;
  };
  std::optional<LineDepth> lineDepth_;
  /// Whether the batch gathered is of depth lines, and its points' depths.
  bool depthBatch_ = false;
  std::vector<float> depths_;
};
