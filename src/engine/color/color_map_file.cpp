// The LUT file formats.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/base/files.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "engine/color/color_map.h"
#include "engine/formats/media_report.h"

namespace {

using Triple = std::array<float, 3>;
using ChannelLists = std::array<std::vector<double>, 3>;

constexpr int kLongestSide = 4096;
constexpr int64_t kMostCells = 300 * 300 * 300;

/// How many numbers, up to four, the line starts with.
int ScanTriple(const std::string& line, Triple& values) {
  // Read only to be counted, which lets callers tell exactly three numbers from more.
  float fourth;
  return std::sscanf(line.c_str(), "%f %f %f %f", &values[0], &values[1], &values[2], &fourth);
}

/// Stops at the first word that is no number; true when there are exactly `expected`.
bool ReadNumberList(const std::string& line, int expected, std::vector<double>& list) {
  list.clear();
  for (const std::string& word : SplitWords(line)) {
    const auto number = ParseDouble(word);
    if (!number) return false;
    list.push_back(*number);
  }
  return int(list.size()) == expected;
}

std::string_view FirstWord(std::string_view line) {
  line = Trimmed(line);
  return line.substr(0, line.find_first_of(" \t"));
}

std::vector<double> EvenKnots(double low, double high, size_t count) {
  std::vector<double> knots(count);
  for (size_t i = 0; i < count; ++i) knots[i] = low + (high - low) * i / std::max<size_t>(1, count - 1);
  return knots;
}

// Takes what stands between the first two quotes, or the whole trimmed text when there are fewer
// than two.
std::string TitleOf(std::string_view rest) {
  const size_t open = rest.find('"'), close = rest.find('"', open + 1);
  return std::string(close != rest.npos ? rest.substr(open + 1, close - open - 1) : Trimmed(rest));
}

}  // namespace

// Reads one file's text into one ColorMap, whose private fields it fills as a friend. The map and
// the entry count build up from line to line, so a parser serves for a single Parse; a map left
// half filled by an error is never handed out.
class ColorMapParser {
 public:
  ColorMapParser(const std::string& path, FILETIME lastWrite, std::string_view text) : lines_(SplitLines(text)) {
    map_->path_ = path;
    map_->name_ = SplitPath(path).name;
    map_->lastWrite_ = lastWrite;
  }

  ColorMapPtr Parse(const std::string& extension, bool nameIsPath) {
    const bool read = extension == ".3dl"    ? Read3dl()
                      : extension == ".csp"  ? ReadCsp()
                      : extension == ".ilut" ? ReadColorCurveFile(16384)
                      : extension == ".olut" ? ReadColorCurveFile(4096)
                                             : ReadCube();
    // Done after reading, as a title line may have replaced the name.
    if (nameIsPath) map_->name_ = map_->path_;
    return read ? map_ : nullptr;
  }

 private:
  // The domain is the input span of the 1-D table, the range that of the cube. ReadCube turns them
  // into curves once all lines are read, when the number of table entries is known.
  struct CubeHeader {
    int curveSize = 0;
    Triple domainLow = {0, 0, 0}, domainHigh = {1, 1, 1};
    float rangeLow = 0;
    Triple rangeHigh = {1, 1, 1};
    ChannelLists values;
  };

  bool FailAt(size_t line) const {
    ShowMediaMessage("Moravelle",
                     StringPrintf("Error in colormap information file '%s' line %zu", map_->path_.c_str(), line));
    return false;
  }

  bool HasCube() const { return !map_->cube16_.empty(); }

  bool AllocCube(int red, int green, int blue) {
    // Interpolation reads the cell above on each axis, so a side needs two cells. The product is
    // taken in 64 bits because 4096 cubed exceeds an int.
    if (std::min({red, green, blue}) < 2 || std::max({red, green, blue}) > kLongestSide ||
        int64_t(red) * green * blue > kMostCells)
      return false;
    map_->sides_ = {red, green, blue};
    map_->cube16_.assign(size_t(red) * green * blue, {});
    map_->cubeFloat_.assign(map_->cube16_.size(), {});
    return true;
  }

