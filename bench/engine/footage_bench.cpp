/*
 * Times two footage readers on files made on the spot: a movie against the ffmpeg command line,
 * and an EXR sequence on eight threads against one. Both go through ReadAll, whose threads share
 * one reader, so the sequence figure shows how well GetFrame calls on the same reader run side by
 * side.
 */
#include <stdexcept>
#include <thread>

#include "bench/bench.h"
#include "core/base/strings.h"
#include "engine/formats/ifl_reader.h"
#include "engine/formats/movie_output.h"
#include "engine/movie/qt_reader.h"
#include "support/core/media_tools.h"
#include "support/core/test_folders.h"

namespace {

void ReadAll(Reader& reader, int threads) {
  // Declared before the workers, so that it outlives them: the jthreads join as the vector is
  // destroyed, and the call returns only then.
  std::atomic<int> next = 0;
  std::vector<std::jthread> workers;
  for (int i = 0; i < threads; ++i)
    workers.emplace_back([&] {
      for (int frame; (frame = next++) < reader.FrameCount();)
        if (!reader.GetFrame(frame, {.depth = kDepthOfSource})) throw std::runtime_error("unreadable frame");
    });
}

}  // namespace

MV_BENCH(movie_reader) {
  const TempFolder folder;
  RunTool(folder.Path(),
          "ffmpeg -v error -f lavfi -i testsrc2=s=1920x1080 -frames 240 -preset veryfast -pix_fmt yuv420p a.mp4");
  const double theirs =
      bench::Seconds([&] { RunTool(folder.Path(), "ffmpeg -v error -i a.mp4 -pix_fmt rgb24 -f null -"); });
  const double ours = bench::Seconds([&] {
    QTReader reader;
    if (!reader.Open(folder.File("a.mp4"))) throw std::runtime_error("unreadable movie");
    ReadAll(reader, 1);
  });
  bench::Report("1080p H.264", 240 / ours, "frames a second");
  // A rate ratio from times: if ffmpeg takes 1.4 s, the reader may take up to 2 s.
  bench::AtLeast("rate against ffmpeg", theirs / ours, 0.7);
}

MV_BENCH(exr_sequence_reader) {
  const TempFolder folder;
  SaveImageFile(folder.File("a.0.exr"), *RampImage(1920, 1080, kDepthHalf), "exr: <PIZ Wavelet>");
  for (int i = 1; i < 48; ++i) folder.Write(StringPrintf("a.%d.exr", i), folder.Read("a.0.exr"));
  IFLReader reader;
  if (!reader.Open(folder.File("a.0.exr"))) throw std::runtime_error("unreadable sequence");
  const double one = bench::Seconds([&] { ReadAll(reader, 1); }), eight = bench::Seconds([&] { ReadAll(reader, 8); });
  bench::AtLeast("eight threads against one", one / eight, 4);
}
