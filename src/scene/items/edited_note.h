// The note that the notes editor shows, by unique id, so that it stays the same note while others come and go.
#pragma once

#include "scene/db/data_type.h"
#include "scene/items/scene_attachment.h"

class MrvI;

struct EditedNote : SceneAttachment {
  Ruid id = 0;  ///< 0 for none
};
