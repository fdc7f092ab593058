#include "ui/auxviews/tile_image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/os/assertion.h"
#include "core/prefs/prefs.h"
#include "engine/frames/shot_cache.h"
#include "engine/frames/track_image.h"
#include "engine/planar/planar_image.h"
#include "engine/planar/planar_masks.h"
#include "engine/planar/planar_run.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/tracker_access.h"
#include "scene/items/tracker_lists.h"
#include "ui/auxviews/eagle_i.h"
#include "ui/gl/view_canvas.h"
#include "ui/window/view_state.h"

namespace {

/// The planar panel's ShowRGB, kept with each project from program start on.
int planarShowsRGB = 1;
const bool planarShowsRGBKept = (KeepWithProject("g.show_planar_rgb", planarShowsRGB), true);

/// Rounds half-way cases to the even neighbour, as the crop of a tile does.
int RoundEven(double value) { return int(std::nearbyint(value)); }

/// Levels of a 16-bit channel into a byte: black level and range from the tracker's brightness and gain.
struct TileLevels {
  TileLevels(double brightness, double gain)
      : black(int(std::lround(65535 * brightness))),
        // A gain above 1 widens the range, which dims the tile; a gain of 0 still divides by 1.
        range(int(std::clamp(std::round(65535 * gain), 1.0, double(INT32_MAX)))),
        scale(int64_t(1073725440) / range) {}
  uint8_t operator()(int c) const {
    if (black == 0 && scale == 16384) return uint8_t(c >> 8);
    return uint8_t(std::min<int64_t>((int64_t(std::clamp(c - black, 0, range)) * scale) >> 22, 255));
  }
  int black, range;
  int64_t scale;
};

}  // namespace

void CheckMaskFits(const PlanarImage& plane, const PlanarImage& mask) {
  const PlanarImage *zdst = &plane, *zsrc = &mask;
  const int wid = zdst->wid, hei = zdst->hei;
  const auto cstride = [](const PlanarImage& image) { return size_t(image.wid) * size_t(image.hei); };
  if (!(wid == zsrc->wid && hei == zsrc->hei && cstride(*zdst) == cstride(*zsrc)))
    AssertFailed("wid == zsrc->wid && hei == zsrc->hei && zdst->cstride == zsrc->cstride");
}

namespace {

/// A planar tracker's tile is its plane, rectified to fill the tile, with the in-plane mask taken out of its weight.
TileImage BuildPlanarTile(MrvI& scene, int tracker, int frame, IPoint tileSize, bool cachedOnly, ShotCache& cache) {
  TileImage tile;
  tile.at = {0, 0, double(tileSize.x - 1), double(tileSize.y - 1)};
  if (cachedOnly && !cache.IsFrameCached(frame)) {
    tile.content = TileContent::NotCached;
    return tile;
  }
  std::optional<PlanarImage> plane =
      BuildPlanarPattern(scene, tracker, frame, tileSize.x, tileSize.y, PlanarViewShowsRGB());
  if (!plane || plane->Empty()) return tile;
  if (const auto mask = InPlaneMaskImage(scene, tracker, plane->wid, plane->hei); mask && !mask->Empty()) {
    CheckMaskFits(*plane, *mask);
    MultiplyMask(*plane, *mask);
  }
  TileImage composed =
      ComposePlanarTile(*plane, Db(scene).Get<double>(TRACKER, tracker, TRACKER_BRITE),
                        Db(scene).Get<double>(TRACKER, tracker, TRACKER_GAIN), PrefColor(UiColor::PlanarCheckerboard2),
                        PrefColor(UiColor::PlanarCheckerboard1));
  composed.at = tile.at;
  return composed;
}

}  // namespace

bool PlanarViewShowsRGB() { return planarShowsRGB != 0; }
void SetPlanarViewShowsRGB(bool shows) { planarShowsRGB = shows ? 1 : 0; }

