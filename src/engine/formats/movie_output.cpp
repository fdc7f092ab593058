/*
 * Turns rendered and depth frames into images and hands them to a format's writer. Depth goes
 * through WriteFloatMask into WriteRGBA8, which builds an image and passes it to WriteRendered, by
 * default the writer's own WriteFrame. SaveImageFile takes a writer from NewImageOutput through
 * its whole life for a single picture.
 */
#include "engine/formats/movie_output.h"

#include "core/base/paths.h"
#include "core/base/strings.h"
#include "engine/formats/stills/codec.h"
#include "engine/formats/stills/writers.h"

bool MovieWriterCommon::Accepts(const MovieOutputSettings& settings) const {
  return settings.rgbIncluded != settings.depthIncluded;
}

bool MovieWriterCommon::AcceptsSequence(const MovieOutputSettings& settings) const {
  if (!settings.alphaIncluded || AlphaSupport() == OutputAlpha::AlsoAlone) return true;
  // Under WithRgb, alpha without colour is refused; under Never, any alpha is.
  return AlphaSupport() == OutputAlpha::WithRgb && settings.rgbIncluded;
}

bool MovieWriterCommon::Configure(const MovieOutputSettings& settings) {
  settings_ = settings;
  // WriteRGBA8 writes to this path, so its extension follows the writer, whatever the caller gave.
  settings_.path = ReplaceExtension(settings.path, Extension());
  return true;
}

bool MovieWriterCommon::WriteFloatMask(const float* depth) {
  // Alpha keeps this initial 255, as the loop sets only the colours. Depth is inverted there, so
  // near is bright and far is dark.
  std::vector<uint8_t> pixels(size_t(settings_.width) * settings_.height * 4, 255);
  for (size_t i = 0; i < pixels.size(); i += 4)
    pixels[i] = pixels[i + 1] = pixels[i + 2] = 255 - stills::ToByte(*depth++);
  return WriteRGBA8(pixels.data());
}

bool MovieWriterCommon::WriteRGBA8(const uint8_t* pixels) {
  const int width = settings_.width, height = settings_.height;
  // The image is built inside the guard because its constructor can throw ImageFileError, which
  // mustn't leave a writer.
  const bool written = stills::GuardedWrite(settings_.path, {}, [&] {
    ImageAssembler image(width, height, kDepth8, true, {.wantAlpha = 1});
    // Input starts at the bottom: in a frame 1080 high, y 0 goes to row 1079.
    for (int y = 0; y < height; ++y) image.PutRow(height - 1 - y, pixels + size_t(y) * width * 4, 4);
    return WriteRendered(settings_.path, *image.Image());
  });
  // Steps after a failed write too, so later frames keep their own numbers. This changes
  // settings_.path, so a sequence's calls must come one at a time, in frame order.
  if (!IsMovie()) AdjustFrameNumber(settings_.path, 1);
  return written;
}

std::unique_ptr<BaseMovieOutput> NewImageOutput(std::string_view extension) {
  using namespace stills;
  static constexpr std::pair<std::string_view, WriterPtr (*)()> kWriters[] = {
      {"bmp", NewBmpWriter},    {"sgi", NewSgiWriter},  {"tga", NewTargaWriter}, {"jpg", NewJpegWriter},
      {"png", NewPngWriter},    {"tif", NewTiffWriter}, {"tiff", NewTiffWriter}, {"exr", NewExrWriter},
      {"cin", NewCineonWriter}, {"dpx", NewDpxWriter}};
  if (extension.starts_with('.')) extension.remove_prefix(1);
  for (const auto& [known, make] : kWriters)
    if (EqualsNoCase(extension, known)) return make();
  return nullptr;
}

bool SaveImageFile(const std::string& path, const ImgBuffer& image, std::string_view options, double pixelAspect,
                   std::string_view comment) {
  const auto writer = NewImageOutput(GetExtension(path));
  if (!writer) {
    ReportWriteError(path, "Bad filename or extension");
    return false;
  }
  const MovieOutputSettings settings{.path = path,
                                     .width = image.Width(),
                                     .height = image.Height(),
                                     .pixelAspect = pixelAspect,
                                     .alphaIncluded = image.AlphaKind() != kAlphaNone,
                                     .options = std::string(options),
                                     .comment = std::string(comment)};
  // A failed step skips the rest, so Finish runs only after a written frame.
  return writer->Configure(settings) && writer->WriteFrame(path, image) && writer->Finish();
}
