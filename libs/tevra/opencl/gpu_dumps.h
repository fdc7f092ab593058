// Debug dumps of device data as image files, through a dumper that an environment variable enables. A disabled
// dumper returns at once without touching the device; a failed read writes nothing and raises nothing.
#pragma once

#include <string>
#include <vector>

#include "tevra/base/image_dumper.h"
#include "tevra/opencl/image_utils.h"
#include "tevra/opencl/matte_utils.h"

namespace GPU {

/// A device mask under the matte's dump name ("label - Matte 'name', F time").
void dumpMatte(const Dlm::ImageDumper& dumper, const char* label, const ZT::MatteProvider& provider,
               const Prm::Context& context, const IMask& mask, IMatteUtils& matteUtils);
/// A whole 2-D buffer.
void dumpBuffer(const Dlm::ImageDumper& dumper, const std::string& name, const CLBuffer2D& buffer, unsigned mode = 0);
/// A buffer holding either the window's pixels row after row or, with `indices`, only the listed pixels (pixel
/// numbers row after row over the window's width), placed on a zero image of the window. The channel count
/// follows from the element type and the bytes a pixel; outside 1 to 4 nothing is written.
void dumpBufferWindow(const Dlm::ImageDumper& dumper, const std::string& name, const CLBuffer& buffer,
                      const Kyr_ImageWindow& window, const Kyr_ImageWindow& frame, unsigned mode,
                      const std::vector<int32_t>* indices = nullptr);
/// A device image read back through the image utilities.
void dumpImage(const Dlm::ImageDumper& dumper, const std::string& name, const IImage2D& image, IImageUtils& imageUtils,
               const Kyr_ImageWindow& window, const Kyr_ImageWindow& frame);

}  // namespace GPU
