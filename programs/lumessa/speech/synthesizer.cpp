#include "programs/lumessa/speech/synthesizer.h"

#include <espeak-ng/speak_lib.h>

namespace lumessa::speech {

std::string SynthesizerVersion() {
  // Asking for the version needs no voice data and starts nothing.
  const char* version = espeak_Info(nullptr);
  return version ? version : "";
}

}  // namespace lumessa::speech
