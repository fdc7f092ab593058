// A textured plane rendered through known homographies, and the masks, scratch images and corner errors that the
// tracking tests measure with. Images are 320 x 240; positions are pixels with centres at +0.5.
#pragma once

#include <memory>
#include <vector>

#include "kyrrel/image/image.h"
#include "kyrrel/linalg/fixed_matrix.h"

namespace tevra_test {

inline constexpr int kWidth = 320, kHeight = 240;

/// A smooth random texture, sampled bilinearly anywhere.
struct Texture {
  std::vector<float> values;
  int w = 64, h = 48;
  Texture();
  float at(double x, double y) const;  ///< x, y in image pixels; one cell is 5 pixels
};

using Image = std::unique_ptr<Kyr_Image, void (*)(Kyr_Image*)>;
Image Make(uint32_t type);
/// The texture seen through `inverse` (target pixel to texture pixel), plus `lighting` grey levels.
Image Render(const Texture& texture, const Kyr_Matrix33& inverse, double lighting);
/// A mask set in [x0, x1) x [y0, y1).
Image Box(int x0, int y0, int x1, int y1);

struct Scratch {
  std::vector<Image> images;
  std::vector<Kyr_Image*> pointers;
  Scratch();
};

/// The pixel homography of the test camera (focal length 25, centred on the image) turned about its centre:
/// K Rx(ax) Rz(az) Ry(ay) K^-1, scaled to h22 = 1.
Kyr_Matrix33 TurnedCamera(double ax, double ay, double az);

/// (x, y) carried by H.
void Apply(const Kyr_Matrix33& H, double x, double y, double& qx, double& qy);
/// The largest distance between the corners of [x0, x1] x [y0, y1] carried by the two homographies.
double CornerError(const Kyr_Matrix33& found, const Kyr_Matrix33& truth, int x0, int y0, int x1, int y1);

}  // namespace tevra_test
