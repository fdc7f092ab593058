/*
 * Sets the same writer defaults whatever the file format or pixel pair, and always answers 1.
 */
#include "kyrrel/image/image_io.h"

Kyr_Bool kyr_image_init_output_options(Kyr_ImageOutputOptions* options, int32_t, uint32_t, uint32_t) {
  options->flip = 0;
  options->single_field = 0;
  options->upper_field = 0;
  options->whole_image = 0;
  options->png_gamma = 1.0f;
  options->png_compression_level = 0;
  return 1;
}
