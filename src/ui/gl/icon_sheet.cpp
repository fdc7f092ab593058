/*
 * Keeps pictures of equal icons as RGBA pixels, draws single icons from them, and runs bars of
 * buttons that show those icons. Pixels reach a sheet through Load, either from a bitmap or from
 * separate pictures that GLIconSet packs side by side, and Load drops the old texture. DrawIcon
 * tries the OpenGL texture first and otherwise hands the canvas a picture cut from the same
 * pixels. A bar borrows its sheet by pointer and keeps one pressed index, which the mouse messages
 * set and clear and Draw reads.
 */
#include "ui/gl/icon_sheet.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "core/os/assertion.h"
#include "core/platform/input.h"
#include "core/platform/window.h"
#include "engine/formats/image_file.h"
#include "ui/gl/bitmap_header.h"
#include "ui/gl/view_surface.h"
#include "widgets/cursors.h"

namespace {

constexpr int kBytesPerPixel = 4;

/// Bottom-up BGRA rows from `at` into top-down RGBA.
std::vector<uint8_t> TopDownRgba(std::string_view file, size_t at, IPoint size) {
  const size_t rowBytes = size_t(size.x) * kBytesPerPixel;
  // The height must not be negative, and the whole picture must be there before the loop reads it.
  // Rows of four-byte pixels need no padding, so rowBytes is also the distance between rows in the
  // file.
  MV_ASSERT(size.x >= 0 && size.y >= 0 && file.size() >= at + rowBytes * size.y);
  std::vector<uint8_t> pixels(rowBytes * size.y);
  for (int y = 0; y < size.y; ++y) {
    // The last row stored is the top one: with 32 rows, y = 0 reads row 31.
    const char* from = file.data() + at + rowBytes * (size.y - 1 - y);
    uint8_t* to = &pixels[rowBytes * y];
    for (size_t x = 0; x < rowBytes; x += kBytesPerPixel) {
      to[x] = uint8_t(from[x + 2]), to[x + 1] = uint8_t(from[x + 1]), to[x + 2] = uint8_t(from[x]);
      to[x + 3] = uint8_t(from[x + 3]);
    }
  }
  return pixels;
}

}  // namespace

void GLIconSheet::Load(std::vector<uint8_t> pixels, IPoint size, IPoint iconSize, std::vector<uint8_t> half,
                       bool linear) {
  // The texture was made from the pixels about to be replaced; without this the next OpenGL draw
  // would go on using it.
  Release();
  // Must be worked out before the move empties `pixels`. On a mismatch the size becomes empty,
  // Count() is 0 and nothing is drawn.
  const bool whole = pixels.size() == size_t(kBytesPerPixel) * size.x * size.y;
  pixels_ = std::move(pixels);
  // Half the width and height is a quarter of the bytes: 64 x 32 takes 8192 and its half 2048. A
  // half picture of another length is dropped, and the icons then measure their full size.
  half_ = half.size() * 4 == pixels_.size() ? std::move(half) : std::vector<uint8_t>();
  size_ = whole ? size : IPoint();
  iconSize_ = iconSize;
  linear_ = linear;
}

void GLIconSheet::LoadBmp(std::string_view bitmap, IPoint iconSize, std::string_view half, bool linear) {
  // The program's own bitmaps: any other form is a fault of the build.
  constexpr size_t kPixelsAt = BitmapHeader::kBytes;
  const auto [width, height, bitCount] = ReadBitmapHeader(bitmap);
  if (bitCount != 32) AssertFailed("bicnt == 32");
  const IPoint size{width, height};
  Load(TopDownRgba(bitmap, kPixelsAt, size), size, iconSize,
       half.empty() ? std::vector<uint8_t>() : TopDownRgba(half, kPixelsAt, {width / 2, height / 2}), linear);
}

MvPoint GLIconSheet::IconSize() const { return CanvasPoint(iconSize_) / (half_.empty() ? 1 : 2); }

// With a half picture the middle is rounded to whole logical pixels: a size of 15 gives 7.5, which
// becomes 8. Without one the fraction stays.
MvPoint GLIconSheet::HotSpot() const {
  const MvPoint middle = IconSize() / 2;
  return half_.empty() ? middle : MvPoint{std::round(middle.x), std::round(middle.y)};
}

