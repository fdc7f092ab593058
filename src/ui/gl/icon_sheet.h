// Grids of equal icons, and bars of buttons made of them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/image/img_buffer.h"
#include "ui/gl/ogl_tip.h"
#include "ui/gl/view_canvas.h"

class GLIconSheet {
 public:
  GLIconSheet() = default;
  GLIconSheet(const GLIconSheet&) = delete;
  GLIconSheet& operator=(const GLIconSheet&) = delete;
  virtual ~GLIconSheet() { Release(); }

  /// RGBA pixels, top row first, cut into icons row by row. With `half`, the same picture at half the size, `pixels`
  /// are for double density and icons measure half of `iconSize`. Icons are drawn pixel for pixel when enlarged;
  /// shrunk without a half picture, they are smoothed only with `linear`.
  void Load(std::vector<uint8_t> pixels, IPoint size, IPoint iconSize, std::vector<uint8_t> half = {},
            bool linear = false);
  /// From the bytes of a 32-bit BMP file of the program's own, cut into icons of `iconSize` of its pixels; `half`, when
  /// not empty, holds the pixels of the same picture at half the size in the same form, after a header of 54 bytes.
  void LoadBmp(std::string_view bitmap, IPoint iconSize, std::string_view half = {}, bool linear = false);

  int Count() const { return iconSize_.x > 0 && iconSize_.y > 0 ? size_.x / iconSize_.x * (size_.y / iconSize_.y) : 0; }
  /// In logical pixels.
  MvPoint IconSize() const;
  MvPoint HotSpot() const;
  /// Puts the hot spot, which is the icon's middle, at the point. An index out of range draws nothing. With OpenGL the
  /// icon is a quad of the sheet's texture, made at the first draw in the views' contexts and kept; through a device
  /// context, and in a context of its own, the icon's pixels are drawn as a picture.
  void DrawIcon(ViewCanvas& canvas, int index, CanvasPoint at, double scaleX = 1, double scaleY = 1) const;
  /// Lets go of the sheet's texture, deleting it when its context is current (else it goes with that context); the
  /// next OpenGL draw makes it again.
  void Release() const;
  /// The sheet's OpenGL texture, 0 before it is drawn with OpenGL.
  unsigned Texture() const { return texture_.name; }

 private:
  std::vector<uint8_t> pixels_, half_;
  IPoint size_, iconSize_;
  bool linear_ = false;
  mutable ViewCanvas::SheetTexture texture_;
};

/// Icons by command id.
class GLIconSet : public GLIconSheet {
 public:
  /// Ids with the names of interface icons, each an 8-bit picture with alpha of the size of the first one taken; the
  /// others, and names without a picture, take no slot.
  void Build(const std::vector<std::pair<int, std::string>>& entries,
             const std::function<ImgPtr(const std::string&)>& load = nullptr);
  /// -1 without an icon.
  int SlotOf(int id) const { return slotOfId_.contains(id) ? slotOfId_.at(id) : -1; }

 private:
  std::map<int, int> slotOfId_;
};

/// A view's strip of manipulator buttons: a picture for each of its buttons, given by command id and name. The bars of
/// a toolbar set that holds the strip draw those commands from it, in text bars as in icon bars.
class ButtonStrip : public GLIconSet {
 public:
  /// Buttons whose name has no manipulator picture take no slot.
  void Build(const std::vector<std::pair<int, std::string>>& buttons);
};

struct GLIconButton {
  int id = 0;
  int onIcon = -1, pressedIcon = -1, disabledIcon = -1, offIcon = -1;
  std::string tip = {}, alternateTip = {};  ///< The second shows while Shift or Control is held.
  std::vector<int> overlays = {};
  int overlayIndex = 0;
  bool on = false;
  int enabled = 1;  ///< Negative hides it.
};

/// A click sends the window WM_COMMAND, with 1 in the high word for the right button.
class GLIconBar {
 public:
  GLIconButton& AddButton(int id, int onIcon, int pressedIcon, int disabledIcon, int offIcon);
  void Clear();
  void Draw(ViewCanvas& canvas) const;
  /// True only when it answers kMsgTipText with a text.
  bool HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  /// A button is held down, from its press to the release or the loss of the mouse capture.
  bool Pressing() const { return pressed_ >= 0; }
  /// Whether button `index` shows pressed: held down with the pointer over it.
  bool LooksPressed(int index) const { return index == pressed_ && pressedLook_; }

  const GLIconSheet* sheet = nullptr;
  std::vector<GLIconButton> buttons;
  IPoint origin, cell{1, 1}, iconOffset;
  int rows = 1, columns = 1;
  MvPoint iconScale{1, 1};

 private:
  int ButtonAt(IPoint point) const;
  void EndPress(HWND window, bool redraw = true);

  int pressed_ = -1;
  bool pressedLook_ = false, pressedRight_ = false;
};
