/*
 * Connects the common output interface to AVMovieWriter: it picks a writer by extension, reads the
 * options text and packs each image into the block of A, R, G, B samples that the encoder takes.
 * Configure must come first, as later steps use the settings it keeps. The first frame fixes depth
 * and alpha in layout_ and later frames are packed to match. Failures go through Check, which
 * reports them with the movie's path and hands the result on.
 */
#include "engine/movie/qt_movie_output.h"

#include <algorithm>

#include "core/base/strings.h"
#include "engine/formats/image_rows.h"
#include "engine/formats/media_report.h"

std::unique_ptr<BaseMovieOutput> NewMovieOutput(std::string_view extension) {
  if (extension.starts_with('.')) extension.remove_prefix(1);
  const bool mp4 = EqualsNoCase(extension, "mp4");
  if (mp4 || EqualsNoCase(extension, "mov")) return std::make_unique<QTMovieOutput>(mp4);
  return NewImageOutput(extension);
}

MovieOptions QTMovieOutput::OptionsOf(const MovieOutputSettings& settings) const {
  // This copy dates from the writer's construction and counts when the text can't be read. A
  // readable text that leaves values out takes them from the shared defaults of the moment.
  MovieOptions options = defaults_;
  options.Parse(settings.options);
  // AVMovieWriter refuses ProRes outside a ".mov" file, so H.264 stands in.
  if (mp4_ && options.IsProRes()) options.codec = "h264";
  return options;
}

bool QTMovieOutput::Check(bool succeeded, std::string_view reason) const {
  if (!succeeded) ReportWriteError(settings_.path, reason);
  return succeeded;
}

bool QTMovieOutput::AcceptsSequence(const MovieOutputSettings& settings) const {
  // Alpha is accepted only along with colour and in ProRes 4444. An MP4 movie therefore refuses
  // it, since OptionsOf has already replaced ProRes there.
  return !settings.alphaIncluded || (settings.rgbIncluded && OptionsOf(settings).IsProRes4444());
}

bool QTMovieOutput::Configure(const MovieOutputSettings& settings) {
  // Stored before anything can fail, because Check takes the path from it.
  settings_ = settings;
  const MovieOptions options = OptionsOf(settings);
  writesAlpha_ = settings.alphaIncluded && options.IsProRes4444();
  layout_.reset();
  return Check(encoder_.Configure(settings.path, settings.width, settings.height, settings.pixelAspect,
                                  settings.frameRate, options),
               "The movie can't be created with this path, size, frame rate and codec");
}

namespace {

/// One frame's block: each pixel A, R, G, B, of 16-bit big-endian samples when `wide`, else bytes. Without `alpha`, A
/// is opaque.
std::vector<uint8_t> PackArgb(const ImgBuffer& image, bool wide, bool alpha) {
  const int width = image.Width(), height = image.Height();
  const size_t pixelBytes = wide ? 8 : 4;
  // The product starts from a size_t, so it isn't computed in int: 1920 × 1080 wide pixels need
  // 16,588,800 bytes.
  std::vector<uint8_t> block(pixelBytes * width * height);
  uint8_t* out = block.data();
  if (wide) {
    std::vector<uint16_t> row;
    for (int y = 0; y < height; ++y) {
      GetInterleavedRow(image, y, 4, row);
      for (int x = 0; x < width; ++x, out += 8) {
        const uint16_t* rgba = &row[4 * size_t(x)];
        const uint16_t argb[4] = {alpha ? rgba[3] : uint16_t(65535), rgba[0], rgba[1], rgba[2]};
        for (int c = 0; c < 4; ++c) {
          // Shifting gives the high byte first on any machine: 0x1234 is stored as 0x12, 0x34.
          out[2 * c] = uint8_t(argb[c] >> 8);
          out[2 * c + 1] = uint8_t(argb[c]);
        }
      }
    }
  } else {
    std::vector<uint8_t> row;
    for (int y = 0; y < height; ++y) {
      GetInterleavedRow(image, y, 4, row);
      for (int x = 0; x < width; ++x, out += 4) {
        const uint8_t* rgba = &row[4 * size_t(x)];
        out[0] = alpha ? rgba[3] : 255;
        out[1] = rgba[0];
        out[2] = rgba[1];
        out[3] = rgba[2];
      }
    }
  }
  return block;
}

}  // namespace

bool QTMovieOutput::WriteFrame(const std::string&, const ImgBuffer& image) {
  if (!Check(image.Width() == settings_.width && image.Height() == settings_.height,
             "A frame has another size than the movie"))
    return false;
  // Must precede the encoder's WriteFrame, which starts the movie and so closes it to metadata.
  if (!encoder_.IsStarted())
    for (const auto& [name, value] : image.Meta()) encoder_.AddMetadata(name, value);

  // ProRes keeps the depth of a 16-bit or floating-point picture; every other movie goes as 8 bits. The first frame
  // decides for the movie.
  if (!layout_)
    layout_.emplace(OptionsOf(settings_).IsProRes() && (image.Is16Bit() || image.FloatKind() != kFloatKindNone),
                    writesAlpha_ && image.HasAlpha());
  // A later frame with alpha in a movie that began without it is packed as opaque.
  const auto [wide, alpha] = *layout_;
  // Three channels still take four samples a pixel: a row of 1920 pixels has 7680 bytes, or 15360
  // when wide.
  const int bytesPerRow = (wide ? 8 : 4) * image.Width();
  if (!Check(encoder_.SetPixelLayout(alpha ? 4 : 3, wide ? 16 : 8, bytesPerRow), "The frame layout is not supported"))
    return false;
  return Check(encoder_.WriteFrame(PackArgb(image, wide, alpha)), "A frame could not be encoded or stored");
}

bool QTMovieOutput::Finish() { return Check(encoder_.Finish(), "The movie could not be completed"); }
