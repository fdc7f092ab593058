// Peeling turns the trails that best cover the frames and the image into trackers.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

class MrvI;

/// Adds to the trackers the object has, inside the caller's transaction. An object of a stereo pair gets linked pairs
/// together with its opposite. Returns the number of trackers or pairs made.
int PeelTrackers(MrvI& scene, int object);

/// What the "AutoTrack" usage record holds. The blip run's times are read back from the status line, which shows them
/// when a blip run came just before the peel.
struct AutoTrackStatistics {
  int frames = 0, trackers = 0;
  bool blipTimes = false;
  double blippingSeconds = 0, framesPerSecond = 0, linkingSeconds = 0, peelSeconds = 0;
};
/// Called at the end of every peel, when set.
std::function<void(const AutoTrackStatistics&)>& AutoTrackRecorder();
/// The record's properties in their order: "NFrames", "NTrackers", the blip run's "BlippingSec", "FramesPerSec" and
/// "LinkingSec" when the status line showed a blip run's times, and "PeelSec".
std::vector<std::pair<std::string, std::string>> AutoTrackRecordProperties(const AutoTrackStatistics& statistics);
/// Logs the times of a blip run; the line stays in the status line for the next peel's record.
void ReportBlipTimes(int frames, double blippingSeconds, double linkingSeconds);
