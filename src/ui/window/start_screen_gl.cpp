// The start screen drawn with OpenGL: the picture and the logo by pixel transfer at the backing store's resolution,
// the item boxes as translucent quads, the texts in the bitmap font.
#include "ui/window/start_screen.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>

#include "core/platform/gl_view.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "ui/gl/gl_error_log.h"
#include "ui/gl/gl_font.h"
#include "ui/gl/gl_palette.h"
#include "widgets/controls/spinner.h"
#include "widgets/paint/painter.h"

namespace {

constexpr float kItemBackground[] = {75 / 255.0f, 130 / 255.0f, 235 / 255.0f};
constexpr float kCustomItemBackground[] = {192 / 255.0f, 192 / 255.0f, 192 / 255.0f};
constexpr float kItemText[] = {48 / 255.0f, 48 / 255.0f, 48 / 255.0f, 1};
constexpr float kMissingText[] = {200 / 255.0f, 0, 0, 1};

/// Draws the `source` rectangle of a bottom-up image (rows counted from the bottom) stretched over `target`, in points
/// of a view whose projection runs over its points; `scale` is the backing pixels a point.
void DrawDIBRect(const Dib& dib, const MvRect& source, const MvRect& target, double scale) {
  if (source.IsEmpty() || target.IsEmpty()) return;
  glPixelZoom(float(double(target.Width()) / source.Width() * scale),
              float(double(target.Height()) / source.Height() * scale));
  // The lower left corner. On the bottom edge rounding may put it just outside the view, where it is refused, so it is
  // lifted by a hair until it is taken.
  for (const double lift : {1.0, 1.0001, 1.001, 1.01}) {
    glRasterPos2d(target.left, target.bottom - lift);
    GLboolean valid = GL_FALSE;
    glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
    if (valid) break;
  }
  const bool rgba = dib.BitCount() >= 30;
  const size_t rowBytes = size_t(Dib::Stride(dib.Width(), dib.BitCount()));
  const uint8_t* pixels =
      dib.Bytes().data() + Dib::kHeaderBytes + rowBytes * size_t(source.top) + size_t(source.left) * (rgba ? 4 : 3);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, dib.Width());
  glDrawPixels(source.Width(), source.Height(), rgba ? GL_RGBA : GL_BGR, GL_UNSIGNED_BYTE, pixels);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

}  // namespace

void Splasher::OGLDraw() {
  Painter painter(this);  // the paint lasts as long as the drawing
  MakeGLViewCurrent(glView_);
  GetGLViewBackingSize(window, &backingWidth_, &backingHeight_);
  glViewport(0, 0, backingWidth_, backingHeight_);
  const MvRect client = ClientRect();
  const int width = client.Width(), height = client.Height();
  if (std::max(width, height) > 0)
    backingScale_ = double(std::max(backingWidth_, backingHeight_)) / std::max(width, height);

  // Window points, the origin at the top left, pixel centres on whole numbers.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-0.5, width - 0.5, height - 0.5, -0.5, 0, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_LINE_SMOOTH);

  const int windowWidth = uint16_t(Width()), windowHeight = uint16_t(Height());
  if (shownDib_) {
    const CoverCrop crop = CoverCropOf(shownDib_->Width(), shownDib_->Height(), windowWidth, windowHeight);
    DrawDIBRect(*shownDib_, MvRect::FromSize(crop.left, crop.top, crop.width, crop.height), client, backingScale_);
  } else {
    // Until a picture is decoded, or when the first one failed to load: the clear colour.
    glClear(GL_COLOR_BUFFER_BIT);
  }

  const int m = uint16_t(Unit()) / 2;
  if (glLogo_) {
    const int logoWidth = glLogo_->Width(), logoHeight = glLogo_->Height();
    const int drawnWidth = std::min<int>(uint16_t(windowWidth / 2), uint16_t(int(logoWidth / backingScale_)));
    const int drawnHeight = int(unsigned(logoHeight) * unsigned(drawnWidth) / unsigned(logoWidth));
    DrawDIBRect(*glLogo_, {0, 0, logoWidth, logoHeight}, MvRect::FromSize(m, m, drawnWidth, drawnHeight),
                backingScale_);
  }

  if (overlaysShown_) {
    const float* background = hasCustomPictures_ ? kCustomItemBackground : kItemBackground;
    glBegin(GL_QUADS);
    for (int index = 0; index < int(items_.size()); ++index) {
      const MvRect& r = items_[size_t(index)].rect;
      glColor4f(background[0], background[1], background[2], index == hover_ ? kHoverBoxAlpha : kBoxAlpha);
      glVertex2i(r.left, r.top);
      glVertex2i(r.right, r.top);
      glVertex2i(r.right, r.bottom);
      glVertex2i(r.left, r.bottom);
    }
    glEnd();
  }

  // The texts' drawing state is set up and put back whether or not they are shown, so the frame below is drawn in
  // the same state either way.
  glFont_->BeginDraw();
  if (overlaysShown_) {
    for (const SplashItem& item : items_) {
      const MvRect& r = item.rect;
      const std::string text = ElideText(item.text, uint16_t(r.Width()),
                                         [&](const std::string& t) { return int(glFont_->MeasureText(t).Width()); });
      const MvRectD box = glFont_->MeasureText(text);
      glColor4fv(item.missing ? kMissingText : kItemText);
      glFont_->DrawText(text, (r.left + r.right) / 2 - (box.left + box.right) * 0.5,
                        (r.top + r.bottom) / 2 - (box.top + box.bottom) * 0.5);
    }
  }
  glFont_->EndDraw();
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glBindTexture(GL_TEXTURE_2D, 0);

  // A one-pixel frame on the outermost pixels, drawn last.
  glColor3fv(TheGLPalette()[UiColor::View3DGridLines]);
  glBegin(GL_LINE_LOOP);
  glVertex2i(0, 0);
  glVertex2i(width - 1, 0);
  glVertex2i(width - 1, height - 1);
  glVertex2i(0, height - 1);
  glVertex2i(0, 0);
  glEnd();

  FlushGLView(glView_);
  if (PrefBool(Pref::shoglerr))
    if (const GLenum error = glGetError()) LogGLError(error, "at Main/splash line 1722");
}
