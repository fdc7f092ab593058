/*
 * Turns the options text of an image writer into numbers and back, and holds the last remembered
 * choice of each format for the whole process. Formats with a single number keep it in an atomic,
 * while the two EXR values sit behind a mutex so that a compression is never paired with another
 * choice's level. `Parse` falls back on the remembered value, and `Remember` replaces it and
 * returns a text that `Parse` can read.
 */
#include "engine/formats/output_options.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/base/strings.h"
#include "core/os/assertion.h"

namespace {

NumberOutputOption dpx{
    "dpx", 0, "Write squished 10-bit DPX files? ", "Moravelle DPX File Format Writer", "g.dpx_do_compress", 0};
NumberOutputOption sgi{
    "sgi", 0, "Write compressed SGI files? ", "Moravelle SGI File Format Writer", "g.sgi_do_compress", 0};
NumberOutputOption targa{
    "tga", 0, "Write compressed Targa files? ", "Moravelle Targa File Format Writer", "g.tga_do_compress", 0};
NumberOutputOption tiff{
    "tif", 0, "Write compressed(LZW) TIFF files? ", "Moravelle TIFF File Format Writer", "g.tif_do_compress", 0};
NumberOutputOption jpeg{"jpg", 100, "Quality (0-100)", "JPEG Compression Setting", nullptr, 85};

std::mutex exrMutex;
ExrOptions rememberedExr;

}  // namespace

// The blank in "jpg: 85" is skipped by %d, which gives 85. Another format's prefix, or no number
// after the colon, gives the remembered value.
int NumberOutputOption::Parse(const std::string& text) const {
  if (text == "none") return none;
  const std::string lead = std::string(prefix) + ":";
  int value = 0;
  return text.starts_with(lead) && std::sscanf(text.c_str() + lead.size(), "%d", &value) == 1 ? value
                                                                                              : remembered.load();
}

std::string NumberOutputOption::Remember(int value) {
  remembered = value;
  return StringPrintf("%s: %d", prefix, value);
}

NumberOutputOption& OutputOption(OutputOptionsKind kind) {
  switch (kind) {
    case OutputOptionsKind::Dpx: return dpx;
    case OutputOptionsKind::Sgi: return sgi;
    case OutputOptionsKind::Targa: return targa;
    case OutputOptionsKind::Tiff: return tiff;
    case OutputOptionsKind::Jpeg: return jpeg;
    default: AssertFailed("the format's option is one number");
  }
}

ExrOptions ExrOptions::Parse(const std::string& text) {
  // Differs from a default ExrOptions, whose compression is 1; the level stays at 45.
  if (text == "none") return {.compression = 0};
  const std::lock_guard lock(exrMutex);
  ExrOptions options = rememberedExr;
  char name[201];
  // 200 characters and the NUL fill `name`. "exr: <PIZ Wavelet>,45" gives index 4, and an unknown
  // name leaves the remembered compression.
  if (std::sscanf(text.c_str(), "exr: <%200[^>]>", name) == 1)
    for (int i = 0; i < int(std::size(kExrCompressionNames)); ++i)
      if (EqualsNoCase(name, kExrCompressionNames[i])) options.compression = i;
  // Read independently of the name, so an unknown compression still takes its level from the text.
  if (const size_t level = text.find(">,"); level != text.npos) options.dwaLevel = std::atof(text.c_str() + level + 2);
  return options;
}

std::string ExrOptions::Remember() const {
  // A value outside the table is remembered as 0, which keeps the lookup below within bounds.
  const bool known = compression >= 0 && compression < int(std::size(kExrCompressionNames));
  const std::lock_guard lock(exrMutex);
  rememberedExr = {known ? compression : 0, dwaLevel};
  return StringPrintf("exr: <%s>,%g", kExrCompressionNames[rememberedExr.compression], dwaLevel);
}
