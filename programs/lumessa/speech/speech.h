// Spoken replies. `Speak` starts speaking a text on the speech thread and returns at once; a text started while
// another is still being spoken replaces it. The shell keeps replies in order by starting the next queued line only
// once `IsSpeaking` is false (see shell/speech_queue.h). `StopSpeaking` empties the speech queue and cuts the text
// being spoken at the next word.
//
// By default the voice goes to the sound device; `SetSpeechCapture` sends it to a WAV file instead (one file for a
// whole run, the texts one after the other), which is how the spoken output is checked without a sound device.
#pragma once

#include <string>
#include <string_view>

namespace lumessa::speech {

/// Starts speaking a UTF-8 text, replacing one being spoken. False when the synthesizer can't be started.
bool Speak(std::string_view text);
/// True while a text is being spoken (or has been handed over and not started yet).
bool IsSpeaking();
/// Empties the speech queue and stops the text being spoken at the start of its next word.
void StopSpeaking();
/// Writes the voice to a WAV file (16-bit mono) instead of the sound device, from the next text on; the file is
/// rewritten from the start, and an empty path ends the capture. The synthesizer keeps the output it started with:
/// captured from the first text on, or played, in which case a capture asked for later is refused (false).
bool SetSpeechCapture(const std::string& wavPath);
/// Texts spoken to their end since the start (a stopped or replaced text does not count).
int SpokenCount();
/// Stops the speech thread and closes the capture; the synthesizer itself stays until the process ends.
void ShutDownSpeech();

}  // namespace lumessa::speech
