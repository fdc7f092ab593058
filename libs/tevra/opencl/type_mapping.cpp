/*
 * Translates pixel descriptions between Kyr types and formats, the element types of device
 * buffers, and OpenCL image channel types and orders. The functions are stateless and come in two
 * kinds: those that return a type directly fall back to a default for unknown input, while those
 * that return bool report it as false. What the output parameter holds after false differs between
 * them, so callers should test the result before using it.
 */
#include "tevra/opencl/type_mapping.h"

namespace GPU {

// Signed types and unknown codes end up as 8-bit here: KYR_SHORT gives CL_TYPE_UCHAR.
// clTypeFromKyrFormat tells them apart and can report failure.
CL_Type clTypeFromKyrType(uint32_t pixelType) {
  switch (pixelType) {
    case KYR_USHORT: return CL_TYPE_USHORT;
    case KYR_UINT: return CL_TYPE_UINT;
    case KYR_FLOAT: return CL_TYPE_FLOAT;
    default: return CL_TYPE_UCHAR;
  }
}

// Float vectors shrink to their element type and lose the channel count, so CL_TYPE_FLOAT4 does
// not survive a round trip through clTypeFromKyrType.
uint32_t kyrTypeFromClType(CL_Type type) {
  switch (type) {
    case CL_TYPE_USHORT: return KYR_USHORT;
    case CL_TYPE_UINT: return KYR_UINT;
    case CL_TYPE_FLOAT:
    case CL_TYPE_FLOAT2:
    case CL_TYPE_FLOAT3:
    case CL_TYPE_FLOAT4: return KYR_FLOAT;
    default: return KYR_UCHAR;
  }
}

// On failure `format` is already set to grey while `pixelType` keeps its old value. CL_TYPE_FLOAT2
// and CL_TYPE_FLOAT3 have no row and give false.
bool kyrFormatFromClType(CL_Type type, uint32_t& pixelType, uint32_t& format) {
  format = KYR_FORMAT_GREY;
  struct Row {
    CL_Type type;
    uint32_t pixelType, format;
  };
  // Each buffer type appears once, so the order of the rows does not matter.
  static constexpr Row kRows[] = {
      {CL_TYPE_UCHAR, KYR_UCHAR, KYR_FORMAT_GREY},   {CL_TYPE_UCHAR4, KYR_UCHAR, KYR_FORMAT_RGBA},
      {CL_TYPE_CHAR, kKyrCharType, KYR_FORMAT_GREY}, {CL_TYPE_USHORT, KYR_USHORT, KYR_FORMAT_GREY},
      {CL_TYPE_SHORT, KYR_SHORT, KYR_FORMAT_GREY},   {CL_TYPE_UINT, KYR_UINT, KYR_FORMAT_GREY},
      {CL_TYPE_INT, KYR_INT, KYR_FORMAT_GREY},       {CL_TYPE_INT2, KYR_INT, KYR_FORMAT_GREY_ALPHA},
      {CL_TYPE_INT4, KYR_INT, KYR_FORMAT_RGBA},      {CL_TYPE_FLOAT, KYR_FLOAT, KYR_FORMAT_GREY},
      {CL_TYPE_FLOAT4, KYR_FLOAT, KYR_FORMAT_RGBA},
  };
  for (const Row& row : kRows) {
    if (row.type != type) continue;
    pixelType = row.pixelType;
    format = row.format;
    return true;
  }
  return false;
}

// Narrower than kyrFormatFromClType: CL_TYPE_INT4 maps to KYR_INT with RGBA there, but that pair
// gives false here, as does any grey-alpha format. `type` is left unchanged on failure.
bool clTypeFromKyrFormat(uint32_t pixelType, uint32_t format, CL_Type& type) {
  if (format == KYR_FORMAT_RGBA) {
    if (pixelType == KYR_FLOAT) return type = CL_TYPE_FLOAT4, true;
    if (pixelType == KYR_UCHAR) return type = CL_TYPE_UCHAR4, true;
    return false;
  }
  if (format != KYR_FORMAT_GREY) return false;
  switch (pixelType) {
    case kKyrCharType: type = CL_TYPE_CHAR; return true;
    case KYR_UCHAR: type = CL_TYPE_UCHAR; return true;
    case KYR_SHORT: type = CL_TYPE_SHORT; return true;
    case KYR_USHORT: type = CL_TYPE_USHORT; return true;
    case KYR_INT: type = CL_TYPE_INT; return true;
    case KYR_UINT: type = CL_TYPE_UINT; return true;
    case KYR_FLOAT: type = CL_TYPE_FLOAT; return true;
    default: return false;
  }
}

bool kyrFormatFromChannelOrder(cl_channel_order order, uint32_t& format) {
  // Set first so that an unsupported order leaves a defined value behind.
  format = kKyrUndefinedFormat;
  switch (order) {
    case CL_R: format = KYR_FORMAT_GREY; return true;
    case CL_RA: format = KYR_FORMAT_GREY_ALPHA; return true;
    case CL_RGB: format = KYR_FORMAT_RGB; return true;
    case CL_RGBA: format = KYR_FORMAT_RGBA; return true;
    case CL_BGRA: format = KYR_FORMAT_BGRA; return true;
    default: return false;
  }
}

namespace {

struct ChannelRow {
  cl_channel_type channelType;
  uint32_t pixelType;
};
// No value repeats in either column, so the same table can be searched in both directions. The
// integer rows are the unnormalised channel types; a normalised one such as CL_UNORM_INT8 is not
// found.
constexpr ChannelRow kChannelRows[] = {
    {CL_SIGNED_INT8, kKyrCharType}, {CL_SIGNED_INT16, KYR_SHORT},    {CL_SIGNED_INT32, KYR_INT},
    {CL_UNSIGNED_INT8, KYR_UCHAR},  {CL_UNSIGNED_INT16, KYR_USHORT}, {CL_UNSIGNED_INT32, KYR_UINT},
    {CL_FLOAT, KYR_FLOAT},
};

}  // namespace

bool kyrTypeFromChannelType(cl_channel_type channelType, uint32_t& pixelType) {
  pixelType = kKyrUndefinedType;
  for (const ChannelRow& row : kChannelRows)
    if (row.channelType == channelType) return pixelType = row.pixelType, true;
  return false;
}

// Unlike the reverse lookup above, this leaves its output unchanged when nothing matches.
bool channelTypeFromKyrType(uint32_t pixelType, cl_channel_type& channelType) {
  for (const ChannelRow& row : kChannelRows)
    if (row.pixelType == pixelType) return channelType = row.channelType, true;
  return false;
}

// Holds the same five pairs as kyrFormatFromChannelOrder, so a new format must be added to both
// switches.
bool channelOrderFromKyrFormat(uint32_t format, cl_channel_order& order) {
  switch (format) {
    case KYR_FORMAT_GREY: order = CL_R; return true;
    case KYR_FORMAT_GREY_ALPHA: order = CL_RA; return true;
    case KYR_FORMAT_RGB: order = CL_RGB; return true;
    case KYR_FORMAT_RGBA: order = CL_RGBA; return true;
    case KYR_FORMAT_BGRA: order = CL_BGRA; return true;
    default: return false;
  }
}

// CL_TYPE_FLOAT4 is both the real answer for RGBA float and the fallback, so callers cannot tell
// an unsupported format from it. RGBA with CL_SIGNED_INT32, for example, also returns
// CL_TYPE_FLOAT4.
CL_Type clTypeFromImageFormat(const cl_image_format& format) {
  if (format.image_channel_order == CL_R) {
    switch (format.image_channel_data_type) {
      case CL_SIGNED_INT8: return CL_TYPE_CHAR;
      case CL_SIGNED_INT16: return CL_TYPE_SHORT;
      case CL_SIGNED_INT32: return CL_TYPE_INT;
      case CL_UNSIGNED_INT8: return CL_TYPE_UCHAR;
      case CL_UNSIGNED_INT16: return CL_TYPE_USHORT;
      case CL_UNSIGNED_INT32: return CL_TYPE_UINT;
      case CL_FLOAT: return CL_TYPE_FLOAT;
      default: return CL_TYPE_FLOAT4;
    }
  }
  if (format.image_channel_order == CL_RGBA && format.image_channel_data_type == CL_UNSIGNED_INT8)
    return CL_TYPE_UCHAR4;
  return CL_TYPE_FLOAT4;
}

}  // namespace GPU
