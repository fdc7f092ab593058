// A small camera raw still, for the readers and frame hosts that decode DNG files.
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

/// A 32 × 32 16-bit Bayer mosaic of one grey level, from a sensor that sees sRGB.
inline std::string GreyDng(uint16_t level) {
  constexpr int kSide = 32, kMatrix = 512, kFocal = 600, kPixels = 1024;
  const uint32_t entries[][4] = {{254, 4, 1, 0},
                                 {256, 4, 1, kSide},
                                 {257, 4, 1, kSide},
                                 {258, 3, 1, 16},
                                 {259, 3, 1, 1},
                                 {262, 3, 1, 32803},
                                 {271, 2, 4, 0x636241},
                                 {273, 4, 1, kPixels},
                                 {277, 3, 1, 1},
                                 {278, 4, 1, kSide},
                                 {279, 4, 1, kSide * kSide * 2},
                                 {33421, 3, 2, 0x20002},
                                 {33422, 1, 4, 0x02010100},
                                 {37386, 5, 1, kFocal},
                                 {50706, 1, 4, 0x401},
                                 {50717, 4, 1, 65535},
                                 {50721, 10, 9, kMatrix}};
  std::string file(kPixels, '\0');
  const auto set32 = [&](size_t at, uint32_t value) { std::memcpy(&file[at], &value, 4); };
  file[0] = 'I', file[1] = 'I', file[2] = '*';
  set32(4, 8);
  const uint16_t count = uint16_t(std::size(entries));
  std::memcpy(&file[8], &count, 2);
  size_t at = 10;
  for (const auto& [tag, type, n, value] : entries) {
    set32(at, tag | type << 16);
    set32(at + 4, n);
    set32(at + 8, value);
    at += 12;
  }
  at = kMatrix;
  for (const int value : {32406, -15372, -4986, -9689, 18758, 415, 557, -2040, 10570}) {
    set32(at, uint32_t(value));
    set32(at + 4, 10000);
    at += 8;
  }
  set32(kFocal, 49);
  set32(kFocal + 4, 2);
  const std::vector<uint16_t> mosaic(kSide * kSide, level);
  file.append(reinterpret_cast<const char*>(mosaic.data()), mosaic.size() * 2);
  return file;
}
