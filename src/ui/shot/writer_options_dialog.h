// Asking the user for a writer's compression settings: a yes-or-no question for DPX, SGI, Targa and TIFF, the quality
// of JPEG, the compression of OpenEXR and the codec, quality, bit rate and colorimetry of movies.
#pragma once

#include <string>
#include <string_view>

#include "core/platform/types.h"

/// Shows the settings of the writer for `extension`, starting from `options`. Unless the user cancels, `options`
/// becomes the chosen settings' text, the choice becomes the format's default for new writers, and the answer is
/// true. A format without settings answers false and changes nothing.
bool AskWriterOptions(HWND parent, std::string_view extension, std::string& options);

/// After a file was chosen for writing pictures: a sequence's name that doesn't end with its starting number gets a
/// note saying that it should.
void NoteSequenceNumbering(HWND parent, const std::string& chosen);
