#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/formats/movie_output.h"
#include "engine/movie/movie_writer.h"

/// The writer for "mov", "mp4" or an extension that NewImageOutput knows; else null.
std::unique_ptr<BaseMovieOutput> NewMovieOutput(std::string_view extension);

/// Writes frames, one at a time and in order, into a movie. Its options text is that of MovieOptions.
class QTMovieOutput : public MovieWriterCommon {
 public:
  explicit QTMovieOutput(bool mp4) : mp4_(mp4) {}
  bool IsMp4() const { return mp4_; }

  bool Accepts(const MovieOutputSettings& settings) const override { return settings.IsRgbOnly(); }
  bool AcceptsSequence(const MovieOutputSettings& settings) const override;
  bool Configure(const MovieOutputSettings& settings) override;
  /// The first frame's metadata becomes the movie's.
  bool WriteFrame(const std::string& path, const ImgBuffer& image) override;
  bool Finish() override;
  OutputOptionsKind OptionsKind() const override { return OutputOptionsKind::Movie; }
  bool IsMovie() const override { return true; }
  std::string_view Extension() const override { return "mov"; }

 private:
  MovieOptions OptionsOf(const MovieOutputSettings& settings) const;
  bool Check(bool succeeded, std::string_view reason) const;

  bool mp4_;
  bool writesAlpha_ = false;
  /// The first frame's layout, kept for the movie: 16-bit samples, and alpha.
  std::optional<std::pair<bool, bool>> layout_;
  MovieOptions defaults_ = QTMovieDefaults();
  AVMovieWriter encoder_;
};
