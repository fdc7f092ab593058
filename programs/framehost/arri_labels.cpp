/*
 * Translates 16-byte labels into the decoder kit's names by scanning small static tables for an
 * exact match, and reduces frame rates to durations. The label kind selects the table, while
 * primaries have a table of their own because each label yields two values. An unknown label gives
 * an empty optional, which leaves the decision to the caller.
 */
#include "programs/framehost/arri_labels.h"

#include <numeric>
#include <vector>

namespace {

struct Entry {
  MxfLabel label;
  const char* value;
};

/// Labels of a family differ in one byte: 06 0E 2B 34 and the family's bytes, with `nn` at `place`.
std::vector<Entry> Family(std::array<uint8_t, 16> prefix, int place, std::initializer_list<const char*> values) {
  std::vector<Entry> entries;
  // Numbering starts at 1 and follows the order of the values, so that order is part of the data:
  // "a3_rev_c", third in its list, gets 3 at byte 13. A new value belongs at the end.
  uint8_t nn = 1;
  for (const char* value : values) {
    MxfLabel label = prefix;
    label[size_t(place)] = nn++;
    entries.push_back({label, value});
  }
  return entries;
}

// The tables stand in the order of ArriLabelKind, whose value is the index; the two must change
// together. The transfer curves are spelled out in full because their labels differ in more than
// one byte, and two of them share the name "bt1886".
const std::vector<Entry>& Table(ArriLabelKind kind) {
  // Built once, on first use, and shared by every clip.
  static const std::vector<Entry> tables[] = {
      Family({6, 14, 43, 52, 4, 1, 1, 13, 14, 23, 1, 2, 2, 0, 0, 0}, 13,
             {"a3_rev_b", "a3_rev_b_fsnd", "a3_rev_c", "a3_rev_c_fsnd", "a2_x", "a2_x_fsnd", "a3_x", "a4_rev_a",
              "a4_rev_a_fsnd", "a4_rev_a_fsnd_etbcc"}),
      Family({6, 14, 43, 52, 4, 1, 1, 13, 4, 1, 2, 1, 2, 1, 1, 0}, 15,
             {"arriraw_uncompressed_12bit", "arriraw_uncompressed_12bit_reverse", "arriraw_uncompressed_13bit"}),
      Family({6, 14, 43, 52, 4, 1, 1, 13, 14, 23, 1, 1, 1, 0, 0, 0}, 13, {"grbg", "gbrg", "bggr", "rggb", "none"}),
      Family({6, 14, 43, 52, 4, 1, 1, 13, 14, 23, 1, 2, 1, 0, 0, 0}, 13, {"gen1", "gen2", "gen3"}),
      {
          {{6, 14, 43, 52, 4, 1, 1, 13, 14, 23, 1, 2, 4, 1, 0, 0}, "logc3"},
          {{6, 14, 43, 52, 4, 1, 1, 13, 14, 23, 1, 2, 4, 2, 0, 0}, "logc4"},
          {{6, 14, 43, 52, 4, 1, 1, 1, 4, 1, 1, 1, 1, 2, 0, 0}, "bt1886"},
          {{6, 14, 43, 52, 4, 1, 1, 14, 4, 1, 1, 1, 1, 9, 0, 0}, "bt1886"},
          {{6, 14, 43, 52, 4, 1, 1, 13, 4, 1, 1, 1, 1, 11, 0, 0}, "hlg"},
          {{6, 14, 43, 52, 4, 1, 1, 13, 4, 1, 1, 1, 1, 10, 0, 0}, "pq"},
          {{6, 14, 43, 52, 4, 1, 1, 13, 4, 1, 1, 1, 1, 12, 0, 0}, "dci"},
      },
  };
  return tables[int(kind)];
}

}  // namespace

std::optional<std::string> ArriLabelValue(ArriLabelKind kind, const MxfLabel& label) {
  for (const Entry& entry : Table(kind))
    if (entry.label == label) return entry.value;
  return std::nullopt;
}

std::optional<ArriColourEncoding> ArriPrimariesOf(const MxfLabel& label) {
  struct Primaries {
    MxfLabel label;
    const char* primaries;
    const char* white;
  };
  // Written out whole, since these labels also differ in several bytes. "p3" appears three times,
  // told apart only by its white point.
  static const Primaries table[] = {
      {{6, 14, 43, 52, 4, 1, 1, 13, 14, 23, 1, 2, 3, 1, 0, 0}, "awg3", "d65"},
      {{6, 14, 43, 52, 4, 1, 1, 13, 14, 23, 1, 2, 3, 2, 0, 0}, "awg4", "d65"},
      {{6, 14, 43, 52, 4, 1, 1, 6, 4, 1, 1, 1, 3, 3, 0, 0}, "rec709", "d65"},
      {{6, 14, 43, 52, 4, 1, 1, 13, 4, 1, 1, 1, 3, 4, 0, 0}, "rec2020", "d65"},
      {{6, 14, 43, 52, 4, 1, 1, 13, 4, 1, 1, 1, 3, 6, 0, 0}, "p3", "d65"},
      {{6, 14, 43, 52, 4, 1, 1, 13, 4, 1, 1, 1, 3, 9, 0, 0}, "p3", "d60"},
      {{6, 14, 43, 52, 4, 1, 1, 13, 4, 1, 1, 1, 3, 10, 0, 0}, "p3", "dci"},
  };
  for (const Primaries& entry : table)
    if (entry.label == label) return ArriColourEncoding{entry.primaries, entry.white};
  return std::nullopt;
}

Rational SampleDuration(uint32_t rateNumerator, uint32_t rateDenominator) {
  // A zero rate has no duration; 0/1 keeps the denominator valid.
  if (rateNumerator == 0) return {0, 1};
  // Reduces the fraction, so that equal rates compare equal: 48/2 has divisor 2 and gives 1/24.
  // The divisor cannot be 0, as the numerator is not.
  const int64_t divisor = std::gcd(int64_t(rateNumerator), int64_t(rateDenominator));
  return {int64_t(rateDenominator) / divisor, int64_t(rateNumerator) / divisor};
}
