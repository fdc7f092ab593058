#pragma once

#include "scene/items/scene_attachment.h"

/// The constraint that the views are flashing, which its handle's colour follows: see MrvI::Attached.
struct ConstraintFlash : SceneAttachment {
  int flashConstraint = -1;
  bool flashPhase = false;
};
