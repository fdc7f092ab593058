#include "engine/mesh/files/lidar.h"

#include <array>
#include <bitset>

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
constexpr char kLineEnds[] = "\r\n\xFF";

std::optional<LidarOptions> rememberedOptions;

struct PointLine {
  explicit PointLine(std::string_view line) {
    if (line.size() > kLongestLine) return;
    for (; count < int(values.size()); ++count) {
      words[count] = scan::TakeWord(line);
      const std::optional<double> value = scan::Number<double>(words[count]);
      if (!value) break;
      values[count] = *value;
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

/// The mean length of the whole lines in a sample, or 0. Notes the colours of the first.
double SampleLineLength(std::string_view sample, bool atStart, LidarSurvey& survey) {
  if (!atStart) scan::TakeLine(sample);
  sample = sample.substr(0, sample.find_last_of("\r\n") + 1);
  const double bytes = double(sample.size());
  int lines = 0;
  for (; !sample.empty(); ++lines) {
    const std::string_view text = scan::TakeLine(sample);
    // A file may open with a count of its points.
    if (lines > atStart) continue;
    const PointLine line(text);
    survey.hasColors |= line.HasColor();
    for (int i = line.Red(); line.HasColor() && i < line.Red() + 3; ++i) {
      survey.fractionalColors |= line.words[i].find('.') != text.npos || line.values[i] != std::floor(line.values[i]);
    }
  }
  return lines ? bytes / lines : 0;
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

std::optional<LidarSurvey> SurveyLidarFile(const std::string& path) {
  constexpr int kSamples = 16, kSampleSize = 32768;
  const int64_t length = FileLength(path);
  const FilePtr file = OpenFile(path, "rb");
  if (!file || length <= 0 || IsDirectory(path)) return std::nullopt;
  LidarSurvey survey{path};
  const bool small = length <= kSampleSize;
  double sum = 0;
  int usable = 0;
  for (int k = 0; k < (small ? 1 : kSamples); ++k) {
    std::string sample;
    if (fseeko(file.get(), small ? 0 : k * length / kSamples + length / (2 * kSamples), SEEK_SET) != 0) continue;
    ReadBlock(file.get(), kSampleSize, sample);
    const double lineLength = SampleLineLength(small ? sample + "\n" : sample, small, survey);
    sum += lineLength;
    usable += lineLength > 0;
  }
  survey.estimatedPoints = usable ? length / (sum / usable) : 1;
  return survey;
}

std::optional<LidarCloud> ReadLidarCloud(const LidarSurvey& survey, const LidarOptions& options, double worldSize,
                                         Progress& progress) {
  const FilePtr file = OpenFile(survey.path, "rb");
  if (!file) return std::nullopt;
  const double ratio = options.millionsOfPoints * 1e6 / survey.estimatedPoints,
               length = double(FileLength(survey.path));
  const bool decimate = ratio <= 0.75;
  const std::bitset<kMaskLength> keep = decimate ? KeepMask(ratio) : std::bitset<kMaskLength>().set();
  const bool fractions =
      options.colors == LidarColorMode::Auto ? survey.fractionalColors : options.colors == LidarColorMode::Fractions;
  Transform toScene;
  GetAxisModeConversion(&toScene, nullptr, options.axes);

  LidarCloud cloud;
  std::vector<Vector>& points = cloud.geometry.vertices;
  points.reserve(size_t(std::min(1.01 * survey.estimatedPoints * (decimate ? ratio : 1), length / 6)));
  int place = 0;
  bool padding = false;
  const auto addLines = [&](std::string_view text) {
    while (!text.empty() && !padding) {
      const PointLine line(TakePointLine(text, padding));
      if (line.count < 3 || !keep[place = (place + 1) % kMaskLength]) continue;
      points.push_back(TransformPoint({line.values[0], line.values[1], line.values[2]}, toScene));
      if (!survey.hasColors) continue;
      const auto channel = [&](int i) { return line.values[line.Red() + i] * (fractions ? 255 : 1); };
      cloud.geometry.colors.push_back(line.HasColor() ? PackVertexColor(channel(0), channel(1), channel(2))
                                                      : kOpaqueBlack);
    }
  };
  std::string text;
  while (!padding && ReadBlock(file.get(), 131072, text)) {
    if (!progress.Step(double(ftello(file.get())), length)) return std::nullopt;
    const size_t whole = text.find_last_of(kLineEnds) + 1;
    addLines(std::string_view(text).substr(0, whole));
    text = text.substr(whole, kLongestLine + 1);
  }
  if (!padding) addLines(text);
  if (std::ferror(file.get())) return std::nullopt;

  const Vector offset = options.recenter && !points.empty() ? Recenter(points, worldSize) : Vector();
  cloud.report = StringPrintf("Read %d points. ", int(points.size()));
  if (offset != Vector())
    AppendPrintf(cloud.report, " Offset by %.12lg,%.12lg,%.12lg (Z-Up).", offset.x, offset.y, offset.z);
  if (survey.hasColors) cloud.report += " Includes color data.";
  if (decimate)
    AppendPrintf(cloud.report, ratio <= 0.25 ? " Decimated ~%.0lf : 1." : " Decimated ~%.1lf : 1.", 1 / ratio);
  return cloud;
}
