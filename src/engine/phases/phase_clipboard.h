// Phases as a small XML document, root element PhaseClipboard: their kinds, names, notes, root flag, view boxes,
// colours, parameters (key tracks too), tracker sets and the wires among them. Stored results, done flags, the
// phase's object and wires to phases outside the document are not carried: pasted phases are new and must run again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/math/vector.h"

class MrvI;

/// The document of every phase in record order, or of the selected phases in the selection's order.
std::string WritePhaseClipboardText(MrvI& scene, bool selectedOnly);
/// Adds the document's phases around `position` as new records, selected, and wires them as written. False, with the
/// scene unchanged, when the text is not XML or its root element is not PhaseClipboard.
bool ReadPhaseClipboardText(MrvI& scene, std::string_view text, MvPoint position);

/// The same through a file; false when it cannot be written or read.
bool WritePhaseClipboard(MrvI& scene, const std::string& path, bool selectedOnly);
bool ReadPhaseClipboard(MrvI& scene, const std::string& path, MvPoint position);

/// The whole file, read in binary mode; nothing when it cannot be opened, sized or read, or memory runs out.
std::optional<std::string> ReadFileText(const std::string& path);
