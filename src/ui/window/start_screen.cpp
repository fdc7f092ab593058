#include "ui/window/start_screen.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>

#include "core/base/files.h"
#include "core/base/utf8.h"
#include "core/image/easy_dib.h"
#include "core/language/language.h"
#include "core/os/assertion.h"
#include "core/os/sync.h"
#include "core/platform/common_dialogs.h"
#include "core/platform/gl_view.h"
#include "core/platform/ids/window_command_ids.h"
#include "core/platform/input.h"
#include "core/platform/menu.h"
#include "core/platform/window.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/wf_prefs.h"
#include "ui/gl/gl_font.h"
#include "ui/gl/gl_palette.h"
#include "ui/window/commands.h"
#include "ui/window/floating_windows.h"
#include "ui/window/main_window.h"
#include "ui/window/scene_window.h"
#include "ui/window/window_messages.h"
#include "widgets/controls/editor.h"
#include "widgets/controls/spinner.h"
#include "widgets/dialogs/message.h"
#include "widgets/paint/bitmap.h"
#include "widgets/paint/font.h"
#include "widgets/paint/painter.h"

class MrvI;

namespace {

const Color kItemBackground = Color::FromPacked(PackColor(75, 130, 235));
const Color kCustomItemBackground = Color::FromPacked(PackColor(192, 192, 192));
const Color kItemText = Color::FromPacked(PackColor(48, 48, 48));
const Color kMissingText = Color::FromPacked(PackColor(200, 0, 0));

/// An 8 by 8 tile of one translucent colour, stretched over an item's box; each colour and alpha is made once, as a
/// 32-bit BMP of blue, green, red and alpha.
const Bitmap& BoxTile(const Color& color) {
  // Never freed: the platform's bitmaps must not be deleted after the display has closed.
  static auto& tiles = *new std::map<std::array<float, 4>, Bitmap>;
  Bitmap& tile = tiles[{color.r, color.g, color.b, color.a}];
  if (!tile) {
    const auto byte = [](float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255); };
    Dib dib(8, 8, 32);
    for (int row = 0; row < dib.Height(); ++row)
      for (uint8_t* pixel = dib.Row(row); pixel < dib.Row(row) + dib.Stride(); pixel += 4)
        pixel[0] = byte(color.b), pixel[1] = byte(color.g), pixel[2] = byte(color.r), pixel[3] = byte(color.a);
    tile = Bitmap(dib.Bytes());
  }
  return tile;
}

const TipTable kSplashTexts{"All custom splash images must be the same size", "New", "Open", "Import"};

/// A menu item's text as a name: without "&" marks, cut at the first tab, in lower case.
std::string MenuItemName(std::string text) {
  std::erase(text, '&');
  text = text.substr(0, text.find('\t'));
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

/// The logo at normal and double density, made once; never freed, as the box tiles.
const Bitmap& LogoBitmap() {
  static const Bitmap& logo = *new Bitmap([] {
    auto image = std::make_shared<AlphaBitmap>();
    image->SetImage(SplashLogo(false).Bytes(), 255);
    image->SetImage2x(SplashLogo(true).Bytes(), 255);
    return image;
  }());
  return logo;
}

/// Asks the start screen to decode its next picture, after a paint has put the current one on the screen.
constexpr UINT kMsgLoadNextPicture = WM_USER + 61;

/// The threads that look for the recent projects, so that the screen never waits on a slow or absent folder.
constexpr int kRecentFileCheckThreads = 4;

}  // namespace

CoverCrop CoverCropOf(int imageWidth, int imageHeight, int width, int height) {
  if (width <= 0 || height <= 0 || imageWidth <= 0 || imageHeight <= 0) return {0, 0, imageWidth, imageHeight};
  if (double(width) / height > double(imageWidth) / imageHeight) {
    const int sourceHeight = int(int64_t(height) * imageWidth / width);
    return {0, (imageHeight - sourceHeight) >> 1, imageWidth, sourceHeight};
  }
  const int sourceWidth = int(int64_t(width) * imageHeight / height);
  return {(imageWidth - sourceWidth) >> 1, 0, sourceWidth, imageHeight};
}

/// The recent projects and whether each exists. The screen and each of its check threads hold a reference; the last
/// to let go frees it, so the screen may go while checks still run.
struct RecentFileCheckList {
  struct Entry {
    std::string path;
    bool exists = false;
  };
  std::vector<Entry> entries;
  CRITICAL_SECTION section;
  int nextIndex = 0;
  int references = 1 + kRecentFileCheckThreads;

