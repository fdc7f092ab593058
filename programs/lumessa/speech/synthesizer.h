// Spoken output. The synthesizer's own headers are included only in this folder.
#pragma once

#include <string>

namespace lumessa::speech {

/// The synthesizer's version, as the About text names it; empty when it can't be asked.
std::string SynthesizerVersion();

}  // namespace lumessa::speech
