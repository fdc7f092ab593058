// Writing pictures: the writer interface and the image-sequence writers. `NewMovieOutput`, which also knows movies, is
// in engine/movie/qt_movie_output.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/image/img_buffer.h"

class MrvI;

struct MovieOutputSettings {
  std::string path;  ///< for a sequence, the name of its first frame
  int width = 0, height = 0;
  double pixelAspect = 1;
  double frameRate = 0;
  bool rgbIncluded = true, depthIncluded = false, alphaIncluded = false;
  std::string options;  ///< a text of output_options.h; empty for the format's remembered choice
  std::string comment;  ///< a text to keep with the file, for a writer whose format has a place for one

  // The rest is for the callers; writers ignore it.
  int renderQuality = 1;
  bool showAllItems = false, showGrid = true, squarePixels = true, meshesIncluded = false;
  int everyNth = 1;
  int skipOption = 0;
  std::string presetName, extraText;
  MrvI* scene = nullptr;
  int shot = -1;
  bool automatic = false;  ///< started by a script or batch processing
  bool openWhenDone = true;

  bool IsRgbOnly() const { return rgbIncluded && !depthIncluded && !alphaIncluded; }
};

/// Which settings dialog goes with a writer.
enum class OutputOptionsKind { None, Dpx, Sgi, Targa, Tiff, Jpeg, Exr, Movie };

enum class OutputAlpha { Never = 0, WithRgb = 1, AlsoAlone = 2 };

/// Used for one output, in this order: `Configure`, any number of writes, `Finish`. A failure answers false and is
/// reported through media_report.h.
class BaseMovieOutput {
 public:
  virtual ~BaseMovieOutput() = default;

  /// Whether the channels of a rendered preview can be written.
  virtual bool Accepts(const MovieOutputSettings& settings) const = 0;
  /// Whether the channels of Save Sequence can be written.
  virtual bool AcceptsSequence(const MovieOutputSettings& settings) const = 0;
  virtual bool Configure(const MovieOutputSettings& settings) = 0;

  /// Writes one file, or appends a frame to a movie (which ignores `path`).
  virtual bool WriteFrame(const std::string& path, const ImgBuffer& image) = 0;
  /// A depth frame: width × height values from 0 (near) to 1, rows bottom to top.
  virtual bool WriteFloatMask(const float* depth) = 0;
  /// A rendered frame: width × height R, G, B, A bytes, rows bottom to top. Sequences then step the number in their
  /// path.
  virtual bool WriteRGBA8(const uint8_t* pixels) = 0;
  /// False means that data may be lost.
  virtual bool Finish() = 0;

  virtual OutputOptionsKind OptionsKind() const { return OutputOptionsKind::None; }
  bool HasOptions() const { return OptionsKind() != OutputOptionsKind::None; }
  virtual bool IsMovie() const { return false; }
  /// `WriteFrame` may be called for different frames from several threads.
  bool CanWriteConcurrently() const { return !IsMovie(); }
  virtual OutputAlpha AlphaSupport() const = 0;
  /// Without its dot.
  virtual std::string_view Extension() const = 0;
};

/// What writers share: their settings, and turning depth and rendered frames into images.
class MovieWriterCommon : public BaseMovieOutput {
 public:
  /// Exactly one of colour and depth.
  bool Accepts(const MovieOutputSettings& settings) const override;
  bool AcceptsSequence(const MovieOutputSettings& settings) const override;
  bool Configure(const MovieOutputSettings& settings) override;
  bool WriteFloatMask(const float* depth) override;
  bool WriteRGBA8(const uint8_t* pixels) override;
  bool Finish() override { return true; }
  OutputAlpha AlphaSupport() const override { return OutputAlpha::WithRgb; }

 protected:
  virtual bool WriteRendered(const std::string& path, const ImgBuffer& image) { return WriteFrame(path, image); }
  int Channels() const { return settings_.alphaIncluded ? 4 : 3; }

  MovieOutputSettings settings_;
};

/// The writer for "bmp", "cin", "dpx", "exr", "jpg", "png", "sgi", "tga", "tif" or "tiff", in any case and with or
/// without the dot; else null.
std::unique_ptr<BaseMovieOutput> NewImageOutput(std::string_view extension);

/// Writes one image in the format of the path's extension, with alpha when its alpha kind is not kAlphaNone; the
/// comment goes to the writer's settings.
bool SaveImageFile(const std::string& path, const ImgBuffer& image, std::string_view options = {},
                   double pixelAspect = 1, std::string_view comment = {});