  RecentFileCheckList() { InitializeCriticalSection(&section); }
  void Release() {
    EnterCriticalSection(&section);
    const bool last = --references == 0;
    LeaveCriticalSection(&section);
    if (!last) return;
    DeleteCriticalSection(&section);
    delete this;
  }
};

/// One of the check threads: takes the next unchecked path, and outside the lock finds whether the file holds anything
/// (an empty file counts as missing), until every path is taken.
static void CheckRecentFilesThread(void* argument) {
  auto* list = static_cast<RecentFileCheckList*>(argument);
  int checked = -1;
  bool exists = false;
  for (;;) {
    std::string path;
    {
      EnterCriticalSection(&list->section);
      if (checked >= 0) list->entries[size_t(checked)].exists = exists;
      checked = list->nextIndex++;
      const bool done = checked >= int(list->entries.size());
      if (!done) path = list->entries[size_t(checked)].path;
      LeaveCriticalSection(&list->section);
      if (done) break;
    }
    exists = FileLength(path) > 0;
  }
  list->Release();
}

bool SplashNeedsPainter(const std::vector<std::string>& recentPaths) {
  return std::ranges::any_of(recentPaths, [](const std::string& path) {
    return std::ranges::count(ApplyLanguageUniMap(path), kUniMapMarker) >= 2;
  });
}

Splasher::Splasher(MrvI& scene, Widget* parent) : Widget(parent, "Splasher"), scene_(scene) {
  AddMessageHandler(kMsgLoadNextPicture, [this](WPARAM, LPARAM) {
    if (next_ < pictureCount_ && !fullImages_[size_t(next_)] && !loadFailed_) LoadSplashImage(next_);
    return true;
  });
  acceptsDrops = true;
  const std::vector<std::string> recent = GetMRUList(PREF_MRU);
  // The OpenGL font can't show such a path; the painter can, and then the slideshow starts stopped.
  if (SplashNeedsPainter(recent)) openGL_ = false, slidesLeft_ = 0;
  UpdateScale();
  FindPictures();
  if (openGL_) StartOpenGL();
  ChooseLogo();
  recentChecks_ = new RecentFileCheckList;
  for (const std::string& path : recent) recentChecks_->entries.push_back({path, false});
  for (int thread = 0; thread < kRecentFileCheckThreads; ++thread)
    _beginthread(CheckRecentFilesThread, 0, recentChecks_);
  Layout();
  Connect(&slideTimer_, &Timer::Timeout, [this] { OnSlideTimer(); });
  Connect(&fadeTimer_, &Timer::Timeout, [this] { OnFadeTimer(); });
  slideTimer_.Start(kSlideMilliseconds);
  // Refreshes reach the screen only once it is whole: a picture that fails to load above shows a message box, and a
  // refresh meanwhile would lay out the check list before it is made.
  RaiseFloatingWindow(scene_, window);
  AddMessageHandler(kMsgRefresh, [this](WPARAM, LPARAM) {
    Layout();
    Invalidate();
    return true;
  });
}

void Splasher::FindPictures() {
  customPaths_ = FindCustomSplashPictures();
  if (!customPaths_.empty()) {
    hasCustomPictures_ = true;
    pictureCount_ = int(customPaths_.size());
    ForgetPreparedSplashPicture();
  }
  if (pictureCount_ == 1) next_ = 0, slidesLeft_ = 0;
  fullImages_.clear(), halfImages_.clear();
  fullImages_.resize(size_t(pictureCount_)), halfImages_.resize(size_t(pictureCount_));
  // Without pictures of the user's the start screen shows its own.
  LoadSplashImage(0);
  fading_ = false;
  UpdateShownImage();
}

void Splasher::LoadSplashImage(int index) {
  if (index < 0 || index >= pictureCount_) return;
  DibPtr full = hasCustomPictures_ ? LoadSplashPicture(customPaths_[size_t(index)]) : DecodeBuiltInSplashPicture();
  DibPtr half = full ? HalveDIB(*full) : nullptr;
  const Dib* first = fullImages_[0].get();
  if (half && (index == 0 || (first && full->Width() == first->Width() && full->Height() == first->Height()))) {
    fullImages_[size_t(index)] = std::move(full);
    halfImages_[size_t(index)] = std::move(half);
    return;
  }
  // Tried once: the paints that follow don't ask for it again.
  loadFailed_ = true;
  next_ = 0;
  slidesLeft_ = 0;
  slideTimer_.Stop();
  ShowMessage(MessageIconKind::Exclamation, "Moravelle",
              kSplashTexts.Lookup("All custom splash images must be the same size"));
}

