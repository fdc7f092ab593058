// The arithmetic of movie time: frame rates, time codes, time bases and the frame-time index file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// `value / scale` seconds.
struct MediaTime {
  int64_t value = 0;
  int32_t scale = 1;
  double Seconds() const { return double(value) / scale; }
  bool operator==(const MediaTime&) const = default;
};

/// The rate over the middle of a movie, snapped to the broadcast rates and whole numbers; `nominal` when the times
/// can't tell.
double EstimateFrameRate(std::span<const MediaTime> times, double nominal);
/// 23.976 within 0.0005, else 29.97, 59.94, 119.88, 239.76 or the nearest whole number within 0.005, else `rate`.
double SnapFrameRate(double rate);

/// Which of two times comes first, across time scales: negative, 0 or positive.
int CompareTimes(const MediaTime& a, const MediaTime& b);

constexpr unsigned kTimecodeDropFrame = 1;
constexpr unsigned kTimecode24HourMax = 2;
constexpr unsigned kTimecodeNegativeOk = 4;

/// A frame count as "h:mm:ss:ff"; `quanta` is the whole number of frames in a second.
std::string FormatTimecode(int64_t frame, unsigned flags, int quanta);

/// The duration of one frame, in the time scale that a movie of this rate is written with.
MediaTime MovieFrameDuration(double frameRate);

struct PixelSpacing {
  int horizontal = 1, vertical = 1;
  bool operator==(const PixelSpacing&) const = default;
};

/// A pixel aspect as the smallest whole numbers that come close to it.
PixelSpacing MoviePixelSpacing(double pixelAspect, int width, int height);

/// The frame times kept in the index file beside a movie, named as the movie with `extension` in place of its own;
/// nothing when it is absent, damaged or stale. The packet walk keeps ".bvtimes", the image generator ".avtimes".
std::optional<std::vector<MediaTime>> ReadFrameTimeIndex(const std::string& moviePath,
                                                         std::string_view extension = "bvtimes");

/// Failure is silent: the index only saves time.
void WriteFrameTimeIndex(const std::string& moviePath, std::span<const MediaTime> times,
                         std::string_view extension = "bvtimes");
