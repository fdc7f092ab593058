#include "ui/gl/icon_sheet.h"

#include <algorithm>

#include "core/platform/input.h"
#include "core/platform/window.h"
#include "widgets/cursors.h"
#include "widgets/paint/icon_shapes.h"

namespace {

constexpr int kBytesPerPixel = 4;

/// The icons one below the other.
std::vector<uint8_t> RasterizeColumn(const std::vector<std::string>& names, int size, PackedColor ink) {
  std::vector<uint8_t> column;
  for (const std::string& name : names) {
    const IconShape* shape = FindIconShape(name);
    const auto icon = shape ? RasterizeIcon(*shape, size, ink) : std::vector<uint8_t>(kBytesPerPixel * size * size);
    column.insert(column.end(), icon.begin(), icon.end());
  }
  return column;
}

}  // namespace

void GLIconSheet::Load(std::vector<uint8_t> pixels, IPoint size, IPoint iconSize, std::vector<uint8_t> half,
                       bool linear) {
  const bool whole = pixels.size() == size_t(kBytesPerPixel) * size.x * size.y;
  pixels_ = std::move(pixels);
  half_ = half.size() * 4 == pixels_.size() ? std::move(half) : std::vector<uint8_t>();
  size_ = whole ? size : IPoint();
  iconSize_ = iconSize;
  linear_ = linear;
}

void GLIconSheet::LoadNamed(const std::vector<std::string>& names, int size, PackedColor ink) {
  Load(RasterizeColumn(names, 2 * size, ink), {2 * size, 2 * size * int(names.size())}, {2 * size, 2 * size},
       RasterizeColumn(names, size, ink));
}

void GLIconSheet::LoadNamedCells(const std::vector<std::string>& names, IPoint cell, PackedColor ink) {
  const int count = int(names.size());
  // Each icon square, as wide as its cell, from the column of them into its cell of the row.
  const auto row = [&](IPoint size) {
    const std::vector<uint8_t> column = RasterizeColumn(names, size.x, ink);
    const int side = size.x, top = (size.y - side) / 2, stride = size.x * count * kBytesPerPixel;
    std::vector<uint8_t> pixels(size_t(stride) * size.y);
    for (int icon = 0; icon < count; ++icon)
      for (int y = 0; y < side; ++y)
        std::copy_n(column.begin() + ptrdiff_t((icon * size.x + y) * size.x) * kBytesPerPixel, side * kBytesPerPixel,
                    pixels.begin() + ptrdiff_t(top + y) * stride + ptrdiff_t(icon) * size.x * kBytesPerPixel);
    return pixels;
  };
  Load(row(cell), {cell.x * count, cell.y}, cell, row({cell.x / 2, cell.y / 2}));
}

MvPoint GLIconSheet::IconSize() const { return CanvasPoint(iconSize_) / (half_.empty() ? 1 : 2); }

MvPoint GLIconSheet::HotSpot() const {
  const MvPoint middle = IconSize() / 2;
  return half_.empty() ? middle : MvPoint{std::round(middle.x), std::round(middle.y)};
}

void GLIconSheet::DrawIcon(ViewCanvas& canvas, int index, CanvasPoint at, double scaleX, double scaleY) const {
  if (index < 0 || index >= Count()) return;
  const double drawnScale = canvas.Scale() * std::max(scaleX, scaleY);
  const int shrink = !half_.empty() && drawnScale <= 1 ? 2 : 1;
  // The half picture stands in for smoothing when shrinking; enlarged icons keep their hard edges.
  const bool smooth = linear_ && half_.empty() && drawnScale < 1;
  const int perRow = size_.x / iconSize_.x, width = iconSize_.x / shrink, height = iconSize_.y / shrink;
  const PixelView sheet{(shrink == 2 ? half_ : pixels_).data(), size_.x / shrink, size_.y / shrink,
                        size_.x / shrink * kBytesPerPixel};
  canvas.Image(sheet.Part(MvRect::FromSize(index % perRow * width, index / perRow * height, width, height)),
               MvRectD::FromSize(at.x - HotSpot().x * scaleX, at.y - HotSpot().y * scaleY, IconSize().x * scaleX,
                                 IconSize().y * scaleY),
               smooth);
}

void GLIconSet::Build(const std::vector<std::pair<int, std::string>>& entries, int size) {
  std::vector<std::string> names;
  slotOfId_.clear();
  for (const auto& [id, name] : entries) {
    if (!FindIconShape(name)) continue;
    slotOfId_[id] = int(names.size());
    names.push_back(name);
  }
  LoadNamed(names, size);
}

GLIconButton& GLIconBar::AddButton(int id, int onIcon, int pressedIcon, int disabledIcon, int offIcon) {
  return buttons.emplace_back(GLIconButton{id, onIcon, pressedIcon, disabledIcon, offIcon});
}

void GLIconBar::Clear() {
  buttons.clear();
  pressed_ = -1;
}

void GLIconBar::Draw(ViewCanvas& canvas) const {
  for (int i = 0; sheet && i < int(buttons.size()); ++i) {
    const GLIconButton& button = buttons[i];
    if (button.enabled < 0) continue;
    const IPoint at = origin + iconOffset + IPoint{i % columns * cell.x, i / columns * cell.y};
    const bool greyed = !button.enabled && button.disabledIcon >= 0;
    const bool pressed = i == pressed_ && pressedLook_ && button.pressedIcon >= 0;
    const int icon = greyed      ? button.disabledIcon
                     : pressed   ? button.pressedIcon
                     : button.on ? button.onIcon
                                 : button.offIcon;
    sheet->DrawIcon(canvas, icon, at, iconScale.x, iconScale.y);
    if (size_t(button.overlayIndex) < button.overlays.size() && !(greyed && button.overlays.size() == 1))
      sheet->DrawIcon(canvas, button.overlays[button.overlayIndex], at, iconScale.x, iconScale.y);
  }
}

int GLIconBar::ButtonAt(IPoint point) const {
  point = point - origin;
  if (!MvRect{0, 0, columns * cell.x, rows * cell.y}.Contains(point.x, point.y)) return -1;
  const int index = point.x / cell.x + point.y / cell.y * columns;
  return index < int(buttons.size()) ? index : -1;
}

void GLIconBar::EndPress(HWND window) {
  pressed_ = -1;
  InvalidateRect(window);
}

bool GLIconBar::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const int hit = ButtonAt(MessagePoint(lParam));
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      if (hit < 0 || buttons[hit].enabled <= 0) break;
      SetCapture(window);
      pressed_ = hit;
      pressedLook_ = true;
      pressedRight_ = message == WM_RBUTTONDOWN;
      InvalidateRect(window);
      break;
    case WM_MOUSEMOVE:
      if (pressed_ >= 0 && std::exchange(pressedLook_, hit == pressed_) != (hit == pressed_)) InvalidateRect(window);
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      if (pressed_ >= 0) {
        const bool clicked = hit == pressed_;
        EndPress(window);
        ReleaseCapture();
        if (clicked) SendMessage(window, WM_COMMAND, MAKEWPARAM(buttons[hit].id, pressedRight_));
      }
      break;
    case WM_CAPTURECHANGED:
      if (pressed_ >= 0) EndPress(window);
      break;
    case kMsgTipText: {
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