int Splasher::FadeWeight() const {
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - fadeStart_).count();
  return std::min(255, int(std::lround(elapsed * 255000 / kFadeMilliseconds)));
}

void Splasher::StartOpenGL() {
  GLFormat format;
  format.alphaBits = 8;
  format.doubleBuffered = true;
  glView_ = CreateGLView(format, window);
  if (!glView_) {
    // Without OpenGL the painter draws the same screen.
    openGL_ = false;
    UpdateShownImage();
    return;
  }
  MakeGLViewCurrent(glView_);
  SetUpGLViewState(UiColor::View3DBackground);
  glFont_ = GLFont::Load(CurrentGlyphSheet(2), CurrentGlyphSheet(1));
}

void Splasher::UpdateScale() {
  hiRes_ = uint16_t(Width()) >= 2200;
  if (!glView_) return;
  MakeGLViewCurrent(glView_);
  GetGLViewBackingSize(window, &backingWidth_, &backingHeight_);
  const MvRect client = ClientRect();
  const int points = std::max(client.Width(), client.Height());
  if (points > 0) backingScale_ = double(std::max(backingWidth_, backingHeight_)) / points;
  if (backingScale_ > 1) hiRes_ = true;
}

void Splasher::ChooseLogo() {
  if (!openGL_) return;  // the painter's logo holds both densities
  glLogo_.reset();
  const bool twice = uint16_t(Width()) / 2 > kSplashLogoWidth / backingScale_;
  glLogo_ = std::make_unique<Dib>(SplashLogo(twice));
  // OpenGL takes the pixels as red, green, blue, alpha.
  SwapRedBlue(glLogo_->Row(0), glLogo_->Width() * glLogo_->Height());
}

int Splasher::LogoPoints() const { return glLogo_ ? int(glLogo_->Width() / backingScale_) : kSplashLogoWidth; }

void Splasher::UpdateShownImage() {
  if (openGL_) {
    // The mix of a fade is made red first, as OpenGL takes it; the pictures themselves are drawn as they are.
    ownedShownDib_.reset();
    shownDib_ = nullptr;
    const std::vector<DibPtr>& set = hiRes_ ? fullImages_ : halfImages_;
    if (fading_) return MixShownImage(FadeWeight());
    if (size_t(current_) < set.size()) shownDib_ = set[size_t(current_)].get();
    return;
  }
  if (fading_) {
    shownBitmap_.reset();
    return MixShownImage(FadeWeight());
  }
  const size_t at = size_t(current_);
  shownBitmap_ =
      at < fullImages_.size() && fullImages_[at] ? MakeSplashBitmap(*halfImages_[at], *fullImages_[at]) : nullptr;
}

void Splasher::MixShownImage(int weight) {
  const Dib* from = fullImages_[size_t(current_)].get();
  const Dib* to = fullImages_[size_t(next_)].get();
  if (!to) AssertFailed("bmp1 != 0");  // a fade starts only once the next picture is decoded
  if (!from) return;
  if (openGL_) {
    const std::vector<DibPtr>& set = hiRes_ ? fullImages_ : halfImages_;
    ownedShownDib_.reset();
    ownedShownDib_ = MixSplashImages(*set[size_t(current_)], *set[size_t(next_)], weight, true);
    shownDib_ = ownedShownDib_.get();
    return;
  }
  // Mixed at full size, for the double-density image, and halved for the normal one.
  const DibPtr mix = MixSplashImages(*from, *to, weight, false);
  const DibPtr half = mix ? HalveDIB(*mix) : nullptr;
  if (half) shownBitmap_ = MakeSplashBitmap(*half, *mix);
}

void Splasher::OnSlideTimer() {
  const HWND main = MainWindowOf(scene_);
  if (slidesLeft_ <= 0 || (main && IsIconic(main)) || !fullImages_[size_t(next_)]) return;
  --slidesLeft_;
  fading_ = true;
  fadeStart_ = std::chrono::steady_clock::now();
  UpdateShownImage();
  fadeTimer_.Start(kFadeStep);
  Repaint();
}

