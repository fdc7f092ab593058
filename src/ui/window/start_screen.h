// The start screen, shown by a pane of the splash kind: the logo, "New", "Open" and "Import", and the recent projects.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/window/splash_pictures.h"
#include "widgets/timer.h"
#include "widgets/widget.h"

class AlphaBitmap;
class GLFont;
class MrvI;
struct GLView;
struct RecentFileCheckList;

/// The part of an image that covers an area of width x height with the image's own shape, cut equally on both sides.
struct CoverCrop {
  int left, top, width, height;
};
CoverCrop CoverCropOf(int imageWidth, int imageHeight, int width, int height);

/// Whether the start screen must draw with the painter: a recent project's path, in the OpenGL font's characters,
/// holds the font's missing-character mark twice or more, so its row would be unreadable in OpenGL text.
bool SplashNeedsPainter(const std::vector<std::string>& recentPaths);

class Splasher : public Widget {
 public:
  struct SplashItem {
    MvRect rect;
    std::string text;
    std::function<void()> click;  ///< empty for a recent project that is missing
    bool missing = false;
  };

  Splasher(MrvI& scene, Widget* parent);
  ~Splasher() override;

  /// Places the buttons and one row for each recent project that fits.
  void Layout();
  const std::vector<SplashItem>& Items() const { return items_; }

  /// The slideshow of the custom pictures: a fade of 2 s to the next every 8 s, at most this many times.
  static constexpr int kSlideCount = 15, kSlideMilliseconds = 8000, kFadeMilliseconds = 2000, kFadeStep = 50;
  /// The item boxes let the picture through, less so under the pointer.
  static constexpr float kBoxAlpha = 0.5f, kHoverBoxAlpha = 0.75f;

  /// Decodes picture `index` at full and half size. A picture that can't be read or differs in size from the first
  /// ends the slideshow with a message.
  void LoadSplashImage(int index);
  /// What is drawn now: the current picture, or during a fade its mix with the next.
  void UpdateShownImage();
  void MixShownImage(int weight);
  void OnSlideTimer();
  void OnFadeTimer();

  const std::vector<std::string>& CustomPaths() const { return customPaths_; }
  bool HasCustomPictures() const { return hasCustomPictures_; }
  int PictureCount() const { return pictureCount_; }
  int Current() const { return current_; }
  int Next() const { return next_; }
  int SlidesLeft() const { return slidesLeft_; }
  bool PictureLoaded(int index) const { return size_t(index) < fullImages_.size() && fullImages_[size_t(index)]; }
  bool Fading() const { return fading_; }
  bool SlideTimerRunning() const { return slideTimer_.IsRunning(); }
  const std::shared_ptr<AlphaBitmap>& ShownBitmap() const { return shownBitmap_; }
  /// OpenGL drawing: the picture drawn now, owned while it is a mix of a fade.
  const Dib* ShownDib() const { return shownDib_; }
  bool OwnsShownDib() const { return ownedShownDib_ != nullptr; }
  bool DrawsWithOpenGL() const { return glView_ != nullptr; }
  bool HiRes() const { return hiRes_; }
  double BackingScale() const { return backingScale_; }
  const Dib* GLLogo() const { return glLogo_.get(); }

  /// The backing store's size and scale, and whether the double-density pictures are drawn.
  void UpdateScale();
  /// The logo of the drawing path: on OpenGL at the density that the width needs, red first.
  void ChooseLogo();
  /// For a test: how long ago the running fade began.
  void SetFadeElapsed(std::chrono::milliseconds elapsed) { fadeStart_ = std::chrono::steady_clock::now() - elapsed; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void ResizeEvent(SizeEvent& event) override;
  void PaintEvent() override;
  void MousePressEvent(MouseEvent& event) override;
  void MouseMoveEvent(MouseEvent& event) override;
  void KeyPressEvent(KeyEvent& event) override;

 private:
  void PopUpImportMenu();
  void FindPictures();
  void DrawPicture(class Painter& painter);
  int FadeWeight() const;
  void StartOpenGL();
  void OGLDraw();
  void Draw();
  /// The width in points that the logo may take.
  int LogoPoints() const;

  MrvI& scene_;
  /// Which recent projects exist, as the four check threads find out; shared with them.
  RecentFileCheckList* recentChecks_ = nullptr;
  std::vector<std::string> customPaths_;
  bool hasCustomPictures_ = false;
  std::vector<DibPtr> fullImages_, halfImages_;
  int pictureCount_ = 1, current_ = 0, next_ = 1, slidesLeft_ = kSlideCount;
  bool fading_ = false;
  bool loadFailed_ = false;  ///< a picture failed to load; no more are decoded
  std::chrono::steady_clock::time_point fadeStart_;
  Timer slideTimer_, fadeTimer_;
  std::shared_ptr<AlphaBitmap> shownBitmap_;
  std::vector<SplashItem> items_;
  int hover_ = -1;
  bool overlaysShown_ = true;
  /// Chosen at construction: OpenGL unless a recent path needs the painter or OpenGL is not available.
  bool openGL_ = true;
  GLView* glView_ = nullptr;
  std::unique_ptr<GLFont> glFont_;
  int backingWidth_ = 0, backingHeight_ = 0;
  double backingScale_ = 1.0;
  bool hiRes_ = false;
  DibPtr glLogo_;
  const Dib* shownDib_ = nullptr;
  DibPtr ownedShownDib_;
};
