/*
 * Makes test frames whose motion is known exactly and measures how far a found homography strays
 * from it. Render visits each target pixel and pulls its grey value from the texture through an
 * inverse homography, so a caller holding a forward one must invert it first. CornerError carries
 * the corners of a box through Apply twice and compares the results. Frames and masks come from
 * Make and free themselves.
 */
#include "rendered_plane.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "kyrrel/linalg/bit_array.h"
#include "tevra/ptsdk/ptsdk.h"

namespace tevra_test {

Texture::Texture() {
  // The fixed seed and raw generator output, with no standard distribution between, give the same
  // texture with every standard library. Values run from 28 to 227.
  std::mt19937 random(11);
  values.resize(w * h);
  for (float& v : values) v = static_cast<float>(random() % 200 + 28);
}

float Texture::at(double x, double y) const {
  // Stops short of the last cell so that i + 1 and j + 1 stay inside values: x = 400 gives u =
  // 62.999, hence i = 62 and a right neighbour at 63. Positions outside repeat the edge.
  const double u = std::clamp(x / 5.0, 0.0, w - 1.001), v = std::clamp(y / 5.0, 0.0, h - 1.001);
  const int i = static_cast<int>(u), j = static_cast<int>(v);
  const double fx = u - i, fy = v - j;
  const auto p = [&](int a, int b) { return values[b * w + a]; };
  return static_cast<float>((p(i, j) * (1 - fx) + p(i + 1, j) * fx) * (1 - fy) +
                            (p(i, j + 1) * (1 - fx) + p(i + 1, j + 1) * fx) * fy);
}

Image Make(uint32_t type) {
  return Image(kyr_image_form_gen(nullptr, KYR_FORMAT_GREY, type, kHeight, kWidth,
                                  kyr_image_min_stride(KYR_FORMAT_GREY, type, kWidth, 4), 1, nullptr, 0, nullptr, 0),
               [](Kyr_Image* image) { kyr_image_free_va(image, nullptr); });
}

Image Render(const Texture& texture, const Kyr_Matrix33& inverse, double lighting) {
  Image image = Make(KYR_UCHAR);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double sum = 0;
      for (int s = 0; s < 4; ++s) {
        const double px = x + 0.25 + 0.5 * (s % 2), py = y + 0.25 + 0.5 * (s / 2);
        const double w = inverse.zx * px + inverse.zy * py + inverse.zz;
        sum += texture.at((inverse.xx * px + inverse.xy * py + inverse.xz) / w,
                          (inverse.yx * px + inverse.yy * py + inverse.yz) / w);
      }
      kyr_image_row(image.get(), y)[x] = static_cast<unsigned char>(std::clamp(sum / 4 + lighting, 0.0, 255.0));
    }
  return image;
}

Image Box(int x0, int y0, int x1, int y1) {
  Image mask = Make(KYR_BOOL);
  for (int y = 0; y < kHeight; ++y) kyr_bit_array_fill(&mask->bit_rows[y], 0);
  for (int y = y0; y < y1; ++y) kyr_bit_array_fill_part(&mask->bit_rows[y], x0, x1 - x0, 1);
  return mask;
}

Scratch::Scratch() {
  for (int i = 0; i < kPtsdkScratchImages; ++i) {
    images.push_back(Make(KYR_UCHAR));
    // The pointers borrow from images. Growth of that vector moves the owners but not the
    // Kyr_Image objects, so earlier pointers stay valid.
    pointers.push_back(images.back().get());
  }
}

Kyr_Matrix33 TurnedCamera(double ax, double ay, double az) {
  const Kyr_Matrix33 K{25, 0, kWidth / 2.0, 0, 25, kHeight / 2.0, 0, 0, 1};
  const Kyr_Matrix33 Rx{1, 0, 0, 0, std::cos(ax), std::sin(ax), 0, -std::sin(ax), std::cos(ax)};
  const Kyr_Matrix33 Rz{std::cos(az), -std::sin(az), 0, std::sin(az), std::cos(az), 0, 0, 0, 1};
  const Kyr_Matrix33 Ry{std::cos(ay), 0, std::sin(ay), 0, 1, 0, -std::sin(ay), 0, std::cos(ay)};
  Kyr_Matrix33 turned = kyr_mat33_rmult33_s(
      kyr_mat33_rmult33_s(K, kyr_mat33_rmult33_s(kyr_mat33_rmult33_s(Rx, Rz), Ry)), kyr_mat33_invert_s(K));
  const double zz = turned.zz;
  // A common factor leaves the mapping unchanged, since Apply divides by w. The walk needs nine
  // doubles lying contiguously from xx.
  for (double* e = &turned.xx; e != &turned.xx + 9; ++e) *e /= zz;
  return turned;
}

void Apply(const Kyr_Matrix33& H, double x, double y, double& qx, double& qy) {
  const double w = H.zx * x + H.zy * y + H.zz;
  qx = (H.xx * x + H.xy * y + H.xz) / w, qy = (H.yx * x + H.yy * y + H.yz) / w;
}

double CornerError(const Kyr_Matrix33& found, const Kyr_Matrix33& truth, int x0, int y0, int x1, int y1) {
  double worst = 0;
  for (int c = 0; c < 4; ++c) {
    // The two bits of c pick the corner: c = 2 is (x0, y1).
    const double x = c % 2 ? x1 : x0, y = c / 2 ? y1 : y0;
    double ax, ay, bx, by;
    Apply(found, x, y, ax, ay), Apply(truth, x, y, bx, by);
    worst = std::max(worst, std::hypot(ax - bx, ay - by));
  }
  return worst;
}

}  // namespace tevra_test
