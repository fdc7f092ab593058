// What a view paints on.
//
//   WM_CREATE:  surface = std::make_unique<ViewSurface>(window, scene.openGLCameraView);
//   WM_PAINT:   surface->Paint(UiColor::CamVuCameraViewBackground, [&](ViewCanvas& canvas) { ... });
#pragma once

#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/gl_view.h"
#include "ui/gl/view_canvas.h"

class GLFont;
struct MeshBuffers;
struct GLView;

class ViewSurface {
 public:
  /// Uses the window's device context when OpenGL is not wanted or not available. An OpenGL surface rebuilds the
  /// program's GL palette, and its font has the double-density glyph sheet with the single one as its half sheet.
  ViewSurface(HWND window, bool openGL, const GLFormat& format = {});
  ViewSurface(const ViewSurface&) = delete;
  ~ViewSurface();

  HWND Window() const { return window_; }
  bool IsOpenGL() const { return view_; }

  /// The whole of WM_PAINT: clears (with OpenGL also the depth buffer, and the alpha to the background's), calls
  /// `draw` and presents the picture.
  void Paint(const Color& background, const std::function<void(ViewCanvas&)>& draw);
  /// With OpenGL the frame is cleared to the colour at `alpha`; a device context is always filled opaque.
  void Paint(UiColor background, const std::function<void(ViewCanvas&)>& draw, float alpha = 1);
  /// The whole of WM_PAINT with only the background, also while the scene is busy.
  void PaintBackground(UiColor background);
  /// As the canvas would; at any time.
  MvPoint MeasureText(std::string_view text, int flags = 0) const;
  /// The glyphs' extent about the pen on the first baseline with OpenGL; through a device context the text's size
  /// from its top left, in the large interface font when `large` (as `PaintOnDC` draws it then).
  MvRectD MeasureTextBox(std::string_view text, int flags = 0, bool large = false) const;
  /// The height of a line of the font that texts are drawn in, and how far its baseline lies below a line's top.
  struct FontMetrics {
    double lineHeight = 0, ascent = 0;
  };
  FontMetrics TextMetrics() const;
  /// For making or releasing OpenGL objects outside Paint.
  void MakeCurrent();
  /// With OpenGL, makes the current colour the front faces' ambient and diffuse material from now on, so that lit
  /// drawing takes the colours it is given. The context must be current.
  void UseColorAsMaterial();
  /// Null without OpenGL.
  GLView* View() const { return view_; }
  GLFont* Font() const { return font_.get(); }
  /// Deletes the vertex buffers the meshes were drawn from.
  /// Of one mesh, or of all with -1.
  void DropMeshBuffers(int mesh = -1);
  /// Ends the shadow framebuffer that the view's shadow pass made in this context, when it made one.
  void EndShadowMaps();
  /// Without OpenGL, whether the picture is built off screen and copied to the window in one go.
  void SetDoubleBuffered(bool on) { doubleBuffered_ = on; }
  /// What an OpenGL paint checks for an error once the picture is presented, in place of the check that names the
  /// window class's paint.
  void SetPaintCheck(std::function<void()> check) { paintCheck_ = std::move(check); }

 private:
  /// Draws into a bitmap of the client size, then copies it to the window.
  void PaintBuffered(HDC dc, IPoint size, const Color& background, const std::function<void(ViewCanvas&)>& draw);

  HWND window_;
  bool doubleBuffered_ = false;
  GLView* view_ = nullptr;
  std::unique_ptr<GLFont> font_;
  std::unique_ptr<MeshBuffers> meshBuffers_;
  std::function<void()> paintCheck_;
};

/// Draws into an offscreen picture of `size` pixels with OpenGL, cleared to `background` with its alpha, and reads it
/// back: R, G, B, A bytes, rows from the bottom, and with `depth` the depth buffer, one float from 0 (near) to 1 (far)
/// a pixel. False when no OpenGL framebuffer can be had.
bool PaintOffscreen(IPoint size, const Color& background, const std::function<void(ViewCanvas&)>& draw,
                    std::vector<unsigned char>& rgba, std::vector<float>* depth = nullptr);

/// What draws offscreen pictures: OpenGL's renderer and version, each "(unknown)" when it gives none. False when no
/// offscreen OpenGL context can be made.
bool DescribeOffscreenGL(std::string& renderer, std::string& version);

/// The largest offscreen picture OpenGL draws, in pixels: its renderbuffer size and its viewport's width and height;
/// zeros when no offscreen context can be made.
struct OffscreenLimits {
  int renderbuffer = 0;
  IPoint viewport{};
};
OffscreenLimits DescribeOffscreenLimits();

/// An offscreen target of its own, kept while its size stays, for pictures drawn while another is being drawn (the
/// two eyes of a stereo view, inside a preview's frame).
class OffscreenPainter {
 public:
  OffscreenPainter();
  OffscreenPainter(const OffscreenPainter&) = delete;
  ~OffscreenPainter();
  /// Makes the target of that size now, so that a failure shows before any drawing; false when no complete OpenGL
  /// framebuffer can be had.
  bool Prepare(IPoint size);
  /// As PaintOffscreen. OpenGL errors of the drawing are reported as those of `checkedAs`.
  bool Paint(IPoint size, const Color& background, const std::function<void(ViewCanvas&)>& draw,
             std::vector<unsigned char>& rgba, std::vector<float>* depth = nullptr,
             std::string_view checkedAs = "PaintOffscreen");
  /// As Paint, drawn in points of `size` onto a picture of `backing` pixels, as a window of that backing scale is.
  bool Paint(IPoint size, IPoint backing, const Color& background, const std::function<void(ViewCanvas&)>& draw,
             std::vector<unsigned char>& rgba, std::vector<float>* depth = nullptr,
             std::string_view checkedAs = "PaintOffscreen");
  /// With its target current (when it has one): CheckGLError for `call` at `place`.
  void CheckErrors(std::string_view call = {}, std::source_location place = std::source_location::current());
  /// Ends the shadow framebuffer that a drawing made in its context, when one did.
  void EndShadowMaps();

 private:
  struct Target;
  std::unique_ptr<Target> target_;
};

/// Deletes a texture that a canvas made for an icon sheet (ViewCanvas::DrawSheetIcon) when its context is current; a
/// texture whose context is not goes when that context ends.
void DeleteSheetTexture(const ViewCanvas::SheetTexture& texture);

/// Draws on any device context, such as one with a bitmap selected. With `largeText` the texts take the large
/// variants of the interface fonts, as a view with large icons shows them.
void PaintOnDC(HDC dc, IPoint size, const std::function<void(ViewCanvas&)>& draw, bool largeText = false);