  /// Surplus entries wrap round to the first cell.
  void PutCubeEntry(const Triple& color, bool blueFastest = false) {
    const auto [red, green, blue] = map_->sides_;
    const size_t entry = entries_++ % map_->cube16_.size();
    // CellIndex has blue fastest, so entries in that order need no conversion. Otherwise red is
    // fastest: with 33 sides, entry 34 is red 1, green 1, blue 0.
    const size_t cell = blueFastest ? entry : map_->CellIndex(entry % red, entry / red % green, entry / red / green);
    // The float cube keeps values beyond 0 to 1, which the 16-bit one can't hold.
    map_->cubeFloat_[cell] = color;
    for (int c = 0; c < 3; ++c)
      map_->cube16_[cell][c] = color[c] > 0 ? uint16_t(std::lrint(std::min(color[c], 1.0f) * 65535.0)) : 0;
  }

  bool ReadCubeLine(const std::string& line, CubeHeader& cube) {
    const std::string_view word = FirstWord(line);
    if (word.empty() || word.starts_with('#')) return true;
    // The word lies inside `line`, so this runs on to the terminating zero of that string.
    const char* rest = word.data() + word.size();
    const auto is = [&](std::string_view keyword) { return EqualsNoCase(word, keyword); };
    int side = 0;
    Triple values;
    if (is("TITLE") || is("BMD_TITLE")) {
      map_->name_ = TitleOf(rest);
      return true;
    }
    if (is("LUT_1D_SIZE")) return std::sscanf(rest, "%d", &cube.curveSize) == 1;
    if (is("LUT_3D_SIZE")) return std::sscanf(rest, "%d", &side) == 1 && AllocCube(side, side, side);
    if (is("LUT_1D_INPUT_RANGE")) {
      if (ScanTriple(rest, values) < 2) return false;
      cube.domainLow.fill(values[0]);
      cube.domainHigh.fill(values[1]);
    } else if (is("LUT_3D_INPUT_RANGE")) {
      if (ScanTriple(rest, values) < 2) return false;
      cube.rangeLow = values[0];
      cube.rangeHigh.fill(values[1]);
    } else if (is("DOMAIN_MIN") || is("DOMAIN_MAX")) {
      if (ScanTriple(rest, is("DOMAIN_MIN") ? cube.domainLow : cube.domainHigh) < 3) return false;
      cube.rangeHigh = cube.domainHigh;
    } else if (ScanTriple(line, values) < 3) {
      return false;
    } else if (int(cube.values[0].size()) < cube.curveSize) {
      // The first curveSize triples belong to the 1-D table and the rest to the cube, so the size
      // lines must come before the data: with LUT_1D_SIZE 16 and LUT_3D_SIZE 2, triples 17 to 24
      // fill the cube.
      for (int c = 0; c < 3; ++c) cube.values[c].push_back(values[c]);
    } else if (HasCube()) {
      PutCubeEntry(values);
    }
    return true;
  }

  bool ReadCube() {
    CubeHeader cube;
    for (size_t i = 0; i < lines_.size(); ++i)
      if (!ReadCubeLine(lines_[i], cube)) return FailAt(i + 1);

    // The curves also bring the cube's input range to 0 … 1.
    for (int c = 0; c < 3; ++c) {
      std::vector<double>& values = cube.values[c];
      const double span = double(cube.rangeHigh[c]) - cube.rangeLow;
      // The cube is looked up from 0 to 1, so the table's outputs are scaled from the cube's
      // range: with a range of 0 to 2, an output of 1 becomes 0.5. An empty span gives 0.
      if (HasCube())
        for (double& value : values) value = span ? (value - cube.rangeLow) / span : 0;
      // Without a table, two knots do the same scaling; for a range of 0 to 1 that is the identity
      // and no curve is kept.
      if (cube.curveSize > 0)
        map_->curves_[c] = MakeColorCurve(EvenKnots(cube.domainLow[c], cube.domainHigh[c], values.size()), values);
      else if (HasCube())
        map_->curves_[c] = MakeColorCurve({cube.rangeLow, cube.rangeHigh[c]}, {0, 1});
    }
    return true;
  }

