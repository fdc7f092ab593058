// The image-list editor: the frames of a survey shot, which the user adds, removes and reorders.
#pragma once

#include "core/platform/types.h"

class MrvI;

/// Edits the image list of `shot`, which must be a survey shot. False when nothing changed.
bool EditSurveyShot(MrvI& scene, int shot, HWND parent);
