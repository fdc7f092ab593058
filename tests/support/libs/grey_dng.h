// A small camera raw still, for the readers and frame hosts that decode DNG files.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

/// A 32 × 32 16-bit Bayer mosaic of one grey level, from a sensor that sees sRGB; with `mask` (32 × 32 8-bit
/// values, row by row) a transparency mask in a sub-image of its own; with `copyright` (5 to 200 bytes, its NULs
/// included) a Copyright tag.
inline std::string GreyDng(uint16_t level, const std::vector<uint8_t>& mask = {}, std::string_view copyright = {}) {
  constexpr int kSide = 32, kMatrix = 512, kFocal = 600, kMaskIfd = 640, kCopyright = 800, kPixels = 1024;
  constexpr int kMaskData = kPixels + kSide * kSide * 2;
  // Each entry is tag, type, count, then the value or its offset. TIFF wants the tags in ascending
  // order, so edits must keep it.
  std::vector<std::array<uint32_t, 4>> entries{{254, 4, 1, 0},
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
                                               {330, 4, 1, kMaskIfd},
                                               {33421, 3, 2, 0x20002},
                                               {33422, 1, 4, 0x02010100},
                                               {37386, 5, 1, kFocal},
                                               {50706, 1, 4, 0x401},
                                               {50717, 4, 1, 65535},
                                               {50721, 10, 9, kMatrix}};
  // Index 11 is tag 330, the link to the mask's directory, which is written only when there is a
  // mask.
  if (mask.empty()) entries.erase(entries.begin() + 11);
  // Counting from the end puts 33432 between 33422 and 37386 whether or not 330 was erased. Text
  // of four bytes or fewer would belong in the value field itself, not at an offset.
  if (!copyright.empty()) entries.insert(entries.end() - 4, {33432, 2, uint32_t(copyright.size()), kCopyright});
  std::string file(kPixels, '\0');
  const auto set32 = [&](size_t at, uint32_t value) { std::memcpy(&file[at], &value, 4); };
  const auto directory = [&](size_t at, const std::vector<std::array<uint32_t, 4>>& fields) {
    const uint16_t count = uint16_t(fields.size());
    std::memcpy(&file[at], &count, 2);
    at += 2;
    for (const auto& [tag, type, n, value] : fields) {
      // On a little-endian machine the tag lands in the first two bytes and the type in the next
      // two: 254 with type 4 becomes FE 00 04 00.
      set32(at, tag | type << 16);
      set32(at + 4, n);
      set32(at + 8, value);
      at += 12;
    }
  };
  // The fourth byte stays zero from the fill, completing the 16-bit 42. The zeros after each
  // directory likewise end its chain.
  file[0] = 'I', file[1] = 'I', file[2] = '*';
  set32(4, 8);
  directory(8, entries);
  if (!mask.empty())
    directory(kMaskIfd, {{254, 4, 1, 4},
                         {256, 4, 1, kSide},
                         {257, 4, 1, kSide},
                         {258, 3, 1, 8},
                         {259, 3, 1, 1},
                         {262, 3, 1, 4},
                         {273, 4, 1, kMaskData},
                         {277, 3, 1, 1},
                         {278, 4, 1, kSide},
                         {279, 4, 1, kSide * kSide}});
  size_t at = kMatrix;
  for (const int value : {32406, -15372, -4986, -9689, 18758, 415, 557, -2040, 10570}) {
    // Signed fractions over 10000, so 32406 reads as 3.2406; negative values keep their two's
    // complement bits.
    set32(at, uint32_t(value));
    set32(at + 4, 10000);
    at += 8;
  }
  if (!copyright.empty()) file.replace(kCopyright, copyright.size(), copyright);
  // The focal length is the fraction 49 / 2, or 24.5 mm.
  set32(kFocal, 49);
  set32(kFocal + 4, 2);
  const std::vector<uint16_t> mosaic(kSide * kSide, level);
  // The file is exactly kPixels long here, so the mosaic starts at 1024 and the mask after it at
  // 1024 + 2048 = 3072, which is kMaskData.
  file.append(reinterpret_cast<const char*>(mosaic.data()), mosaic.size() * 2);
  file.append(mask.begin(), mask.end());
  return file;
}
