#include "engine/mesh/files/lidar.h"

#include <array>
#include <bitset>
#include <charconv>
#include <cmath>

#include "core/base/files.h"
#include "core/base/progress.h"
#include "core/base/random.h"
#include "core/prefs/ids/mesh_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/mesh/files/text_scan.h"

namespace {

constexpr size_t kLongestLine = 1020;
/// A prime, so that the pattern doesn't fall in step with a scanner's rows.
constexpr int kMaskLength = 2039;
constexpr int kLidarSamples = 16;
constexpr char kLineEnds[] = "\r\n\xFF";

std::optional<LidarOptions> rememberedOptions;

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// Up to nine numbers, each the longest number that the text at its place begins with; the count stops at the first
/// place where none begins, so "3abc 4" is the one number 3. Infinities and NaNs are numbers.
struct PointLine {
  explicit PointLine(std::string_view line) {
    if (line.size() > kLongestLine) return;
    for (; count < int(values.size()); ++count) {
      line.remove_prefix(std::min(size_t(std::ranges::find_if_not(line, IsSpace) - line.begin()), line.size()));
      const char* start = line.data() + (line.starts_with('+') ? 1 : 0);
      const auto [end, error] = std::from_chars(start, line.data() + line.size(), values[count]);
      if (error != std::errc() || (start != line.data() && (*start == '+' || *start == '-'))) break;
      words[count] = line.substr(0, size_t(end - line.data()));
      line.remove_prefix(words[count].size());
    }
  }

  bool HasColor() const { return count >= 6; }
  /// The fourth of seven values is an intensity.
  int Red() const { return count == 7 ? 4 : 3; }

  std::array<double, 9> values;
  std::array<std::string_view, 9> words;
  int count = 0;
};

/// A line ends at a line feed, a carriage return or a byte 0xFF, with which some scanners pad their files; 0xFF
/// ending an empty line is such padding, and `padding` tells so.
std::string_view TakePointLine(std::string_view& text, bool& padding) {
  const size_t end = text.find_first_of(kLineEnds);
  const std::string_view line = text.substr(0, end);
  padding = end != text.npos && text[end] == '\xFF' && line.empty();
  text.remove_prefix(end == text.npos ? text.size() : end + (text.substr(end, 2) == "\r\n" ? 2 : 1));
  return line;
}

/// Appends up to `size` bytes, with commas as spaces. False when there are none.
bool ReadBlock(FILE* file, size_t size, std::string& text) {
  const size_t old = text.size();
  text.resize(old + size);
  text.resize(old + std::fread(text.data() + old, 1, size, file));
  std::replace(text.begin() + old, text.end(), ',', ' ');
  return text.size() > old;
}

std::bitset<kMaskLength> KeepMask(double ratio) {
  const bool regular = PrefInt(Pref::lidarPattern) == 1;
  RRand48 random(343984784);
  std::bitset<kMaskLength> mask;
  double owed = 0;
  for (int i = 0; i < kMaskLength; ++i) {
    mask[i] = regular ? owed >= 1 : random.NextUniform() < ratio;
    owed += ratio - mask[i];
  }
  return mask;
}

/// Moves the points and gives by how much.
Vector Recenter(std::vector<Vector>& points, double worldSize) {
  MeshBounds bounds;
  for (const Vector& point : points) bounds.Add(point);
  const Vector extent = bounds.high - bounds.low;
  Vector centre = bounds.low + extent / 2;
  const auto isFar = [&](int axis) { return std::abs(centre[axis]) > 4 * extent[axis]; };
  if (Length(centre) <= 2 * worldSize || !(isFar(0) || isFar(1) || isFar(2))) return {};
  for (int axis = 0; axis < 3; ++axis) {
    if (extent[axis] > 6) centre[axis] = std::rint(centre[axis]);
  }
  for (Vector& point : points) point -= centre;
  return centre;
}

}  // namespace

LidarOptions LidarOptions::Current() {
  LidarOptions options =
      rememberedOptions.value_or(LidarOptions{0, PrefBool(Pref::lidarEnCtr), AxisMode(PrefInt(Pref::lidarAxes))});
  options.millionsOfPoints = PrefDouble(Pref::lidarLimit);
  return options;
}

void LidarOptions::Remember() const { rememberedOptions = *this; }

LidarReader::LidarReader(const std::string& path)
    : survey{path}, file_(IsDirectory(path) ? nullptr : OpenFile(path, "rb")), length_(FileLength(path)) {}

LidarReader::LidarReader(LidarSurvey sampled, const LidarOptions& choices, double cameraWorldSize)
    : LidarReader(sampled.path) {
  survey = std::move(sampled);
  options = choices;
  worldSize = cameraWorldSize;
}

