// A row of a generated settings panel: the control, its texts and the address of its value.
//
//   {0, GuiKind::Float, {SHOT, kXtra0, SHOT_BLUR}, "blur", "Blur", "0 20 0.1", "1", "Softens the image."}
#pragma once

enum class GuiKind {
  None,
  Text,
  Integer,
  Float,
  Frame,
  Real,
  Angle,  ///< Shown in degrees, stored in radians.
  Check,
  FirstRadio,
  Radio,
  Button,
  Label,  ///< Emphasised when its text holds "***".
  Choice,
  SceneItem,
  NeuralModel,
  ValueText,
  FileName,
  ButtonWithText,
};

/// Up to four indices; -1 ends the address. For a preference, the first is its number.
struct GuiAddress {
  template <class... Index>
  constexpr GuiAddress(Index... given) {
    static_assert(sizeof...(given) <= 4);
    const int indices[] = {static_cast<int>(given)..., -1, -1, -1, -1};
    GSA0 = indices[0], GSA1 = indices[1], GSA2 = indices[2], GSA3 = indices[3];
  }
  int GSA0, GSA1, GSA2, GSA3;
};

/// As an index: the entries of the area's extra table, such as the current object.
inline constexpr int kXtra0 = -2, kXtra1 = -3, kXtra2 = -4, kXtra3 = -5;

struct GuiAreaItem {
  int id = 0;  ///< 0 to make a control; else the id of a control of the panel to bind.
  GuiKind type = GuiKind::None;
  GuiAddress address = {};
  const char* key = "";
  const char* label = "";  ///< Also the name of the undo step.
  /// Spinners: "minimum maximum step scale decimals". Radio and push buttons: their number. Choice:
  /// "All|Spot|5=Five". SceneItem: "trk", "atrk", "msh", "cam", "obj" or "both". NeuralModel: a mask.
  const char* params = "";
  const char* defaultText = "";
  const char* tooltip = "";
  const char* group = "";
};
