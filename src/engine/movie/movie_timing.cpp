/*
 * Computes frame rates, frame durations, time codes and pixel shapes without shared state, and
 * keeps a movie's frame times in a file beside it. WriteFrameTimeIndex and ReadFrameTimeIndex
 * share one byte layout through AppendPair and PairAt, in the machine's own byte order. The
 * movie's modification time is stored first, so an index stops being accepted once that time
 * changes.
 */
#include "engine/movie/movie_timing.h"

#include <cmath>
#include <cstring>

#include "core/base/files.h"
#include "core/base/paths.h"
#include "core/base/strings.h"

namespace {

// The index file: the movie's file time, a count, and each frame's value and scale, unpadded.
constexpr size_t kIndexHeaderBytes = 12, kIndexEntryBytes = 12;

std::string IndexPath(const std::string& moviePath, std::string_view extension) {
  return ReplaceExtension(moviePath, extension);
}

int64_t MovieFileTime(const std::string& moviePath) {
  FILETIME time;
  GetFileModTime(moviePath, &time);
  return time.Ticks();
}

/// Both the file time with its count and a frame's time are 64 bits followed by 32.
void AppendPair(std::string& bytes, int64_t wide, int32_t narrow) {
  bytes.append(reinterpret_cast<const char*>(&wide), sizeof wide)
      .append(reinterpret_cast<const char*>(&narrow), sizeof narrow);
}

// Needs 12 bytes from the offset on. They are copied because entries lie 12 bytes apart, which
// doesn't align a 64-bit value.
MediaTime PairAt(const std::string& bytes, size_t offset) {
  MediaTime pair;
  std::memcpy(&pair.value, &bytes[offset], sizeof pair.value);
  std::memcpy(&pair.scale, &bytes[offset + sizeof pair.value], sizeof pair.scale);
  return pair;
}

}  // namespace

double EstimateFrameRate(std::span<const MediaTime> times, double nominal) {
  const size_t count = times.size();
  if (count < 2) return nominal;
  // From ten times on, the ends are left out: 100 times are measured from index 20 to index 80,
  // which is 60 frame intervals. Shorter lists use their whole length.
  const size_t first = count < 10 ? 0 : size_t(0.2 * count + 0.5),
               last = count < 10 ? count - 1 : size_t(0.8 * count + 0.5);
  const double seconds = times[last].Seconds() - times[first].Seconds();
  if (seconds == 0) return nominal;
  return SnapFrameRate((last - first) / seconds);
}

double SnapFrameRate(double rate) {
  // The tighter limit accepts 24000/1001 (23.97602) but leaves 23.98 as it is, 0.004 away.
  if (std::abs(rate - 23.976) < 0.0005) return 23.976;
  for (double standard : {29.97, 59.94, 119.88, 239.76, std::round(rate)})
    if (std::abs(rate - standard) < 0.005) return standard;
  return rate;
}

int CompareTimes(const MediaTime& a, const MediaTime& b) {
  // A 64-bit value times a 32-bit scale can overflow 64 bits. Cross-multiplying keeps the order
  // only for positive scales: 1/24 and 25/600 both give 600 and are equal.
  const __int128 left = __int128(a.value) * b.scale, right = __int128(b.value) * a.scale;
  return left < right ? -1 : left > right;
}

std::string FormatTimecode(int64_t frame, unsigned flags, int quanta) {
  bool negative = frame < 0;
  int64_t label = std::abs(frame);
  if (flags & kTimecodeDropFrame) {
    // Drop-frame labels skip two numbers each minute except every tenth. With a quanta of 30, a
    // minute is 1800 labels and ten minutes are 17982 frames. Frame 1800 gains 2 and reads
    // 0:01:00;02; frame 17982 gains 18 and reads 0:10:00;00.
    const int64_t minute = quanta * 60, tenMinutes = 10 * minute - 18, rest = label % tenMinutes;
    label += 18 * (label / tenMinutes) + (rest >= minute ? 2 * ((rest - minute) / (minute - 2)) + 2 : 0);
  }
  const int64_t seconds = label / quanta;
  int hours = int(seconds / 3600);
  if (flags & kTimecode24HourMax) {
    hours %= 24;
    if (negative && !(flags & kTimecodeNegativeOk)) {
      hours = 23 - hours;
      negative = false;
    }
  }
  return StringPrintf("%s%d:%02d:%02d%s%02d", negative ? "-" : "", hours, int(seconds / 60 % 60), int(seconds % 60),
                      flags & kTimecodeDropFrame ? ";" : ":", int(label % quanta));
}

