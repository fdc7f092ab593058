// A panel's hold on the camera view's mouse. The current panel installs one when it opens and when it becomes the
// current panel again; the slot holds at most one, and changing panels empties it. The view's tool rows that belong
// to a panel ask whether its overlay is installed before they take a press, so that a panel's editing lives exactly
// as long as its overlay.
#pragma once

#include <string_view>

class CamMouseOverlay {
 public:
  virtual ~CamMouseOverlay() = default;
  virtual std::string_view Name() const = 0;
};
