// The path buttons of the 3-D panel, which work on the selected camera or moving object: Make Key, Reset and Blast.
// Each is one undo step; the questions about the field of view come before it, and Cancel leaves the scene untouched.
#pragma once

class MrvI;

/// The selected camera or moving object, or -1.
int SelectedPathObject(MrvI& scene);
/// The displayed path's entry at the current frame becomes a key, or a key a plain value; beeps without an object.
void ToggleObjectPathKey(MrvI& scene);
/// Forgets the solved path, or once that is gone the seed keys, and on request the camera's field of view history.
void ResetObjectPath(MrvI& scene);
/// Copies every solved key of the path, and on request of the field of view, into the seed path as keys.
void BlastObjectPath(MrvI& scene);
