#pragma once

class MrvI;

/// "File Info": where the project lives, when it was made and last written, and its information text, which OK
/// keeps as one undo step. Modal.
void RunFileInfoDialog(MrvI& scene);