// Tries the exact forms first and falls back to thousandths of a frame a second. 25 gives 24/600,
// 48 gives 100/4800, 29.97 gives 1001/30000 and 12.5 gives 100/1250.
MediaTime MovieFrameDuration(double frameRate) {
  const auto nearest = [](double value) { return int32_t(std::lround(value)); };
  const int32_t whole = nearest(frameRate), hundredths = nearest(100 * frameRate);
  // A rate that doesn't divide 600, such as 48, needs a scale of its own to be kept.
  if (whole > 0 && std::abs(frameRate - whole) < 0.001)
    return 600 % whole == 0 ? MediaTime{600 / whole, 600} : MediaTime{100, 100 * whole};
  if (std::abs(whole / 1.001 - frameRate) < 0.0001) return {1001, whole * 1000};
  if (std::abs(100 * frameRate - hundredths) < 0.001) return {100, hundredths};
  return {1000, nearest(1000 * frameRate)};
}

PixelSpacing MoviePixelSpacing(double pixelAspect, int width, int height) {
  // Written as a negation so that NaN also ends as square pixels.
  if (!(pixelAspect > 0.001 && pixelAspect < 1000)) return {1, 1};
  if (width == 720 && height == 576 && std::abs(pixelAspect - 1.093) < 0.005) return {59, 54};
  // Within 0.002 of square, a thousandth would be half the shape or more (1.0015 would come out 1:1 or 1.0026), so
  // such an aspect is matched to a millionth; a pixel that square, 1:1.
  const double tolerance = std::abs(pixelAspect - 1) < 0.002 ? 1e-6 : 0.001;
  // Tries each small side in turn, so the first match has the smallest numbers: 1.3333 fails as
  // 1:1 and 3:2 and matches as 4:3. Rounding errs by at most half divided by the small side, so
  // the loop ends.
  for (int small = 1;; ++small) {
    const PixelSpacing spacing = pixelAspect >= 1 ? PixelSpacing{int(std::lround(pixelAspect * small)), small}
                                                  : PixelSpacing{small, int(std::lround(small / pixelAspect))};
    if (std::abs(double(spacing.horizontal) / spacing.vertical - pixelAspect) < tolerance) return spacing;
  }
}

std::optional<std::vector<MediaTime>> ReadFrameTimeIndex(const std::string& moviePath, std::string_view extension) {
  const auto bytes = ReadWholeFile(IndexPath(moviePath, extension));
  if (!bytes || bytes->size() < kIndexHeaderBytes) return std::nullopt;
  const auto [fileTime, count] = PairAt(*bytes, 0);
  // The count is checked for sign before it enters the unsigned size sum. The length must match
  // exactly, 36 bytes for two frames, so a file cut short is refused.
  if (fileTime != MovieFileTime(moviePath) || count <= 0 ||
      bytes->size() != kIndexHeaderBytes + count * kIndexEntryBytes)
    return std::nullopt;
  std::vector<MediaTime> times;
  for (size_t at = kIndexHeaderBytes; at < bytes->size(); at += kIndexEntryBytes) {
    const MediaTime time = PairAt(*bytes, at);
    // Times must share one positive scale and strictly increase. One bad entry rejects the whole
    // index instead of returning the part before it.
    if (time.scale <= 0 || (!times.empty() && (time.scale != times.back().scale || time.value <= times.back().value)))
      return std::nullopt;
    times.push_back(time);
  }
  return times;
}

void WriteFrameTimeIndex(const std::string& moviePath, std::span<const MediaTime> times, std::string_view extension) {
  std::string bytes;
  AppendPair(bytes, MovieFileTime(moviePath), int32_t(times.size()));
  for (const MediaTime& time : times) AppendPair(bytes, time.value, time.scale);
  WriteWholeFile(IndexPath(moviePath, extension), bytes);
}
