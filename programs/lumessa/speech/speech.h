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
/// Empties the speech queue and stops the text being spoken.
void StopSpeaking();
/// Writes the voice to a WAV file (16-bit mono) instead of the sound device; an empty path plays it again. Takes
/// effect for the texts started afterwards; the file is rewritten from the start.
void SetSpeechCapture(const std::string& wavPath);
/// Texts spoken to their end since the start (a stopped or replaced text does not count).
int SpokenCount();
/// Stops the speech thread and frees the synthesizer; speaking again starts it anew.
void ShutDownSpeech();

}  // namespace lumessa::speech