double LidarReader::SampleLineLength(int sample) {
  constexpr int64_t kSampleBytes = 32768;
  const int64_t start = sample * length_ / kLidarSamples + length_ / (2 * kLidarSamples);
  if (!IsOpen() || start >= length_ || fseeko(file_.get(), start, SEEK_SET) != 0) return 0;
  std::string bytes(size_t(std::min(kSampleBytes, length_ - start)), '\0');
  if (std::fread(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) return 0;
  const int64_t ends = std::max(std::ranges::count(bytes, '\r'), std::ranges::count(bytes, '\n'));
  if (ends < 2) return -1;
  const size_t first = bytes.find_first_of("\r\n");
  const double average = double(bytes.find_last_of("\r\n") - first) / double(ends - 1);

  // The first whole line after the first line end tells whether the file has colours, and in which range.
  std::string_view rest = std::string_view(bytes).substr(first);
  rest.remove_prefix(std::min(rest.find_first_not_of("\r\n"), rest.size()));
  const size_t end = rest.find_first_of("\r\n");
  if (end == rest.npos || end > kLongestLine) return average;
  std::string text(rest.substr(0, end));
  std::ranges::replace(text, ',', ' ');
  const PointLine line(text);
  survey.hasColors |= line.HasColor();
  for (int i = line.Red(); line.HasColor() && i < line.Red() + 3; ++i) {
    survey.fractionalColors |=
        line.words[i].find('.') != std::string_view::npos || line.values[i] != std::floor(line.values[i]);
  }
  return average;
}

std::optional<LidarSurvey> SurveyLidarFile(const std::string& path) {
  LidarReader reader(path);
  if (!reader.IsOpen()) return std::nullopt;
  double sum = 0;
  int usable = 0;
  for (int k = 0; k < kLidarSamples; ++k) {
    if (const double length = reader.SampleLineLength(k); length > 0) sum += length, ++usable;
  }
  // Without two line ends in any sample the file holds a line or so.
  reader.survey.estimatedPoints = usable ? double(FileLength(path)) / (sum / usable) : 1;
  return std::move(reader.survey);
}

std::optional<LidarCloud> ReadLidarCloud(const LidarSurvey& survey, const LidarOptions& options, double worldSize,
                                         Progress& progress) {
  LidarReader reader(survey, options, worldSize);
  reader.ReadThread(progress);
  return std::move(reader.cloud);
}

void LidarReader::ReadThread(Progress& progress) {
  cloud.reset();
  if (!file_ || fseeko(file_.get(), 0, SEEK_SET) != 0) return;
  const double ratio = options.millionsOfPoints * 1e6 / survey.estimatedPoints, length = double(length_);
  const bool decimate = ratio <= 0.75;
  const std::bitset<kMaskLength> keep = decimate ? KeepMask(ratio) : std::bitset<kMaskLength>().set();
  const bool fractions =
      options.colors == LidarColorMode::Auto ? survey.fractionalColors : options.colors == LidarColorMode::Fractions;
  Transform toScene;
  GetAxisModeConversion(&toScene, nullptr, options.axes);

  LidarCloud read;
  std::vector<Vector>& points = read.geometry.vertices;
  points.reserve(size_t(std::min(1.01 * survey.estimatedPoints * (decimate ? ratio : 1), length / 6)));
  int place = 0;
  bool padding = false, stopped = false;
  const auto addLines = [&](std::string_view text) {
    while (!text.empty() && !padding && !(stopped = progress.Cancelled())) {
      const PointLine line(TakePointLine(text, padding));
      if (line.count < 3 || !keep[place = (place + 1) % kMaskLength]) continue;
      // A point at infinity or at no place would spread the bounds, and with them the recentring, over every point.
      if (!std::isfinite(line.values[0] + line.values[1] + line.values[2])) continue;
      points.push_back(TransformPoint({line.values[0], line.values[1], line.values[2]}, toScene));
      if (!survey.hasColors) continue;
      const auto channel = [&](int i) { return line.values[line.Red() + i] * (fractions ? 255 : 1); };
      read.geometry.colors.push_back(line.HasColor() ? PackVertexColor(channel(0), channel(1), channel(2))
                                                     : kOpaqueBlack);
    }
  };
  std::string text;
  while (!padding && !stopped && ReadBlock(file_.get(), 131072, text)) {
    progress.SetFraction(double(ftello(file_.get())) / length);
    const size_t whole = text.find_last_of(kLineEnds) + 1;
    addLines(std::string_view(text).substr(0, whole));
    text = text.substr(whole, kLongestLine + 1);
  }
  if (!padding && !stopped) addLines(text);
  if (stopped || std::ferror(file_.get())) return;

  const Vector offset = options.recenter && !points.empty() ? Recenter(points, worldSize) : Vector();
  read.report = StringPrintf("Read %d points. ", int(points.size()));
  if (offset != Vector())
    AppendPrintf(read.report, " Offset by %.12lg,%.12lg,%.12lg (Z-Up).", offset.x, offset.y, offset.z);
  if (!read.geometry.colors.empty()) read.report += " Includes color data.";
  if (decimate)
    AppendPrintf(read.report, ratio <= 0.25 ? " Decimated ~%.0lf : 1." : " Decimated ~%.1lf : 1.", 1 / ratio);
  cloud = std::move(read);
}
