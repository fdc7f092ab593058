/*
 * Measures how fast float rows convert to and from 8-bit and half images, as a share of memcpy's
 * rate over a frame of the same size.
 */
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "core/image/img_buffer.h"

// Rates count the bytes read plus the bytes written, for the conversions and for memcpy alike.
MV_BENCH(row_conversion) {
  constexpr int kWidth = 4096, kHeight = 2160, kRowSamples = 3 * kWidth;
  std::vector<float> floats(size_t(kRowSamples) * kHeight, 0.4f), copy(floats.size());
  const auto row = [](std::vector<float>& frame, int y) { return frame.data() + size_t(y) * kRowSamples; };
  // The sample count is the same for every rate and cancels in the ratios, so bytes per sample
  // over seconds is enough. Copying floats counts 8 bytes, 8-bit conversion 5 and half 6. A goal
  // of 0.5 thus lets an 8-bit conversion take up to 1.25 times memcpy's time, and a half one 1.5
  // times.
  const auto rate = [](int bytesPerSample, auto convertRow) {
    const auto frame = [&] {
      for (int y = 0; y < kHeight; ++y) convertRow(y);
    };
    return bytesPerSample / bench::Seconds(frame, 7);
  };
  const double plain = rate(8, [&](int y) { std::memcpy(row(copy, y), row(floats, y), sizeof(float) * kRowSamples); });

  for (const auto& [name, depth, bytes] : {std::tuple(std::string("8-bit"), kDepth8, 1), {"half", kDepthHalf, 2}}) {
    const ImgPtr image = ImgBuffer::Create(kWidth, kHeight, depth);
    const double put = rate(4 + bytes, [&](int y) { image->PutRowFloat(0, y, kWidth, row(floats, y)); });
    const double get = rate(4 + bytes, [&](int y) { image->GetRowFloat(0, y, kWidth, row(copy, y)); });
    bench::AtLeast("float to " + name + " against memcpy", put / plain, 0.5);
    bench::AtLeast(name + " to float against memcpy", get / plain, 0.5);
  }
}
