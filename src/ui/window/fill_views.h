// Framing every view of the main window at once.
#pragma once

class MrvI;

/// Every viewport zooms to fill, perspective views frame all (with `orthographicOnly`, only those that look along an
/// axis, as a toolbar click frames), and camera views take `camViewMode`: 0 shows the whole image, 1 fills the view.
void ZoomAllViewsToFill(MrvI& scene, bool orthographicOnly = false, int camViewMode = 0);
