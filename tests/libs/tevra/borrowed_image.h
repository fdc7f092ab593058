// A test's own image handed to the GPU tracker as the engine hands the host's: a handle that never frees it.
#pragma once

#include "tevra/base/kyr_image_ptr.h"

inline Dlm::KyrImageCPtr Borrowed(const Kyr_Image* image) { return {image, Dlm::KyrImage::dontDelete}; }