TileImage ComposePlanarTile(const PlanarImage& plane, double brightness, double gain, uint32_t light, uint32_t dark) {
  MV_ASSERT(plane.Empty() || plane.nchan == 2 || plane.nchan == 4);
  TileImage tile;
  if (plane.Empty()) return tile;
  tile.width = plane.wid, tile.height = plane.hei;
  tile.at = {0, 0, double(plane.wid), double(plane.hei)};
  tile.bgra.resize(size_t(tile.width) * tile.height * 4);
  const double scale = plane.scale > 0 ? plane.scale : 1, span = gain > 0 ? gain : 1e-6;
  for (int y = 0; y < tile.height; ++y) {
    for (int x = 0; x < tile.width; ++x) {
      const PackedColor square = ((x ^ y) & 8) == 0 ? light : dark;
      const int k[3] = {PackedBlue(square), PackedGreen(square), PackedRed(square)};
      const double a = 255 * std::clamp(double(plane.At(0, x, y)), 0.0, 1.0);
      uint8_t* out = tile.bgra.data() + (size_t(y) * tile.width + x) * 4;
      for (int lane = 0; lane < 3; ++lane) {
        // Planes after the weight run red, green, blue; the output is blue first.
        const float c = plane.At(plane.nchan == 2 ? 1 : 3 - lane, x, y);
        const double level = (c / scale - brightness) / span;
        const double value = std::clamp(std::round(a * level), 0.0, 255.0) + (255 - a) * k[lane] / 255;
        // A partly weighted bright pixel sums to as much as about 382: held at 255, as its low 8 bits would turn it
        // dark.
        out[lane] = uint8_t(std::min(int(value), 255));
      }
      out[3] = 255;
    }
  }
  tile.content = TileContent::Image;
  return tile;
}

TileImage BuildTileImage(MrvI& scene, int tracker, int frame, IPoint tileSize, bool cachedOnly) {
  TrackerAccess& trackers = Trackers(scene);
  TileImage tile;
  // Until the crop says otherwise the tile gets no picture; the later passes draw over it all the same.
  tile.content = TileContent::Nothing;
  const int shot = trackers.GetTkShot(tracker);
  if (shot < 0 || shot >= Db(scene).CountOrZero(SHOT) || tileSize.x <= 0 || tileSize.y <= 0) return tile;
  // A done tracker's tile is centred on its position with the offset; any other's on the tracked point.
  MvPoint uv;
  const int status = trackers.GetTkPos(tracker, frame, uv, nullptr, !trackers.IsTkDone(tracker));
  // Where the tracker is off, that shows before whether it has a position; without one it stands at the centre.
  if (!(status & kTileValid)) uv = {};
  const auto standIn = [&]() -> std::optional<TileContent> {
    if (!(status & kTileEnabled)) return TileContent::NotEnabled;
    if (!(status & kTileValid)) return TileContent::NoPosition;
    return std::nullopt;
  };
  ShotCache& cache = GetShotCache(scene, shot);
  const ShotImageSize size = cache.GetImageSize();
  if (size.width <= 0 || size.height <= 0) return tile;
  if (trackers.IsTkPlanar(tracker)) {
    if (const std::optional<TileContent> content = standIn()) {
      tile.content = *content;
      tile.at = {0, 0, double(tileSize.x - 1), double(tileSize.y - 1)};
      return tile;
    }
    return BuildPlanarTile(scene, tracker, frame, tileSize, cachedOnly, cache);
  }
  const int factor = GetShotResampling(scene, shot).factor;
  const int nx = (size.width - 1) * factor + 1, ny = (size.height - 1) * factor + 1;
  const MvPoint pattern = trackers.GetTkPatternSize(tracker, frame);
  if (pattern.x <= 0 || pattern.y <= 0) return tile;
  const int left = std::max(0, RoundEven(0.5 * (uv.x - pattern.x + 1) * nx - 0.5));
  const int right = std::min(nx - 1, RoundEven(0.5 * (uv.x + pattern.x + 1) * nx - 0.5));
  const int top = std::max(0, RoundEven(0.5 * (uv.y - pattern.y + 1) * ny - 0.5));
  const int bottom = std::min(ny - 1, RoundEven(0.5 * (uv.y + pattern.y + 1) * ny - 0.5));
  if (right < left || bottom < top) return tile;

  // The picture runs from the centre of its first pixel to the centre of its last, where the tile's scale puts them.
  const double hx = tileSize.x / 2, hy = tileSize.y / 2;
  const auto columnX = [&](int k) -> double {
    return RoundEven(((k + 0.5) * 2 / nx - 1 - uv.x) * hx / pattern.x + hx);
  };
  const auto rowY = [&](int k) -> double { return RoundEven(((k + 0.5) * 2 / ny - 1 - uv.y) * hy / pattern.y + hy); };
  tile.at = {columnX(left), rowY(top), columnX(right), rowY(bottom)};
  if (const std::optional<TileContent> content = standIn()) {
    tile.content = *content;
    return tile;
  }
  if (cachedOnly && !cache.IsFrameCached(frame)) {
    tile.content = TileContent::NotCached;
    return tile;
  }

  ShotRegion16 region;
  GetShotTrackImage(scene, shot, frame, ImgRect{left, top, right + 1, bottom + 1}, region);
  const TileLevels levels(Db(scene).Get<double>(TRACKER, tracker, TRACKER_BRITE),
                          Db(scene).Get<double>(TRACKER, tracker, TRACKER_GAIN));
  tile.width = region.width, tile.height = region.height;
  tile.bgra.resize(size_t(tile.width) * tile.height * 4);
  for (int y = 0; y < tile.height; ++y) {
    const uint16_t* in = region.Row(y);
    uint8_t* out = tile.bgra.data() + size_t(y) * tile.width * 4;
    for (int x = 0; x < tile.width; ++x, in += ShotRegion16::kLanes, out += 4) {
      out[0] = levels(in[2]);
      out[1] = levels(in[1]);
      out[2] = levels(in[0]);
      out[3] = 255;
    }
  }
  tile.content = TileContent::Image;
  return tile;
}

