// The conversions of one channel value between channel types, shared by extraction, flipping and single-pixel
// conversion. Integer types scale by their full value; floats clip below 0 and at 1.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "kyrrel/image/image.h"
#include "kyrrel/image/image_extract.h"

namespace kyr_image_detail {

/// Converts the channel at `from` (of type `source`) to `target` at `to`; false for a pair without a conversion.
/// KYR_BOOL values are passed as one byte, 0 or 1.
using ChannelConvert = void (*)(const void* from, void* to);
ChannelConvert channel_converter(uint32_t source, uint32_t target);

/// Bytes of one channel value (KYR_BOOL: one byte as above); 0 for a type without channels.
inline int channel_bytes(uint32_t type) {
  switch (type) {
    case KYR_UCHAR:
    case KYR_BOOL: return 1;
    case KYR_SHORT:
    case KYR_USHORT:
    case KYR_UINT10:
    case KYR_UINT12: return 2;
    case KYR_INT:
    case KYR_UINT:
    case KYR_FLOAT: return 4;
    case KYR_DOUBLE:
    case KYR_POINTER: return 8;
    default: return 0;
  }
}

/// The grey-level members of one colour layout (grey_weights.h).
struct GreyMembers {
  uint8_t (*ucToUc)(const void*);
  uint16_t (*ucToUs)(const void*);
  uint32_t (*ucToUi)(const void*);
  uint8_t (*usToUc)(const void*);
  uint16_t (*usToUs)(const void*);
  float (*uiToF)(const void*);
  float (*fToF)(const void*);
  double (*dToD)(const void*);
};
/// Those of KYR_FORMAT_RGB, _RGBA, _BGR or _BGRA; RGB's for any other layout.
const GreyMembers& GreyMembersOf(uint32_t layout);

/// The grey level of a colour pixel of `layout`, as it lies in a row, in the target type, through the layout's
/// member; false for a pair without a conversion.
bool weighted_grey(const unsigned char* pixel, uint32_t layout, uint32_t source_type, bool has_alpha, uint32_t target,
                   unsigned char* out);

/// The full value of a channel type, written at `to`: the alpha given where a source has none.
void full_value(uint32_t type, void* to);

}  // namespace kyr_image_detail
