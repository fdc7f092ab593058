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
  MovieOptions options = defaults_;
  options.Parse(settings.options);
  if (mp4_ && options.IsProRes()) options.codec = "h264";
  return options;
}

bool QTMovieOutput::Check(bool succeeded, std::string_view reason) const {
  if (!succeeded) ReportWriteError(settings_.path, reason);
  return succeeded;
}

bool QTMovieOutput::AcceptsSequence(const MovieOutputSettings& settings) const {
  return !settings.alphaIncluded || (settings.rgbIncluded && OptionsOf(settings).IsProRes4444());
}

bool QTMovieOutput::Configure(const MovieOutputSettings& settings) {
  settings_ = settings;
  const MovieOptions options = OptionsOf(settings);
  writesAlpha_ = settings.alphaIncluded && options.IsProRes4444();
  return Check(encoder_.Configure(settings.path, settings.width, settings.height, settings.pixelAspect,
                                  settings.frameRate, options),
               "The movie can't be created with this path, size, frame rate and codec");
}

bool QTMovieOutput::WriteFrame(const std::string&, const ImgBuffer& image) {
  if (!Check(image.Width() == settings_.width && image.Height() == settings_.height,
             "A frame has another size than the movie"))
    return false;
  if (!encoder_.IsStarted())
    for (const auto& [name, value] : image.Meta()) encoder_.AddMetadata(name, value);
  if (!Check(encoder_.Start(writesAlpha_), "The codec could not be started")) return false;

  const MovieRows rows = encoder_.NextFrame();
  std::vector<uint16_t> row;
  for (int y = 0; y < image.Height(); ++y) {
    GetInterleavedRow(image, y, 4, row);
    std::ranges::copy(row, reinterpret_cast<uint16_t*>(rows.top + y * rows.rowBytes));
  }
  return Check(encoder_.WriteFrame(), "A frame could not be encoded or stored");
}

bool QTMovieOutput::Finish() { return Check(encoder_.Finish(), "The movie could not be completed"); }
