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

/// What the "AutoTrack" usage record holds. The first three times are 0 when no blip run came before the peel.
struct AutoTrackStatistics {
  int frames = 0, trackers = 0;
  double blippingSeconds = 0, framesPerSecond = 0, linkingSeconds = 0, peelSeconds = 0;
};
/// Called at the end of every peel, when set.
std::function<void(const AutoTrackStatistics&)>& AutoTrackRecorder();
/// The record's properties in their order: "NFrames", "NTrackers", the blip run's "BlippingSec", "FramesPerSec" and
/// "LinkingSec" when one came before the peel, and "PeelSec".
std::vector<std::pair<std::string, std::string>> AutoTrackRecordProperties(const AutoTrackStatistics& statistics);
/// Logs the times of a blip run and keeps them for the next peel's record.
void ReportBlipTimes(MrvI& scene, int frames, double blippingSeconds, double linkingSeconds);
