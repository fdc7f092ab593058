// The options texts of the image writers. "none" selects a format's fixed default, and a text that doesn't parse the
// remembered one. A settings dialog shows what `Parse` gives and, when confirmed, takes the text that `Remember`
// returns.
#pragma once

#include <atomic>
#include <string>

#include "engine/formats/movie_output.h"

/// An option that is one number: "jpg: 85", "tga: 1".
struct NumberOutputOption {
  const char* prefix;
  int none;
  const char* question;  ///< for yes-or-no options; "(yes)" or "(no)" follows it
  const char* caption;
  const char* viewStateKey;  ///< under which a project's view state keeps `remembered`; null when it doesn't
  std::atomic<int> remembered;

  int Parse(const std::string& text) const;
  std::string Remember(int value);
};

/// For Dpx (squished to 10 bits), Sgi, Targa, Tiff (compressed) and Jpeg (quality, 0 to 100).
NumberOutputOption& OutputOption(OutputOptionsKind kind);

/// Indexed by the OpenEXR compression value.
inline constexpr const char* kExrCompressionNames[] = {"None",         "Run-length",   "ZIP-scanline", "ZIP-block",
                                                       "PIZ Wavelet",  "PXR Lossy",    "Block 4x4",    "Block 4x4 Flat",
                                                       "DWAA32 Lossy", "DWAB256 Lossy"};

/// "exr: <PIZ Wavelet>,45"
struct ExrOptions {
  int compression = 1;
  double dwaLevel = 45;

  static ExrOptions Parse(const std::string& text);
  std::string Remember() const;
};
