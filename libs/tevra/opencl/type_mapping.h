// Conversions between the three vocabularies pixels pass through on the GPU path: buffer element types, the vision
// library's pixel types and formats, and OpenCL image formats. What they accept decides which images can be
// uploaded, read back or made for a buffer.
#pragma once

#include <cstdint>

#include "kyrrel/image/image.h"
#include "tevra/opencl/buffer.h"

namespace GPU {

/// Vision-library codes that its headers do not name: the signed 8-bit type, the undefined type and format.
constexpr uint32_t kKyrCharType = 0;
constexpr uint32_t kKyrUndefinedType = 17;
constexpr uint32_t kKyrUndefinedFormat = 13;

/// Unsigned short, unsigned int and float map to their own type; every other pixel type to bytes.
CL_Type clTypeFromKyrType(uint32_t pixelType);
/// The pixel type an element type is read back as: unsigned short, unsigned int, float for the float types,
/// otherwise unsigned char.
uint32_t kyrTypeFromClType(CL_Type type);
/// The image that holds a buffer of `type`; false (format grey, type untouched) for types no image holds.
bool kyrFormatFromClType(CL_Type type, uint32_t& pixelType, uint32_t& format);
/// The element type of an image's pixels: grey of any 8-, 16- or 32-bit type or float, RGBA bytes or floats.
bool clTypeFromKyrFormat(uint32_t pixelType, uint32_t format, CL_Type& type);
/// The format is the undefined one unless the order is R, RA, RGB, RGBA or BGRA.
bool kyrFormatFromChannelOrder(cl_channel_order order, uint32_t& format);
/// The pixel type is the undefined one unless the channel type is a signed or unsigned integer or a float.
bool kyrTypeFromChannelType(cl_channel_type channelType, uint32_t& pixelType);
bool channelTypeFromKyrType(uint32_t pixelType, cl_channel_type& channelType);
bool channelOrderFromKyrFormat(uint32_t format, cl_channel_order& order);
/// The element type of an OpenCL image: single-channel integers and floats, RGBA bytes, otherwise float4.
CL_Type clTypeFromImageFormat(const cl_image_format& format);

}  // namespace GPU
