// Mattes that come as image files of their own.
#pragma once

#include <string>

#include "engine/formats/frame_names.h"

class ImgBuffer;

enum class AlphaSequenceMode { None = 0, ImageSequence = 1, DngSequence = 2, Movie = 3 };

/// The mode for a shot whose reader has this format code.
AlphaSequenceMode AlphaSequenceModeFor(char readerCode);

/// Knows the alpha file of each frame of a shot: those numbered like `alphaFile` when one is named, else those found
/// beside the shot by the "alphaSuffix" preference. Safe on any thread once made.
class AlphaSequenceLoader {
 public:
  AlphaSequenceLoader() = default;
  AlphaSequenceLoader(const std::string& shotFile, AlphaSequenceMode mode, const std::string& alphaFile);

  /// None when no alpha files were found.
  AlphaSequenceMode Mode() const { return mode_; }
  bool IsExplicit() const { return explicit_; }

  /// Frames beyond the alpha files get the last of them; empty when there is none.
  std::string AlphaFileFor(int frame, const std::string& frameFile) const;

  /// Gives a frame its separate alpha, unless it has a plane of its own and no alpha file was named. True when it did.
  bool Apply(int frame, const std::string& frameFile, ImgBuffer& image) const;

 private:
  bool InitFromAlphaFile(const std::string& alphaFile);
  bool InitFromSuffix(const std::string& shotFile, const std::string& suffix, const std::string& extension);
  bool InitDng(const std::string& shotFile, const std::string& alphaFile, const std::string& suffix,
               const std::string& extension);
  bool InitMovie(const std::string& shotFile, const std::string& suffix, const std::string& extension);
  /// Whether the file numbered 0, or else 1, exists at that width of number; the first found sets the width and the
  /// first number.
  bool ProbeMovieName(const std::string& base, const std::string& extension, int width);
  bool ScanFolder(std::string head, std::string tail);
  bool ScanAroundDigitRun(const std::string& path);
  std::string Padded(int number) const;

  AlphaSequenceMode mode_ = AlphaSequenceMode::None;
  bool explicit_ = false;
  std::string head_, tail_;  // an alpha file's path before and after its number
  std::string highestDigits_;
  DigitRun imageDigits_;       // DNG: where a frame's path has its number
  int first_ = 0, width_ = 0;  // movies: the number of frame 0, and its padding
};

/// Copies a grey image, or the green of a colour one, into the alpha plane. False when unreadable or of another size.
bool ApplyAlphaFile(const std::string& alphaFile, ImgBuffer& image);
