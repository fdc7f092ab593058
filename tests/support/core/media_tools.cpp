/*
 * RunTool runs an outside program for a test, RampImage makes a picture with known content, and
 * ImageDifference measures how far two pictures are apart.
 */
#include "support/core/media_tools.h"

#include <gtest/gtest.h>

#include "core/base/strings.h"
#include "core/os/process.h"

std::string RunTool(const std::string& folder, const std::string& commandLine) {
  const auto result = RunProgram(SplitWords(commandLine), {.workingFolder = folder});
  // A non-fatal check: the test goes on, with an empty string if the program gave no result.
  EXPECT_TRUE(result && result->status == 0) << commandLine;
  return result ? result->output : "";
}

ImgPtr RampImage(int width, int height, int depth, bool alpha) {
  const ImgPtr image = ImgBuffer::Create(width, height, depth);
  if (alpha) image->AllocateAlpha();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The left quarter shares one u: at width 101, columns 0 to 25 all get 0.25. Both sides must
      // be at least 2, or this divides by zero.
      const float u = float(std::max(x, width / 4)) / (width - 1), v = float(y) / (height - 1);
      const float color[] = {u, v, 1 - 0.7f * u - 0.2f * v};
      // Falls from 255 to 5, so it never wraps below zero.
      const uint8_t opacity = uint8_t(255 - 150 * u - 100 * v);
      image->PutRowFloat(x, y, 1, color);
      image->WriteAlphaSpan(x, y, 1, &opacity);
    }
  }
  return image;
}

double ImageDifference(const ImgBuffer& a, const ImgBuffer& b) {
  const int width = a.Width();
  if (width != b.Width() || a.Height() != b.Height()) return HUGE_VAL;
  std::vector<float> rowA(width * 3), rowB(width * 3);
  double largest = 0;
  for (int y = 0; y < a.Height(); ++y) {
    a.GetRowFloat(0, y, width, rowA.data());
    b.GetRowFloat(0, y, width, rowB.data());
    for (size_t i = 0; i < rowA.size(); ++i) largest = std::max<double>(largest, std::abs(rowA[i] - rowB[i]));
    for (int x = 0; x < width && a.HasAlpha(); ++x)
      largest = std::max(largest, std::abs(a.AlphaAt(x, y) - b.AlphaAt(x, y)));
  }
  return largest;
}