// The handle is emptied as it is passed on, so a second call, such as the destructor's, doesn't
// hand over the same texture again. It can be const because the texture is mutable.
void GLIconSheet::Release() const { DeleteSheetTexture(std::exchange(texture_, {})); }

void GLIconSheet::DrawIcon(ViewCanvas& canvas, int index, CanvasPoint at, double scaleX, double scaleY) const {
  // Also guards the divisions by the icon size below, as Count() is 0 when either side of an icon
  // is 0.
  if (index < 0 || index >= Count()) return;
  if (canvas.IsOpenGL()) {
    // The hot spot goes to the point, and a negative scale swaps the quad's corners about it.
    const int perRow = size_.x / iconSize_.x;
    // In a sheet of 64 x 32 with icons of 16, index 5 is column 1, row 1: pixel (16, 16), or
    // (0.25, 0.5) as a fraction of the sheet.
    const MvPoint pixel{double(index % perRow * iconSize_.x), double(index / perRow * iconSize_.y)};
    const MvRectD source = MvRectD::FromSize(pixel.x / size_.x, pixel.y / size_.y, double(iconSize_.x) / size_.x,
                                             double(iconSize_.y) / size_.y);
    // With a hot spot of 8, a size of 16 and a scale of -1, a point at x = 100 gives from = 108
    // and to = 92.
    const CanvasPoint from{at.x - HotSpot().x * scaleX, at.y - HotSpot().y * scaleY};
    const CanvasPoint to{from.x + IconSize().x * scaleX, from.y + IconSize().y * scaleY};
    const ViewCanvas::SheetPixels sheet{pixels_.data(), half_.empty() ? nullptr : half_.data(), size_, linear_};
    // When the canvas declines, control falls through to the picture below.
    if (canvas.DrawSheetIcon(texture_, sheet, source, from, to)) return;
  }
  const double drawnScale = canvas.Scale() * std::max(std::abs(scaleX), std::abs(scaleY));
  // The canvas draws the picture, so the level is chosen here rather than by mipmapping: the half picture from one
  // device pixel a sheet pixel down, where OpenGL's nearest level would switch only below about 0.71. Icons at 1x and
  // 2x look the same either way.
  const int shrink = !half_.empty() && drawnScale <= 1 ? 2 : 1;
  // The half picture stands in for smoothing when shrinking; enlarged icons keep their hard edges.
  const bool smooth = linear_ && half_.empty() && drawnScale < 1;
  // Both levels share one layout, so icons per row come from the full sheet while the width and
  // height are in the chosen level's pixels.
  const int perRow = size_.x / iconSize_.x, width = iconSize_.x / shrink, height = iconSize_.y / shrink;
  const PixelView sheet{(shrink == 2 ? half_ : pixels_).data(), size_.x / shrink, size_.y / shrink,
                        size_.x / shrink * kBytesPerPixel};
  PixelView icon = sheet.Part(MvRect::FromSize(index % perRow * width, index / perRow * height, width, height));
  // A negative scale mirrors the icon about its hot spot.
  std::vector<uint8_t> mirrored;
  // `mirrored` is declared outside this block because `icon` points into it until the canvas has
  // drawn.
  if (scaleX < 0 || scaleY < 0) {
    mirrored.resize(size_t(width) * height * kBytesPerPixel);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        std::memcpy(&mirrored[(size_t(y) * width + x) * kBytesPerPixel],
                    static_cast<const uint8_t*>(icon.pixels) + size_t(scaleY < 0 ? height - 1 - y : y) * icon.rowBytes +
                        size_t(scaleX < 0 ? width - 1 - x : x) * kBytesPerPixel,
                    kBytesPerPixel);
    icon = PixelView{mirrored.data(), width, height, width * kBytesPerPixel};
  }
  const double sx = std::abs(scaleX), sy = std::abs(scaleY);
  // Mirrored pixels have their hot spot measured from the opposite edge: a size of 15 with its hot
  // spot at 8 gives 7. The rectangle below can then use positive scales.
  const MvPoint hot{scaleX < 0 ? IconSize().x - HotSpot().x : HotSpot().x,
                    scaleY < 0 ? IconSize().y - HotSpot().y : HotSpot().y};
  canvas.Image(icon, MvRectD::FromSize(at.x - hot.x * sx, at.y - hot.y * sy, IconSize().x * sx, IconSize().y * sy),
               smooth);
}