void DrawTileImage(ViewCanvas& canvas, const TileImage& tile, MvPoint corner) {
  // The picture, or what stands in for it, covers the drawing rectangle; a one-pixel rectangle still covers its pixel.
  const MvRectD at{corner.x + tile.at.left, corner.y + tile.at.top,
                   corner.x + std::max(tile.at.right, tile.at.left + 1),
                   corner.y + std::max(tile.at.bottom, tile.at.top + 1)};
  const MvPoint middle{(at.left + at.right) / 2, (at.top + at.bottom) / 2};
  const double inset = std::min(8.0, std::min(at.right - at.left, at.bottom - at.top) / 4);
  switch (tile.content) {
    case TileContent::Image: {
      if (tile.width <= 0 || tile.height <= 0) return;
      const PixelView picture{tile.bgra.data(), tile.width, tile.height, tile.width * 4, PixelOrder::Bgrx};
      canvas.Image(picture, at);
      return;
    }
    // The stand-ins: the frame is on its way (grey with dots), the tracker is off there (dim red with a bar), or it
    // has no position there (dark with a cross).
    case TileContent::NotCached:
      canvas.SetColor(Color{0.32f, 0.32f, 0.32f});
      canvas.Fill(at);
      canvas.SetColor(Color{0.6f, 0.6f, 0.6f});
      for (int i = -1; i <= 1; ++i) canvas.Dot({middle.x + 8 * i, middle.y}, 3);
      return;
    case TileContent::NotEnabled:
      canvas.SetColor(Color{0.28f, 0.16f, 0.16f});
      canvas.Fill(at);
      canvas.SetColor(Color{0.55f, 0.3f, 0.3f});
      canvas.Fill(MvRectD{at.left + inset, middle.y - 2, at.right - inset, middle.y + 2});
      return;
    case TileContent::Nothing: return;
    case TileContent::NoPosition:
      canvas.SetColor(Color{0.12f, 0.12f, 0.12f});
      canvas.Fill(at);
      canvas.SetColor(Color{0.35f, 0.35f, 0.35f});
      canvas.Line({at.left + inset, at.top + inset}, {at.right - inset - 1, at.bottom - inset - 1});
      canvas.Line({at.right - inset - 1, at.top + inset}, {at.left + inset, at.bottom - inset - 1});
      return;
  }
}
