// Spoken replies. `Speak` queues a text and returns at once; the texts are spoken one after the other, in the order
// they were queued, on the speech thread. `StopSpeaking` cuts the text being spoken and drops the queued rest.
//
// By default the voice goes to the sound device; `SetSpeechCapture` sends it to a WAV file instead (one file for a
// whole run, the texts one after the other), which is how the spoken output is checked without a sound device.
#pragma once

#include <string>
#include <string_view>

namespace lumessa::speech {

/// Queues a text to be spoken after those queued before it. False when the synthesizer can't be started.
bool Speak(std::string_view text);
/// True while a text is being spoken or waits in the queue.
bool IsSpeaking();
/// Stops the text being spoken and drops the queued ones.
void StopSpeaking();
/// Writes the voice to a WAV file (16-bit mono) instead of the sound device; an empty path plays it again. Takes
/// effect for the texts queued afterwards.
void SetSpeechCapture(const std::string& wavPath);
/// Texts spoken to their end since the start (a stopped or dropped text does not count).
int SpokenCount();
/// Stops the speech thread and frees the synthesizer; speaking again starts it anew.
void ShutDownSpeech();

}  // namespace lumessa::speech
