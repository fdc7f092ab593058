/*
 * Turns compression settings into one line of text and back, and lists the codecs that each
 * container offers. Parse and Text are the two directions of one format, so a change to its order
 * or punctuation must be made in both. Parse fills a copy of the shared defaults and assigns it
 * whole, so the object is never left half read.
 */
#include "engine/movie/movie_options.h"

#include <cstdio>

#include "core/base/strings.h"

void MovieOptions::Parse(const std::string& text) {
  MovieOptions read = QTMovieDefaults();
  char key[64] = {};
  // Codec and quality must both be read, while the rest may be absent: "qtmov: <hevc>,80" gives 2
  // and keeps the default bit rate and colour. The limit of 60 characters leaves room in the array
  // for the closing null.
  if (std::sscanf(text.c_str(), "qtmov: <%60[^>]>,%d,%lg,%d", key, &read.quality, &read.bitRate, &read.colorChoice) < 2)
    return;
  read.codec = key;
  *this = read;
}

std::string MovieOptions::Text() const {
  return StringPrintf("qtmov: <%s>,%d,%lg,%d", codec.c_str(), quality, bitRate, colorChoice);
}

MovieOptions& QTMovieDefaults() {
  static MovieOptions defaults;
  return defaults;
}

std::span<const MovieCodecChoice> MovieCodecs(bool mp4) {
  constexpr MovieCodecChoice kH264{"H.264", "h264", false, true}, kJpeg{"JPEG", "jpeg", true, false},
      kHevc{"H.265/HEVC", "hevc", false, true}, kHevcAlpha{"HEVC+Alpha", "hevcalpha", false, true},
      kNone{"None", "none", false, false};
  // Static, because the returned span points into these arrays after the function has ended.
  static constexpr MovieCodecChoice kMp4[] = {kH264, kJpeg, kHevc, kHevcAlpha, kNone};
  static constexpr MovieCodecChoice kMov[] = {kH264,
                                              {"Apple ProRes 422", "prores422", false, false},
                                              {"Apple ProRes 422 LT", "prores422lt", false, false},
                                              {"Apple ProRes 422 HQ", "prores422hq", false, false},
                                              {"Apple ProRes 422 Proxy", "prores422proxy", false, false},
                                              {"Apple ProRes 4444", "prores4444", false, false},
                                              {"Apple ProRes 4444 XQ", "prores4444xq", false, false},
                                              kJpeg,
                                              kHevc,
                                              kHevcAlpha,
                                              kNone};
  if (mp4) return kMp4;
  return kMov;
}
