/*
 * Converts records of a clip into named text entries of a MetaDict. The functions are independent
 * of each other and share only the dictionary they write to, so a caller may run them in any
 * order. Numbers are formatted on the way in, and most optional values that are absent leave no
 * entry.
 */
#include "programs/framehost/arri_metadata.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace {

// The result is cut at 95 characters, the buffer less its NUL.
std::string Format(const char* format, auto... values) {
  char text[96];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

void StoreMember(const std::string& name, const nlohmann::json& value, MetaDict& m) {
  if (name == "lensSqueezeFactor" && value.is_object() && value.contains("numerator") &&
      value.contains("denominator")) {
    // A squeeze of 2/1 is stored as "2.000000". Members that are not numbers make get throw, which
    // AddDescriptiveItem catches.
    const double squeeze = value["numerator"].get<double>() / value["denominator"].get<double>();
    m.Set("anamorphicSqueeze", Format("%f", squeeze));
    return;
  }
  // A string is taken without its quotes; anything else is stored as JSON text, so nested objects
  // stay in one entry.
  const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
  if (name == "converter" && (text == "-1" || text == "4294967.5")) return;
  if (!text.empty()) m.Set(name, text);
}

}  // namespace

std::optional<std::string> AddDescriptiveItem(const std::string& json, MetaDict& m) {
  try {
    const nlohmann::json item = nlohmann::json::parse(json);
    if (item.is_object()) {
      for (const auto& [name, value] : item.items()) StoreMember(name, value, m);
    } else if (item.is_array()) {
      // Array elements have no names and are stored under their positions, "0", "1" and so on.
      for (size_t i = 0; i < item.size(); ++i) StoreMember(std::to_string(i), item[i], m);
    } else {
      StoreMember("", item, m);
    }
    return std::nullopt;
  } catch (const nlohmann::json::exception& error) {
    // Members stored before the error remain in the dictionary.
    return std::string(error.what());
  }
}

void AddTimecodeMetadata(const MxfTimecode& timecode, int64_t frameIndex, MetaDict& m) {
  const double rate = double(timecode.rateNumerator) / timecode.rateDenominator;
  int64_t n = frameIndex;
  const char* separator = ":";
  if (timecode.dropFrame) {
    // Two labels are dropped at the start of each minute but every tenth.
    const int64_t perTenMinutes = int64_t(600 * rate - 18);
    // Turns a frame index into a label count by adding the skipped labels: 18 for each full ten
    // minutes, then 2 for each further minute begun after the first. At rate 30/1, index 1800
    // gains 2 and reads 00:01:00;02; index 17982 gains 18 and reads 00:10:00;00.
    const int64_t q = n / perTenMinutes, r = n % perTenMinutes;
    int64_t add = 18 * q;
    if (r >= 60 * rate) add += 2 * (int64_t(r - 60 * rate) / int64_t(60 * rate - 2)) + 2;
    n += add;
    separator = ";";
  }
  const double t = double(n + timecode.start), seconds = t / rate;
  const int hours = int(seconds / 3600);
  const int minutes = int(seconds / 60 - hours * 60);
  const int secs = int(seconds - hours * 3600 - minutes * 60);
  // What is left after the whole seconds: count 1802 at rate 30 leaves 1802 - 60 * 30 = 2.
  const int frames = int(t - (hours * 3600 + minutes * 60 + secs) * rate);
  m.Set("timeCode", Format("%02d:%02d:%02d%s%02d", hours, minutes, secs, separator, frames));
  m.Set("dropframe", Format("%u", unsigned(timecode.dropFrame)));
}

void AddLensAndExposureMetadata(const MxfDynamicMetadata& f, MetaDict& m) {
  if (f.focusDistance) {
    m.Set("FocusDistance", Format("%d", int(*f.focusDistance)));
    m.Set("focus", Format("%d", int(*f.focusDistance)));
  }
  if (f.effectiveFocal) m.Set("AxialEffectiveFocalLength", Format("%d", int(*f.effectiveFocal)));
  if (f.nominalFocal) m.Set("AxialNominalFocalLength", Format("%d", int(*f.nominalFocal)));
  // The effective focal length wins unless it is absent or 0; then the nominal one is used. The
  // result is divided by 1000, so 50000 becomes "50".
  const std::optional<uint32_t> focal = f.effectiveFocal && *f.effectiveFocal > 0 ? f.effectiveFocal : f.nominalFocal;
  if (focal && *focal > 0) m.Set("focal", Format("%g", *focal * 0.001));
  if (f.linearIris) {
    m.Set("LinearIris", Format("%d", int(*f.linearIris)));
    // The constant is the logarithm of √2, so each 1000 more multiplies the f-number by √2: 1000
    // gives 1, 3000 gives 2.
    m.Set("fnumber", Format("%g", std::exp((*f.linearIris / 1000.0 - 1) * 0.34657359027997264)));
  }
  const double exposure = double(f.exposureNumerator) / f.exposureDenominator;
  const double rate = double(f.rateNumerator) / f.rateDenominator;
  m.Set("exposure", Format("%g", exposure));
  m.Set("framesPerSecond", Format("%g", rate));
  // The shutter angle in degrees: an exposure of 1/48 s at 24 frames a second is half the frame
  // time, so 180.
  m.Set("shutter", Format("%g", exposure * rate * 360));
  m.Set("AveragedFrames", Format("%u", f.averagedFrames));
  m.Set("NdFilterIndex", Format("%d", int(f.ndFilterIndex)));
  if (f.ndFilterDensity) m.Set("NdFilterDensity", Format("%g", double(*f.ndFilterDensity)));
  m.Set("ColorTemperature", Format("%d", int(f.colourTemperature)));
  m.Set("Tint", Format("%g", double(f.tint)));
  m.Set("ExposureIndex", Format("%u", f.exposureIndex));
}

void AddShootDateMetadata(const std::optional<MxfTimeStamp>& stamp, MetaDict& m) {
  if (!stamp) return;
  // Joins the two bytes by hand, whatever the machine's byte order: 7 and 208 make 2000.
  const int year = stamp->year[0] << 8 | stamp->year[1];
  m.Set("shootDate", Format("%04d-%02d-%02d", year, stamp->month, stamp->day));
  // The fourth field is quarterMs as stored, not a frame number.
  m.Set("shootTime", Format("%02d:%02d:%02d:%02d", stamp->hour, stamp->minute, stamp->second, stamp->quarterMs));
}
