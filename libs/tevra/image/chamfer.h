// Chamfer distance maps of binary masks: for each measured pixel twice its distance to the other region in the 2-3
// metric (2 an edge step, 3 a diagonal one), by a wave front that advances one ring of neighbours a pass. A pixel
// reached by a single front pixel joins the next front only on a coin toss, drawn from the process-wide generator
// (`random`): the maps are not deterministic, and reseeding that generator elsewhere changes them.
#pragma once

#include "kyrrel/image/image.h"

/// Measures inside the set region (from the unset pixels and the border) or outside it (from the set pixels) into a
/// grey 16-bit `map` (re-formed to the mask's size; may be null when only the maximum is wanted). 0 at the sources,
/// 65535 where never reached; values above a non-zero `limit` are lowered to it after `maximum` is taken.
Kyr_Bool bImageChamferMap(const Kyr_Image* mask, Kyr_Image* map, int inside, unsigned limit, int* maximum);
