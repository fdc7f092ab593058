#pragma once

// The scene's own clipboard of XML trees, beside the system's: copied keys and script data travel in it. Neither
// saved nor undone.

#include <memory>

#include "core/base/xml.h"
#include "scene/items/scene_attachment.h"

class MrvI;

struct XmlClipboard : SceneAttachment {
  /// Never null: an empty node until something is copied.
  XmlNodePtr node = std::make_shared<XmlNode>();
};
