// The compression settings of written movies.
#pragma once

#include <span>
#include <string>
#include <string_view>

struct MovieOptions {
  std::string codec = "h264";  ///< a key of `MovieCodecs`
  int quality = 75;            ///< 0 to 100, for JPEG
  double bitRate = 16000;      ///< kilobits a second, for H.264 and HEVC
  int colorChoice = -1;        ///< position in `kMovieColorChoices` minus one

  /// Takes the values of a "qtmov: <codec>,quality,rate,colour" text; any other text changes nothing.
  void Parse(const std::string& text);
  std::string Text() const;

  bool IsProRes() const { return codec.starts_with("prores"); }
  bool IsProRes4444() const { return codec.starts_with("prores4444"); }
};

/// What new writers start from; the settings dialog replaces it. Main thread only.
MovieOptions& QTMovieDefaults();

struct MovieCodecChoice {
  const char* label;
  const char* key;
  bool usesQuality, usesBitRate;
};

/// The codecs offered for a container, in the order of the settings dialog.
std::span<const MovieCodecChoice> MovieCodecs(bool mp4);

inline constexpr const char* kMovieColorChoices[] = {"None",  "R.709",          "R.2020",       "ST2084 (PQ)",
                                                     "HLG10", "SD NTSC 525/60", "SD PAL 625/50"};
