// read-movie MOVIE [threads=N]: decodes every frame of a movie with the program's own movie reader, N threads taking
// frames in turn as the frame cache's workers do, and prints the frames and the seconds it took:
//   read-movie: 100 frames in 0.412 s, 242.7 frames a second, 6 threads

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/movie/qt_reader.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read-movie MOVIE [threads=N]\n");
    return 2;
  }
  int threads = 1;
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.starts_with("threads=")) threads = std::max(std::atoi(argument.c_str() + 8), 1);
  }
  QTReader reader;
  if (!reader.Open(argv[1])) {
    std::fprintf(stderr, "read-movie: can't open %s\n", argv[1]);
    return 1;
  }
  const auto started = std::chrono::steady_clock::now();
  std::atomic<int> next = 0, failed = 0;
  {
    std::vector<std::jthread> workers;
    for (int i = 0; i < threads; ++i)
      workers.emplace_back([&] {
        for (int frame; (frame = next++) < reader.FrameCount();)
          if (!reader.GetFrame(frame, {.depth = kDepthOfSource})) ++failed;
      });
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (failed) {
    std::fprintf(stderr, "read-movie: %d frames could not be read\n", failed.load());
    return 1;
  }
  std::printf("read-movie: %d frames in %.3f s, %.1f frames a second, %d threads\n", reader.FrameCount(), seconds,
              reader.FrameCount() / seconds, threads);
  return 0;
}