void Splasher::OnFadeTimer() {
  if (std::chrono::steady_clock::now() - fadeStart_ >= std::chrono::milliseconds(kFadeMilliseconds)) {
    fadeTimer_.Stop();
    fading_ = false;
    current_ = next_;
    next_ = (next_ + 1) % pictureCount_;
  }
  UpdateShownImage();
  Repaint();
}

Splasher::~Splasher() {
  recentChecks_->Release();
  glLogo_.reset();
  ownedShownDib_.reset();
  if (glView_) {
    MakeGLViewCurrent(glView_);
    glFont_.reset();
    SetGLViewDrawable(glView_, nullptr);
    MakeGLViewCurrent(nullptr);
    DestroyGLView(glView_);
  }
  RemoveFloatingWindow(scene_, window);
}

void Splasher::Layout() {
  const int b = Unit(), m = b / 2;
  const int width = Width(), height = Height();
  // The logo keeps the left of the screen: its width in points, or half the width when that is less.
  const int logoWidth = std::min<int>(uint16_t(width) / 2, uint16_t(LogoPoints()));
  const int column = std::min(width - logoWidth - 4 * m, 30 * b);
  const int right = width - m, left = right - column, button = (column - 2 * m) / 3;
  items_.clear();
  const auto post = [this](int command) {
    return [this, command] { PostMessage(MainWindowOf(scene_), WM_COMMAND, WPARAM(command)); };
  };
  items_.push_back({MvRect::FromSize(left, m, button, b), kSplashTexts.Lookup("New"), post(IDM_FILE_NEW)});
  items_.push_back(
      {MvRect::FromSize(left + button + m, m, button, b), kSplashTexts.Lookup("Open"), post(IDM_FILE_OPEN)});
  items_.push_back({MvRect::FromSize(left + 2 * (button + m), m, button, b), kSplashTexts.Lookup("Import"),
                    [this] { PopUpImportMenu(); }});
  // A row shows what the checks have found so far; until its check is in, a project counts as missing.
  EnterCriticalSection(&recentChecks_->section);
  const std::vector<RecentFileCheckList::Entry> recent = recentChecks_->entries;
  LeaveCriticalSection(&recentChecks_->section);
  for (int index = 0; index < int(recent.size()); ++index) {
    const MvRect row{left, m + 2 * b + index * (m + b), right, m + 3 * b + index * (m + b)};
    if (row.bottom >= height - b) break;
    const bool exists = recent[size_t(index)].exists;
    std::function<void()> click;
    if (exists) click = post(kRecentFileCommands + index);
    items_.push_back({row, recent[size_t(index)].path, std::move(click), !exists});
  }
  if (hover_ >= int(items_.size())) hover_ = -1;
}

void Splasher::ResizeEvent(SizeEvent&) {
  if (!IsVisible()) return;
  if (glView_) FitGLViewToClient(glView_);
  UpdateScale();
  UpdateShownImage();
  ChooseLogo();
  Layout();
}

void Splasher::DrawPicture(Painter& painter) {
  const MvRect area = ClientRect();
  if (shownBitmap_) {
    // The picture covers the whole screen, cut at the sides or at the top and bottom to keep its shape.
    const IPoint size = shownBitmap_->Size();
    const CoverCrop crop = CoverCropOf(size.x, size.y, area.Width(), area.Height());
    painter.DrawImage(Bitmap(shownBitmap_), crop.left, crop.top, crop.width, crop.height, area.left, area.top,
                      area.Width(), area.Height());
    return;
  }
  // Until a picture is decoded, or when the first one failed to load: a dark backdrop that lightens towards the
  // middle, behind the logo.
  const Color deep = ThemeColor(UiColor::View3DBackground);
  const int bands = 24;
  for (int band = 0; band < bands; ++band) {
    const int top = area.top + area.Height() * band / bands, bottom = area.top + area.Height() * (band + 1) / bands;
    const int lift = 18 - std::abs(band - bands / 2) * 36 / bands;
    painter.Fill({area.left, top, area.right, bottom}, Lighten(deep, std::max(0, lift)));
  }
}

