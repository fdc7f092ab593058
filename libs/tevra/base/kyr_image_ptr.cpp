#include "tevra/base/kyr_image_ptr.h"

namespace Dlm::KyrImage {

// The image belongs to whoever made it (the host's frames and masks): the last handle lets it go untouched.
void dontDelete(Kyr_Image*) {}

}  // namespace Dlm::KyrImage
