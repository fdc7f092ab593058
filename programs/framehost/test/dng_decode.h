// DNG files decoded for the test host, which serves each as a clip of one frame.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

struct DecodedDng {
  int width = 0, height = 0;
  std::vector<uint16_t> rgb;  // 16-bit R, G, B a pixel, sRGB, rows top to bottom
};

std::variant<DecodedDng, std::string> DecodeDngFile(const std::string& path);