  bool Read3dl() {
    for (size_t i = 0; i < lines_.size(); ++i) {
      const std::string_view word = FirstWord(lines_[i]);
      if (word.empty() || word.starts_with('#')) continue;
      // The first line with content only gives the side, by its number of words: 17 numbers mean
      // 17 cells a side. Their values aren't used.
      if (!HasCube()) {
        const int side = int(SplitWords(lines_[i]).size());
        if (!AllocCube(side, side, side)) return FailAt(i + 1);
        continue;
      }
      Triple codes;
      const int count = ScanTriple(lines_[i], codes);
      if (count < 3) return FailAt(i + 1);
      // Code 4095 becomes 1. A line with four or more numbers is passed over.
      if (count == 3) PutCubeEntry({codes[0] / 4095, codes[1] / 4095, codes[2] / 4095}, true);
    }
    return true;
  }

  /// After two lines of signature come three for each channel's curve, the cube's sizes and its entries.
  bool ReadCspLine(const std::string& line, int number, int& points, std::vector<double>& inputs) {
    constexpr int kFirstCurveLine = 3, kSizesLine = 12;
    if (number < kFirstCurveLine) return EqualsNoCase(FirstWord(line), number == 1 ? "CSPLUTV100" : "3D");
    if (number == kSizesLine) {
      int red, green, blue;
      return std::sscanf(line.c_str(), "%d %d %d", &red, &green, &blue) == 3 && AllocCube(red, green, blue);
    }
    if (number > kSizesLine) {
      Triple color;
      if (ScanTriple(line, color) != 3) return false;
      PutCubeEntry(color);
      return true;
    }
    const auto [channel, part] = std::div(number - kFirstCurveLine, 3);
    if (part == 0) return std::sscanf(line.c_str(), "%d", &points) == 1;
    std::vector<double> outputs;
    const bool complete = ReadNumberList(line, points, part == 1 ? inputs : outputs);
    if (part == 2) map_->curves_[channel] = MakeColorCurve(inputs, outputs);
    // A short inputs line isn't an error here: its list then doesn't pair up with the outputs, and
    // the channel gets no curve.
    return complete || part == 1;
  }

  bool ReadCsp() {
    int number = 0, points = 0;
    bool inMetadata = false;
    std::vector<double> inputs;
    // Metadata, blank lines and indented lines are skipped without being counted, because `number`
    // decides what a line means. The BEGIN line itself switches the flag on, as it doesn't start
    // with END.
    for (const std::string& line : lines_) {
      if (inMetadata || line.starts_with("BEGIN METADATA"))
        inMetadata = !line.starts_with("END METADATA");
      else if (line.find_first_not_of(" \t\r") == 0 && !ReadCspLine(line, ++number, points, inputs))
        return FailAt(number);
    }
    return true;
  }

  bool ReadColorCurveFile(int expected) {
    ChannelLists values;
    // Lines without three comma-separated integers are passed over, so the count after the loop is
    // what catches a short or damaged file.
    for (const std::string& line : lines_)
      if (int codes[3]; std::sscanf(line.c_str(), "%d,%d,%d", codes, codes + 1, codes + 2) == 3)
        for (int c = 0; c < 3; ++c) values[c].push_back(double(codes[c]) / (expected - 1));
    if (int(values[0].size()) != expected) {
      ShowMediaMessage("Moravelle",
                       StringPrintf("Wrong number of data lines in colormap information file '%s', %d vs expected %d.",
                                    map_->path_.c_str(), int(values[0].size()), expected));
      return false;
    }
    for (int c = 0; c < 3; ++c) map_->curves_[c] = MakeColorCurve(EvenKnots(0, 1, expected), values[c]);
    return true;
  }

  std::shared_ptr<ColorMap> map_ = std::make_shared<ColorMap>();
  std::vector<std::string> lines_;
  size_t entries_ = 0;
};

bool IsColorMapExtension(std::string_view extension) {
  constexpr std::string_view kExtensions[] = {".cube", ".1dlut", ".3dl", ".csp", ".ilut", ".olut"};
  return std::ranges::any_of(kExtensions, [&](std::string_view known) { return extension == known; });
}

ColorMapPtr ReadColorMapFile(const std::string& path, bool nameIsPath) {
  const std::string extension = ToLower(GetExtension(path, true));
  FILETIME lastWrite;
  // The time is taken before the text, so a file rewritten in between is kept with the older time
  // and ColorMapManager::Rescan sees it as changed.
  if (!IsColorMapExtension(extension) || !GetFileModTime(path, &lastWrite)) return nullptr;
  const auto text = ReadWholeFile(path);
  return text ? ColorMapParser(path, lastWrite, *text).Parse(extension, nameIsPath) : nullptr;
}