void Splasher::PaintEvent() {
  // The next picture is decoded once this one is on the screen, one a paint, also when the slideshow is stopped,
  // so that a picture of another size is reported; after a failed load nothing more is tried.
  if (next_ < pictureCount_ && !fullImages_[size_t(next_)] && !loadFailed_)
    PostMessage(window, kMsgLoadNextPicture, 0, 0);
  if (glView_) return OGLDraw();
  Draw();
}

void Splasher::Draw() {
  Painter painter(this);
  const MvRect area = ClientRect();
  DrawPicture(painter);
  // The logo at the top left, at most half the width, keeping its shape.
  const int m = Unit() / 2;
  const int logoWidth = std::min(area.Width() / 2, kSplashLogoWidth);
  const int logoHeight = kSplashLogoHeight * logoWidth / kSplashLogoWidth;
  painter.DrawImage(LogoBitmap(), MvRect::FromSize(area.left + m, area.top + m, logoWidth, logoHeight));
  if (overlaysShown_) {
    const TextMeasurer measurer(Font(), window);
    for (int index = 0; index < int(items_.size()); ++index) {
      const SplashItem& item = items_[size_t(index)];
      // Blue boxes over the built-in picture, grey ones over the user's own; they let the picture show through,
      // less so under the pointer.
      Color box = hasCustomPictures_ ? kCustomItemBackground : kItemBackground;
      box.a = index == hover_ ? kHoverBoxAlpha : kBoxAlpha;
      painter.DrawImage(BoxTile(box), item.rect);
      const Color ink = item.missing ? kMissingText : kItemText;
      const std::string text =
          ElideText(item.text, item.rect.Width(), [&](const std::string& t) { return measurer.Width(t); });
      painter.Text(item.rect, text, ink, kTextCenter);
    }
  }
  // A one-pixel frame on the outermost pixels, drawn last.
  const Color frame = Color::FromPacked(PrefColor(UiColor::View3DGridLines));
  painter.Fill({area.left, area.top, area.right, area.top + 1}, frame);
  painter.Fill({area.left, area.bottom - 1, area.right, area.bottom}, frame);
  painter.Fill({area.left, area.top, area.left + 1, area.bottom}, frame);
  painter.Fill({area.right - 1, area.top, area.right, area.bottom}, frame);
}

void Splasher::MousePressEvent(MouseEvent& event) {
  if (!overlaysShown_) return;
  for (const SplashItem& item : items_) {
    if (!item.rect.Contains(event.pos.x, event.pos.y)) continue;
    if (item.click) {
      const auto click = item.click;  // the click may rebuild the items
      click();
    }
    return;
  }
}

void Splasher::MouseMoveEvent(MouseEvent& event) {
  int hover = -1;
  for (int index = 0; index < int(items_.size()) && hover < 0; ++index)
    if (items_[size_t(index)].click && items_[size_t(index)].rect.Contains(event.pos.x, event.pos.y)) hover = index;
  if (hover != std::exchange(hover_, hover)) Repaint();
}

void Splasher::KeyPressEvent(KeyEvent& event) {
  if (event.key == VK_SPACE) {
    // Stops the slideshow, or starts it again; after a picture failed to load the slide timer is stopped for good.
    slidesLeft_ = slidesLeft_ <= 0 ? kSlideCount : 0;
    event.accepted = true;
    return;
  }
  if (event.key != VK_RETURN) return;
  overlaysShown_ = !overlaysShown_;
  Repaint();
  event.accepted = true;
}

void Splasher::PopUpImportMenu() {
  const HMENU bar = GetMenu(MainWindowOf(scene_));
  if (!bar) return;
  UpdateMenus(scene_, bar);
  const HMENU file = GetSubMenu(bar, 0);
  for (int position = 0, count = GetMenuItemCount(file); position < count; ++position) {
    if (MenuItemName(GetMenuItemText(file, position, true)) != "import") continue;
    if (const HMENU import = GetSubMenu(file, position)) {
      POINT at{};
      GetCursorPos(&at);
      TrackPopupMenu(import, 0, at.x, at.y, 0, window);
    }
    return;
  }
}

LRESULT Splasher::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  FocusOnClick(window, message);
  if (message == WM_COMMAND && MainWindowOf(scene_)) {
    SendMessage(MainWindowOf(scene_), message, wParam, lParam);
    return 0;
  }
  if (message == WM_DROPFILES && MainWindowOf(scene_)) {
    PostMessage(MainWindowOf(scene_), message, wParam, lParam);
    return 0;
  }
  return Widget::WindowProc(message, wParam, lParam);
}
