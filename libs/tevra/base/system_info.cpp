#include "tevra/base/system_info.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "tevra/base/translation.h"

namespace SystemInfo {

namespace {

/// One unit: its symbol and the note that tells a translator what the symbol stands for. The texts are shown in
/// the host's interface language, in the context "SystemInfo".
struct Unit {
  const char* symbol;
  const char* note;
};

constexpr const char* kContext = "SystemInfo";

constexpr Unit kUnits[] = {
    {"B", "Bytes. The unit of digital information: 8 bits."},
    {"KiB", "Kibibyte. 1024 bytes, a binary multiple of the byte."},
    {"MiB", "Mebibyte. 1024 kibibytes, a binary multiple of the byte."},
    {"GiB", "Gibibyte. 1024 mebibytes, a binary multiple of the byte."},
    {"TiB", "Tebibyte. 1024 gibibytes, a binary multiple of the byte."},
    {"PiB", "Pebibyte. 1024 tebibytes, a binary multiple of the byte."},
    {"EiB", "Exbibyte. 1024 pebibytes, a binary multiple of the byte."},
    {"ZiB", "Zebibyte. 1024 exbibytes, a binary multiple of the byte."},
    {"YiB", "Yobibyte. 1024 zebibytes, a binary multiple of the byte."},
};
constexpr int kLastUnit = static_cast<int>(std::size(kUnits)) - 1;

}  // namespace

FormattedSize formatMemorySize(uint64_t size, int unitIndex) {
  FormattedSize out{Translation::translated(kContext, "Not Available"),
                    Translation::translated(kContext, kUnits[0].symbol)};
  if (size == 0) return out;
  double d = static_cast<double>(size);
  int index = std::clamp(unitIndex, 0, kLastUnit);
  while (d >= 1024 && index < kLastUnit) d /= 1024, ++index;
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", d);
  out.number = text;
  out.unit = Translation::translated(kContext, kUnits[index].symbol);
  return out;
}

}  // namespace SystemInfo
