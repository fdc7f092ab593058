// The channel-type pairs that each converter of extraction handles, and the converters' names for error records.
#pragma once

#include <cstdint>

#include "kyrrel/image/image.h"
#include "kyrrel/linalg/kyr_err.h"

namespace kyr_image_detail {

/// Whether extraction has a converter from `source` format into `target` format.
bool has_extract_converter(uint32_t target, uint32_t source);

/// 0 when the converter of (target, source) handles the channel-type pair; otherwise the code it refuses with:
/// KYR_ERR_BAD_TYPE, or for converters that test the source first KYR_ERR_BAD_IMAGE_FORMAT (source type) and
/// KYR_ERR_BAD_IMAGE_TYPE (destination type). KYR_ERR_BAD_TYPE as well for a pair of formats without a converter.
int extract_type_refusal(uint32_t target, uint32_t source, uint32_t source_type, uint32_t target_type);

/// "extract_rgb_to_grey", "extract_gla" and so on.
const char* extract_converter_name(uint32_t target, uint32_t source);

}  // namespace kyr_image_detail
