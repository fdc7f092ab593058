// What opening a shot finds out about its footage, as far as that needs no scene.
#pragma once

#include <cstdint>
#include <string>

/// The data of `ShotInfo`, the working record of a shot that is being opened, re-read or edited.
struct ShotInfoData {
  int shot = -1;
  std::string fileName;
  char fileKind = '?';  ///< the reader's format code
  int depthCode = -1;
  int64_t frameBytes = 0, alphaBytes = 0;  ///< of a processed frame; doubled for stereo
  int frames = 0;                          ///< in fields for interlaced shots
  int srcWidth = 0, srcHeight = 0;         ///< the first frame as read
  int outWidth = 0, outHeight = 0;         ///< after the preprocessor
  int readWidth = 0, readHeight = 0;       ///< the source size at the last successful read
  bool hasAlpha = false;                   ///< a separate alpha image was merged in
  double originalAspect = 0;
  int fieldsFactor = 1;
  int timeShift = 0;          ///< frames added at the start while the images change
  bool changeImages = false;  ///< the record belongs to a change of the shot's images
};

/// "01:00:00:02", or drop-frame "01:00:00;02", as a count of frames at a whole rate; -1 when it doesn't parse.
int TimecodeToFrame(const std::string& text, int rate);
