// The MXF labels of ARRIRAW clips and the values the ARRI decoder kit names them by. A label is 16 bytes and is
// looked up whole; a label in no table has no value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

using MxfLabel = std::array<uint8_t, 16>;

enum class ArriLabelKind {
  ColorimetricDataSet,
  PictureEssenceCoding,
  ColorFilterArrayLayout,
  ImageProcessingModel,
  TransferCurve
};
std::optional<std::string> ArriLabelValue(ArriLabelKind kind, const MxfLabel& label);

struct ArriColourEncoding {
  std::string colorPrimaries, whitePoint;
};
/// The scene colour encoding's "primaries and white point" label.
std::optional<ArriColourEncoding> ArriPrimariesOf(const MxfLabel& label);

/// The frame duration of a rate as a rational: 24000/1001 frames a second last 1001/24000 s.
struct Rational {
  int64_t numerator = 0, denominator = 1;
  bool operator==(const Rational&) const = default;
};
Rational SampleDuration(uint32_t rateNumerator, uint32_t rateDenominator);
