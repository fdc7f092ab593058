#include "tevra/image/chamfer.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "kyrrel/linalg/bit_array.h"
#include "kyrrel/linalg/kyr_err.h"

namespace {

constexpr const char* kUnit = "halden/image/chamfer";
constexpr uint16_t kUnreached = 65535;
constexpr size_t kFrontStep = 1000;  // entries a front list starts with and grows by

struct Point {
  int32_t x, y;
};
static_assert(sizeof(Point) == 8);

/// Appends to a front list, growing it by a step when it is full; false when it cannot grow (the new size in
/// bytes in `bytes`).
bool append(std::vector<Point>& list, Point p, int& bytes) {
  if (list.size() == list.capacity()) {
    const size_t entries = list.capacity() + kFrontStep;
    try {
      list.reserve(entries);
    } catch (const std::bad_alloc&) {
      bytes = static_cast<int>(std::min<size_t>(entries * sizeof(Point), std::numeric_limits<int>::max()));
      return false;
    }
  }
  list.push_back(p);
  return true;
}

// Neighbours in the order they are offered: the four edge neighbours at cost 2, then the diagonals at cost 3.
constexpr int kDx[8] = {0, -1, 1, 0, -1, 1, -1, 1};
constexpr int kDy[8] = {-1, 0, 0, 1, -1, -1, 1, 1};
constexpr uint16_t kCost[8] = {2, 2, 2, 2, 3, 3, 3, 3};

}  // namespace