void ButtonStrip::Build(const std::vector<std::pair<int, std::string>>& buttons) {
  // The interface icons that picture the manipulators.
  static const std::map<std::string, std::string, std::less<>> kPictures = {
      {"Edit3DPosition", "move"},
      {"Edit3DRotation", "rotate"},
      {"Edit3DScale", "scale"},
      {"Edit3DTransform", "axes"},
  };
  // A null picture makes the base class skip the entry, so SlotOf gives -1 for that button. The
  // base must be named in the call, as this Build hides it.
  GLIconSet::Build(buttons, [](const std::string& name) -> ImgPtr {
    const auto picture = kPictures.find(name);
    return picture == kPictures.end() ? nullptr : LoadInterfaceIcon(picture->second);
  });
}

void GLIconSet::Build(const std::vector<std::pair<int, std::string>>& entries,
                      const std::function<ImgPtr(const std::string&)>& load) {
  slotOfId_.clear();
  std::vector<ImgPtr> taken;
  IPoint size;
  for (const auto& [id, name] : entries) {
    const ImgPtr image = load ? load(name) : LoadInterfaceIcon(name);
    if (!image || !image->HasAlpha() || image->Depth() != kDepth8 || image->IsMono()) continue;
    const IPoint own{image->Width(), image->Height()};
    // The first picture accepted sets the size for the rest: 24, 32 and 24 pixels square give slot
    // 0, no slot and slot 1.
    if (taken.empty()) size = own;
    if (own != size) continue;
    // The slot is the count before the picture is added. When an id comes twice the later slot
    // wins, though the earlier picture keeps its place in the sheet.
    slotOfId_[id] = int(taken.size());
    taken.push_back(image);
  }
  // The icons side by side, each in its own columns.
  const size_t rowBytes = size_t(size.x) * taken.size() * kBytesPerPixel;
  std::vector<uint8_t> pixels(rowBytes * size.y, 255);
  std::vector<uint8_t> colour(size_t(size.x) * 3), alpha(size_t(size.x));
  for (size_t k = 0; k < taken.size(); ++k)
    for (int y = 0; y < size.y; ++y) {
      taken[k]->GetRow8(0, y, size.x, colour.data());
      taken[k]->ReadAlphaSpan(0, y, size.x, alpha.data());
      // Icon k starts k widths into the row: with icons 24 wide, icon 1 starts at byte 96.
      uint8_t* to = &pixels[rowBytes * y + k * size.x * kBytesPerPixel];
      for (int x = 0; x < size.x; ++x, to += kBytesPerPixel) {
        std::memcpy(to, &colour[size_t(x) * 3], 3);
        to[3] = alpha[size_t(x)];
      }
    }
  // One row of icons makes a slot the same number as the index DrawIcon takes. With nothing
  // accepted the sheet is empty.
  Load(std::move(pixels), {size.x * int(taken.size()), size.y}, size);
}

GLIconButton& GLIconBar::AddButton(int id, int onIcon, int pressedIcon, int disabledIcon, int offIcon) {
  // The reference points into the vector, so it holds only until another button is added or the
  // bar is cleared.
  return buttons.emplace_back(GLIconButton{id, onIcon, pressedIcon, disabledIcon, offIcon});
}

void GLIconBar::Clear() {
  buttons.clear();
  // The index would otherwise outlive the button it stands for.
  pressed_ = -1;
}

