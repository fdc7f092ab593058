#include "scene/items/mrvi.h"

// Nothing is solved live, so the stored path shows.
std::optional<Transform> ObjectAccess::LivePreviewTransform(int, int) const { return std::nullopt; }
