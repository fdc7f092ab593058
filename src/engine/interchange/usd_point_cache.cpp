/*
 * Builds a whole USD text layer in memory and writes it with one call at the end. Small formatters
 * turn numbers, vectors and strings into the layer's notation, and the writer joins their output
 * once the prim type, identifier and extension have passed. It then asks the caller's frame source
 * for the frames in ascending order, one call each, reusing the same two lists. No state outlives
 * a call, but the text grows with frames times points.
 */
#include "engine/interchange/usd_point_cache.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <iterator>
#include <span>

#include "core/base/files.h"
#include "core/base/paths.h"
#include "core/base/strings.h"
#include "core/base/utf8.h"
#include "engine/interchange/usd/unicode_identifier_ranges.h"

namespace {

/// The shortest text that reads back as the same float.
std::string FloatText(float value) {
  char text[32];
  // Nine significant digits identify any float, so the loop ends with an exact text at the latest
  // there; 0.1f already stops at six as "0.1". NaN equals nothing, so it runs through all four
  // tries.
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, double(value));
    if (std::strtof(text, nullptr) == value) break;
  }
  std::string out = text;
  if (out == "inf") return "inf";
  if (out == "-inf") return "-inf";
  if (out == "nan" || out == "-nan") return "nan";
  return out;
}

std::string DoubleText(double value) {
  char text[32];
  // Seventeen digits bring any finite double back exactly, though not in the shortest form: 24
  // gives "24", but 0.1 gives "0.10000000000000001".
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string Triple(const Vector3f& v) {
  return "(" + FloatText(v.x) + ", " + FloatText(v.y) + ", " + FloatText(v.z) + ")";
}

std::string TripleArray(const std::vector<Vector3f>& values) {
  std::string text = "[";
  for (size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + Triple(values[i]);
  return text + "]";
}

/// A USD string literal.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // The escape goes in before the character itself, so a"b becomes "a\"b". A newline must become
    // two characters, as a literal in single quote marks can't span lines.
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Needs ranges sorted by `first` and not overlapping: the last range that starts at or before `c`
// is then the only one that can hold it. With 10-20 and 30-40, 25 lands on 10-20 and fails against
// its end.
bool InRanges(std::span<const unicode_identifier::CodePointRange> ranges, char32_t c) {
  const auto after = std::ranges::upper_bound(ranges, c, {}, &unicode_identifier::CodePointRange::first);
  return after != ranges.begin() && c <= std::prev(after)->last;
}

}  // namespace

bool IsUsdIdentifier(std::string_view text) {
  if (text.empty()) return false;
  bool first = true;
  while (!text.empty()) {
    int length = 1;
    const int32_t c = DecodeUtf8(text, &length);
    if (c < 0) return false;
    // Setting bit 0x20 folds ASCII capitals onto small letters: 'Z' (0x5A) becomes 'z' (0x7A).
    const bool letter = c == '_' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    const bool ok = c < 0x80 ? letter || (!first && c >= '0' && c <= '9')
                    : first  ? InRanges(unicode_identifier::kStartRanges, char32_t(c))
                             : InRanges(unicode_identifier::kContinueRanges, char32_t(c));
    if (!ok) return false;
    first = false;
    text.remove_prefix(size_t(length));
  }
  return true;
}

bool WriteUSDPointCache(const std::string& outputPath, const USDPointCacheParams& params,
                        const PointCacheFrameSource& frameSource, std::string& errorText) {
  if (params.primType != "Mesh" && params.primType != "Points") {
    errorText = "Unsupported USD point cache prim type " + params.primType;
    return false;
  }
  if (!IsUsdIdentifier(params.primName)) {
    errorText = "Invalid USD prim name " + params.primName;
    return false;
  }
  const std::string extension = ToLower(GetExtension(outputPath, true));
  if (extension != ".usda" && extension != ".usd") {
    errorText = "Could not write USD file " + outputPath;
    return false;
  }
  std::string text = "#usda 1.0\n(\n";
  text += "    defaultPrim = " + Quoted(params.primName) + "\n";
  text += "    doc = " + Quoted(params.documentation) + "\n";
  text += "    endTimeCode = " + DoubleText(params.endFrame) + "\n";
  text += "    framesPerSecond = " + DoubleText(params.framesPerSecond) + "\n";
  text += "    metersPerUnit = " + DoubleText(params.metersPerUnit) + "\n";
  text += "    startTimeCode = " + DoubleText(params.startFrame) + "\n";
  // Equal to framesPerSecond, so one time code is one frame and the sample keys below are plain
  // frame numbers.
  text += "    timeCodesPerSecond = " + DoubleText(params.framesPerSecond) + "\n";
  text += "    upAxis = \"Y\"\n)\n\n";
  text += "def " + params.primType + " " + Quoted(params.primName) + "\n{\n";
  // The layer groups samples by attribute while the source delivers them by frame, so one pass
  // fills three texts that are joined afterwards.
  std::string points, extent, normals;
  std::vector<Vector3f> framePoints, frameNormals;
  for (int frame = params.startFrame; frame <= params.endFrame; ++frame) {
    framePoints.clear();
    frameNormals.clear();
    frameSource(frame, framePoints, params.writeNormals ? &frameNormals : nullptr);
    // The box starts inside out, so the first point sets both corners. A frame without points
    // keeps these limits as its extent.
    Vector3f least{FLT_MAX, FLT_MAX, FLT_MAX}, most{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const Vector3f& p : framePoints) {
      least = {std::min(least.x, p.x), std::min(least.y, p.y), std::min(least.z, p.z)};
      most = {std::max(most.x, p.x), std::max(most.y, p.y), std::max(most.z, p.z)};
    }
    const std::string time = "        " + DoubleText(frame) + ": ";
    points += time + TripleArray(framePoints) + ",\n";
    extent += time + "[" + Triple(least) + ", " + Triple(most) + "],\n";
    if (params.writeNormals) normals += time + TripleArray(frameNormals) + ",\n";
  }
  text += "    float3[] extent.timeSamples = {\n" + extent + "    }\n";
  if (params.writeNormals) {
    text += "    normal3f[] normals (\n        interpolation = \"vertex\"\n    )\n";
    text += "    normal3f[] normals.timeSamples = {\n" + normals + "    }\n";
  }
  text += "    point3f[] points.timeSamples = {\n" + points + "    }\n}\n\n";
  if (!WriteWholeFile(outputPath, text)) {
    errorText = "Could not write USD file " + outputPath;
    return false;
  }
  return true;
}