void GLIconBar::Draw(ViewCanvas& canvas) const {
  for (int i = 0; sheet && i < int(buttons.size()); ++i) {
    const GLIconButton& button = buttons[i];
    // A hidden button still takes up its cell; those after it don't move up.
    if (button.enabled < 0) continue;
    // This is where the icon's middle goes, so an iconOffset of half a cell centres it. With 3
    // columns, button 4 is in column 1, row 1.
    const IPoint at = origin + iconOffset + IPoint{i % columns * cell.x, i / columns * cell.y};
    // A disabled button without a disabled icon falls through to its on or off icon.
    const bool greyed = !button.enabled && button.disabledIcon >= 0;
    const bool pressed = i == pressed_ && pressedLook_ && button.pressedIcon >= 0;
    const int icon = greyed      ? button.disabledIcon
                     : pressed   ? button.pressedIcon
                     : button.on ? button.onIcon
                                 : button.offIcon;
    sheet->DrawIcon(canvas, icon, at, iconScale.x, iconScale.y);
    // A negative overlayIndex turns into a huge size_t and fails the test. A greyed button leaves
    // out its overlay when it has just one.
    if (size_t(button.overlayIndex) < button.overlays.size() && !(greyed && button.overlays.size() == 1))
      sheet->DrawIcon(canvas, button.overlays[button.overlayIndex], at, iconScale.x, iconScale.y);
  }
}

int GLIconBar::ButtonAt(IPoint point) const {
  point = point - origin;
  // Must come before the division, which rounds towards 0: a point 5 pixels left of the bar would
  // otherwise count as column 0.
  if (!MvRect{0, 0, columns * cell.x, rows * cell.y}.Contains(point.x, point.y)) return -1;
  // With cells of 24 and 3 columns, (30, 25) is 1 + 1 * 3 = 4. Cells past the last button give -1
  // below.
  const int index = point.x / cell.x + point.y / cell.y * columns;
  return index < int(buttons.size()) ? index : -1;
}

namespace {

/// At once: the pressed look must show while the button is held.
void RedrawNow(HWND window) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

}  // namespace

void GLIconBar::EndPress(HWND window, bool redraw) {
  // Cleared before the redraw, which paints at once and would still show the button pressed.
  pressed_ = -1;
  if (redraw) RedrawNow(window);
}

bool GLIconBar::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Worked out for every message, but it means something only where lParam holds a position;
  // WM_CAPTURECHANGED carries a window handle there and doesn't use it.
  const int hit = ButtonAt(MessagePoint(lParam));
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      if (hit < 0 || buttons[hit].enabled <= 0) break;
      // With the capture, the release arrives even when the pointer has left the window.
      SetCapture(window);
      pressed_ = hit;
      pressedLook_ = true;
      pressedRight_ = message == WM_RBUTTONDOWN;
      RedrawNow(window);
      break;
    case WM_MOUSEMOVE:
      // Stores the new look and compares it with the old one, so a redraw happens only as the
      // pointer enters or leaves the held button.
      if (pressed_ >= 0 && std::exchange(pressedLook_, hit == pressed_) != (hit == pressed_)) RedrawNow(window);
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      if (pressed_ >= 0) {
        // A click leaves the redraw to its command. The capture goes before the command is sent, so that a command
        // that opens a menu or a dialog doesn't run while the bar still holds the mouse.
        const bool clicked = hit == pressed_;
        EndPress(window, !clicked);
        // This sends WM_CAPTURECHANGED at once; pressed_ is already -1, so that case does nothing.
        ReleaseCapture();
        if (clicked) SendMessage(window, WM_COMMAND, MAKEWPARAM(buttons[hit].id, pressedRight_));
      }
      break;
    case WM_CAPTURECHANGED:
      // The capture went elsewhere during a press: the press ends without a command.
      if (pressed_ >= 0) EndPress(window);
      break;
    case kMsgTipText: {
      // The sender passes its own string's address in wParam, and it is overwritten even when no
      // button is hit.
      std::string& text = *reinterpret_cast<std::string*>(wParam);
      const bool alternate = GetAsyncKeyState(VK_SHIFT) < 0 || GetAsyncKeyState(VK_CONTROL) < 0;
      text = hit < 0                                           ? ""
             : alternate && !buttons[hit].alternateTip.empty() ? buttons[hit].alternateTip
                                                               : buttons[hit].tip;
      return !text.empty();
    }
  }
  return false;
}
