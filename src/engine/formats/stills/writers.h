// The makers behind NewImageOutput, each defined in its format's file.
#pragma once

#include "engine/formats/movie_output.h"

namespace stills {

using WriterPtr = std::unique_ptr<BaseMovieOutput>;

WriterPtr NewBmpWriter();
WriterPtr NewCineonWriter();
WriterPtr NewDpxWriter();
WriterPtr NewExrWriter();
WriterPtr NewJpegWriter();
WriterPtr NewPngWriter();
WriterPtr NewSgiWriter();
WriterPtr NewTargaWriter();
WriterPtr NewTiffWriter();

}  // namespace stills