Kyr_Bool bImageChamferMap(const Kyr_Image* mask, Kyr_Image* map, int inside, unsigned limit, int* maximum) {
  // Inside, the active subwindow refuses what is no binary grey image, with its own record under ours.
  Kyr_ImageWindow region{};
  if (inside && !kyr_image_get_active_subwindow_b(mask, 1, &region)) {
    KYR_ERR("bImageChamferMap", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  if (!mask || mask->format != KYR_FORMAT_GREY || mask->type != KYR_BOOL) {
    KYR_ERR_NEW("bImageChamferMap", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  const int W = static_cast<int>(mask->width), H = static_cast<int>(mask->height);
  if (!inside) region = {0, 0, static_cast<uint32_t>(W), static_cast<uint32_t>(H)};
  const auto set = [&](int x, int y) { return kyr_bit_array_get(&mask->bit_rows[y], static_cast<uint32_t>(x)) != 0; };
  std::vector<uint16_t> values;
  // A pixel is open until its distance is final; sources start closed.
  std::vector<uint8_t> open, queued;
  try {
    values.assign(static_cast<size_t>(W) * H, inside ? 0 : kUnreached);
    open.assign(static_cast<size_t>(W) * H, 0);
    queued.assign(static_cast<size_t>(W) * H, 0);
  } catch (const std::bad_alloc&) {
    KYR_ERR("bImageChamferMap", KYR_ERR_FAILED, kUnit, "", 0);
    return 0;
  }
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) open[static_cast<size_t>(y) * W + x] = inside ? set(x, y) : !set(x, y);
  const int x1 = region.c0 + static_cast<int>(region.width), y1 = region.r0 + static_cast<int>(region.height);
  if (inside)
    for (int y = region.r0; y < y1; ++y)
      for (int x = region.c0; x < x1; ++x)
        if (set(x, y)) values[static_cast<size_t>(y) * W + x] = kUnreached;
  if (!inside)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (set(x, y)) values[static_cast<size_t>(y) * W + x] = 0;

  const auto inImage = [&](int x, int y) { return x >= 0 && y >= 0 && x < W && y < H; };
  const auto other = [&](int x, int y) { return inImage(x, y) && (inside ? !set(x, y) : set(x, y)); };
  std::vector<Point> front, next;
  try {
    front.reserve(kFrontStep), next.reserve(kFrontStep);
  } catch (const std::bad_alloc&) {
    KYR_ERR_NEW("bImageChamferMap", KYR_ERR_NO_MEMORY, kUnit, "", static_cast<int>(kFrontStep * sizeof(Point)));
    return 0;
  }
  int bytes = 0;
  // Seeds: the measured pixels next to the other region (inside, the image border counts as the other region).
  for (int y = inside ? region.r0 : 0; y < (inside ? y1 : H); ++y)
    for (int x = inside ? region.c0 : 0; x < (inside ? x1 : W); ++x) {
      if (inside ? !set(x, y) : set(x, y)) continue;
      uint16_t seed = 0;
      if (inside && (y == 0 || y == H - 1 || x == 0 || x == W - 1)) seed = 2;
      for (int k = 0; k < 4 && !seed; ++k)
        if (other(x + kDx[k], y + kDy[k])) seed = 2;
      for (int k = 4; k < 8 && !seed; ++k)
        if (other(x + kDx[k], y + kDy[k])) seed = 3;
      if (!seed) continue;
      values[static_cast<size_t>(y) * W + x] = seed;
      if (!append(front, {x, y}, bytes)) {
        KYR_ERR_NEW("bImageChamferMap", KYR_ERR_NO_MEMORY, kUnit, "", bytes);
        return 0;
      }
    }
  for (const Point& p : front) open[static_cast<size_t>(p.y) * W + p.x] = 0;

  // Calls visit(q, k) for each open neighbour q (k its direction) of each front pixel, last pixel first.
  const auto forOpenNeighbours = [&](auto visit) {
    for (auto p = front.rbegin(); p != front.rend(); ++p)
      for (int k = 0; k < 8; ++k) {
        const int qx = p->x + kDx[k], qy = p->y + kDy[k];
        if (!inImage(qx, qy)) continue;
        const size_t q = static_cast<size_t>(qy) * W + qx;
        if (open[q]) visit(*p, Point{qx, qy}, q, k);
      }
  };
  bool grown = true;
  while (!front.empty()) {
    next.clear();
    forOpenNeighbours([&](const Point& p, const Point& at, size_t q, int k) {
      if (!grown) return;
      const uint16_t v = values[q];
      // The process-wide generator: a pixel reached once joins the next front about every other time.
      const bool admit = v == kUnreached ? ::random() % 255 <= 127 : !queued[q];
      if (admit) {
        if (!(grown = append(next, at, bytes))) return;
        queued[q] = 1;
      }
      const uint16_t offered = static_cast<uint16_t>(values[static_cast<size_t>(p.y) * W + p.x] + kCost[k]);
      if (offered < v) values[q] = offered;
    });
    if (!grown) {
      KYR_ERR_NEW("pgiChamferMap", KYR_ERR_NO_MEMORY, kUnit, "", bytes);
      return 0;
    }
    forOpenNeighbours([&](const Point&, const Point&, size_t q, int) {
      if (queued[q])
        open[q] = 0;
      else
        values[q] = kUnreached;  // offered by one front pixel and not admitted: reached again later, or never
    });
    std::swap(front, next);
  }

  if (maximum) *maximum = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
  if (limit)
    for (uint16_t& v : values) v = static_cast<uint16_t>(std::min<unsigned>(v, limit));
  if (map) {
    if (!kyr_image_set_format_type_dims(map, KYR_FORMAT_GREY, KYR_USHORT, H, W,
                                        kyr_image_min_stride(KYR_FORMAT_GREY, KYR_USHORT, W, 4), 1)) {
      KYR_ERR("bImageChamferMap", KYR_ERR_FAILED, kUnit, "", 0);
      return 0;
    }
    map->offset_x = mask->offset_x, map->offset_y = mask->offset_y;
    for (int y = 0; y < H; ++y)
      std::copy_n(values.data() + static_cast<size_t>(y) * W, W, reinterpret_cast<uint16_t*>(kyr_image_row(map, y)));
  }
  return 1;
}
