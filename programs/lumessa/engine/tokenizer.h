// Cuts UTF-8 text into tokens: words (lower-cased, "@word"), numbers ("@number") and back-quoted strings (case kept,
// "@string"). Blanks and "//" comments produce nothing. No input is an error.
#pragma once

#include <string_view>

#include "programs/lumessa/engine/atoms.h"

namespace lumessa {

/// Appends one atom per token; answers the list's count afterwards.
int TokenizeText(RCLWorld& world, std::string_view text, AtomList& tokens);

}  // namespace lumessa
