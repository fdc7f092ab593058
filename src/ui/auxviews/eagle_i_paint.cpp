// The tracker tile view's picture: the current frame's highlight, then tracker by tracker every visible tile (its
// image, rim, figure-of-merit and error curves, crosshair and markers, labels), and last the scroll bar.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/os/assertion.h"
#include "core/prefs/ids/interface_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/frames/shot_cache.h"
#include "engine/tracking/track_match.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"
#include "scene/items/tracker_access.h"
#include "ui/auxviews/eagle_i_view.h"
#include "ui/auxviews/tile_image.h"
#include "ui/gl/gl_error_log.h"
#include "ui/window/main_window.h"

namespace {

constexpr double kSnapSearch = 3;

bool IsFullKey(int status) {
  return (status & (kTileEnabled | kTileValid | kTileKey)) == (kTileEnabled | kTileValid | kTileKey);
}

/// The ends of the run of tracked frames around `frame` that a strobing tile flashes between: each way, the nearest
/// key or the farthest tracked frame before a gap.
int StrobeEnd(const MrvI& scene, int tracker, int frame, int limit, int step) {
  if (frame == limit) return frame;
  int at = frame + step;
  if (!(Trackers(scene).GetTkStatus(tracker, at) & kTileValid) || IsFullKey(Trackers(scene).GetTkStatus(tracker, at)))
    return at;
  for (;;) {
    if (at == limit) return at;
    const int next = at + step;
    const int status = Trackers(scene).GetTkStatus(tracker, next);
    if (!(status & kTileValid)) return at;
    if (IsFullKey(status)) return next;
    at = next;
  }
}

/// Advances a strobing tile by one step and returns the frame it shows now.
int StrobeFrame(EagleI& view, int tracker, int frame) {
  const int state = view.GetStrobe(tracker, frame);
  if (state == 0) return frame;
  const int lo = StrobeEnd(view.scene, tracker, frame, view.firstFrame, -1);
  const int hi = StrobeEnd(view.scene, tracker, frame, view.lastFrame, 1);
  int shown = frame, next = 1;
  if (state == 1 || state == 2) {
    next = state + 1;
  } else if (state == 3 && hi != frame) {
    shown = hi, next = 4;
  } else {
    // States 3 (with nothing after) and 4, and any other value, go back to the start of the cycle.
    shown = lo, next = lo == frame ? 2 : 1;
  }
  view.SetStrobe(tracker, frame, next);
  return shown;
}

/// The last frame a tile's curves reach: the next tile's frame, or for the last tile the end of its tracked run.
int CurveEnd(const MrvI& scene, int tracker, const std::vector<int>& frames, size_t slot, int lastFrame) {
  if (slot + 1 < frames.size()) return frames[slot + 1];
  const bool done = Trackers(scene).IsTkDone(tracker);
  int k = frames[slot];
  while (k + 1 < lastFrame) {
    const int status = Db(scene).Get<TrackerHist>(TRACKER, tracker, TRACKER_HIST, k + 1).status;
    if (!done && !Trackers(scene).TkEnabled(tracker, k + 1)) return k;
    if ((status & (kTileValid | kTileKey)) == (kTileValid | kTileKey)) return k + 1;
    if (!(status & kTileValid)) return k;
    ++k;
  }
  return k + 1;
}

struct CurvePoint {
  int frame;
  double value;
};

}  // namespace

void EagleI::Paint() {
  // While a background job writes the scene the view shows only its background rather than read it.
  if (WindowState(scene).sceneBusy) return surface_->PaintBackground(UiColor::RiderUdaBackground);
  RebuildTrackerList();
  strobingTiles = 0;
  pendingTiles = 0;
  if (xOffset < 0 || xOffset > MaxXOffset()) xOffset = 0;
  if (yOffset < 0 || yOffset > MaxYOffset()) yOffset = 0;
  surface_->Paint(UiColor::RiderUdaBackground, [&](ViewCanvas& canvas) {
    RenderTiles(canvas);
    // An error left by the tiles is reported as this view's own.
    if (!canvas.IsOpenGL()) return;
    canvas.Flush();
    CheckGLError("eaglei Paint");
  });
}

void EagleI::RenderTiles(ViewCanvas& canvas) {
  const int current = Focus(scene).CurrentFrame();
  canvas.SetColor(UiColor::RiderUdaFrameBackground);
  if (layoutMode == 1) {
    canvas.Fill(MvRect{xOffset - 16, 0, xOffset + grid.tileWidth + 16, Size().y});
  } else if (layoutMode == 0 && trackers.size() == 1) {
    const std::vector<int> frames = TileFrames(trackers[0]);
    for (int s = 0; s < int(frames.size()); ++s) {
      if (frames[size_t(s)] != current) continue;
      const int x = (s % columns) * grid.cellWidth, y = (s / columns) * grid.cellHeight - yOffset;
      // Only a tile that is drawn gets its band: one just past an edge would leave its margin in the view.
      if (x < -grid.cellWidth || x >= Size().x - kTileScrollWidth || y < -grid.cellHeight || y >= Size().y) continue;
      canvas.Fill(MvRect{x - 16, y - 16, x + grid.tileWidth + 16, y + grid.tileHeight + 16});
    }
  }
  for (int slot = 0; slot < int(trackers.size()); ++slot) PaintTracker(canvas, slot);
  PaintScrollBar(canvas);
}

void EagleI::PaintTracker(ViewCanvas& canvas, int slot) {
  const int tracker = trackers[size_t(slot)];
  const std::vector<int> frames = TileFrames(tracker);
  const int current = Focus(scene).CurrentFrame();
  const int c = layoutMode == 1 ? ::CurrentFrameSlot(frames, current) : 0;
  const IPoint client = Size(), tileSize{grid.tileWidth, grid.tileHeight};
  const int hx = grid.tileWidth / 2, hy = grid.tileHeight / 2;
  const bool done = Trackers(scene).IsTkDone(tracker);

  struct Tile {
    size_t slot;
    int frame, x, y;
  };
  std::vector<Tile> tiles;
  for (size_t s = 0; s < frames.size(); ++s) {
    int x = 0, row = 0;
    switch (layoutMode) {
      case 0: x = (int(s) % columns) * grid.cellWidth, row = int(s) / columns; break;
      case 1: x = xOffset + (int(s) - c) * grid.cellWidth, row = slot; break;
      case 2: x = (slot % columns) * grid.cellWidth, row = slot / columns; break;
      default: MV_ASSERT(layoutMode >= 0 && layoutMode <= 2);
    }
    const int y = row * grid.cellHeight - yOffset;
    if (x >= -grid.cellWidth && x < client.x - kTileScrollWidth && y >= -grid.cellHeight && y < client.y)
      tiles.push_back({s, frames[s], x, y});
  }
  if (tiles.empty()) return;

  // A frame that is not in memory yet is queued for the view's reader, which has the view repaint when it has come:
  // painting never waits for a frame.
  const auto fetch = [&](int frame) {
    GetShotCache(scene, shot);
    if (fetcher_ && shot >= 0 && shot < int(Shots(scene).shotCaches.size()))
      fetcher_->Request(Shots(scene).shotCaches[shot], frame);
    ++pendingTiles;
  };

  // Images.
  for (const Tile& tile : tiles) {
    const int shown = StrobeFrame(*this, tracker, tile.frame);
    if (GetStrobe(tracker, tile.frame)) ++strobingTiles;
    TileImage image = BuildTileImage(scene, tracker, shown, tileSize, true);
    if (image.content == TileContent::NotCached) fetch(shown);
    if (canvas.IsOpenGL() && image.content == TileContent::Image) {
      EnsureTexture(image.width, image.height);
      canvas.SetPictureTexture(tileTexture, textureWidth, textureHeight);
    }
    DrawTileImage(canvas, image, {double(tile.x), double(tile.y)});
  }

  // Rims. Widths and dot sizes are in the view's own pixels: the canvas takes them to the backing pixels.
  canvas.SetLineWidth(4);
  for (const Tile& tile : tiles) {
    const int status = Trackers(scene).GetTkStatus(tracker, tile.frame);
    if (!(status & kTileValid)) continue;
    const UiColor rim = (status & kTileKey)
                            ? tile.frame == current ? UiColor::RiderUdaFrameRim : UiColor::RiderUdaKeyRim
                        : (status & kTileJump) ? UiColor::RiderUdaJumpRim
                                               : UiColor::RiderUdaNoRim;
    if (rim == UiColor::RiderUdaNoRim) continue;
    canvas.SetColor(rim);
    const MvPoint topLeft{tile.x - 2.0, tile.y - 2.0},
        bottomRight{tile.x + grid.tileWidth + 2.0, tile.y + grid.tileHeight + 2.0};
    canvas.Box(topLeft, bottomRight);
    // Points at the corners square them off, where the wide lines of the loop meet.
    for (const MvPoint corner :
         {topLeft, MvPoint{bottomRight.x, topLeft.y}, bottomRight, MvPoint{topLeft.x, bottomRight.y}})
      canvas.Dot(corner, 4);
  }
  canvas.SetLineWidth(1);

  // Curves: the figure of merit and the solve's error in pixels, each scaled to its largest value over the visible
  // tiles of the tracker.
  const auto drawCurve = [&](UiColor color, auto sample) {
    std::vector<std::vector<CurvePoint>> runs(tiles.size());
    double largest = 0;
    for (size_t i = 0; i < tiles.size(); ++i) {
      const int end = CurveEnd(scene, tracker, frames, tiles[i].slot, lastFrame);
      for (int g = tiles[i].frame; g <= end && g <= lastFrame; ++g)
        if (const std::optional<CurveSample> got = sample(g, g == tiles[i].frame)) {
          runs[i].push_back({g, got->value});
          if (got->scales) largest = std::max(largest, got->value);
        }
    }
    canvas.SetColor(color);
    for (size_t i = 0; i < tiles.size(); ++i) {
      const Tile& tile = tiles[i];
      const int end = CurveEnd(scene, tracker, frames, tile.slot, lastFrame);
      const int span = std::max(end - tile.frame, 1);
      const auto at = [&](const CurvePoint& p) {
        const double height = largest > 0 ? p.value / largest : 0;
        return MvPoint{tile.x + double(p.frame - tile.frame) / span * grid.tileWidth,
                       tile.y + grid.tileHeight * (1 - 0.6 * height)};
      };
      const std::vector<CurvePoint>& run = runs[i];
      for (size_t k = 1; k < run.size(); ++k)
        if (run[k].frame == run[k - 1].frame + 1) canvas.Line(at(run[k - 1]), at(run[k]));
      if (!run.empty() && run.size() <= 12)
        for (const CurvePoint& p : run) canvas.Dot(at(p), 3);
    }
  };
  if (showFom)
    drawCurve(UiColor::RiderUdaFOMCurve,
              [&](int g, bool first) { return FomCurveSample(scene, tracker, g, first, done); });
  if (showErr)
    drawCurve(UiColor::RiderUdaErrCurve, [&](int g, bool) -> std::optional<CurveSample> {
      MvPoint uv;
      if (!(Trackers(scene).GetTkPos(tracker, g, uv) & kTileValid)) return std::nullopt;
      const std::optional<MvPoint> predicted = Trackers(scene).GetTkPredictedUV(tracker, g);
      if (!predicted) return std::nullopt;
      const double du = (uv.x - predicted->x) * 0.5 * imageWidth;
      const double dv = (uv.y - predicted->y) / std::max(aspect, 1e-9) * 0.5 * imageWidth;
      return CurveSample{std::sqrt(du * du + dv * dv)};
    });

  // Crosshair, offset marker and where the pattern matches best.
  canvas.SetColor(UiColor::RiderUdaOverlay);
  canvas.SetLineWidth(1);
  const int type = Trackers(scene).GetTkType(tracker);
  for (const Tile& tile : tiles) {
    const int cx = tile.x + hx, cy = tile.y + hy;
    canvas.Line({cx - 6, cy}, {tile.x, cy});
    canvas.Line({cx + 6, cy}, {tile.x + grid.tileWidth, cy});
    canvas.Line({cx, cy - 6}, {cx, tile.y});
    canvas.Line({cx, cy + 6}, {cx, tile.y + grid.tileHeight});
    canvas.Dot({cx, cy}, 1);
    const MvPoint pattern = Trackers(scene).GetTkPatternSize(tracker, tile.frame);
    if (pattern.x <= 0 || pattern.y <= 0) continue;
    if (!done && Trackers(scene).TkHasOffsetActiveKeys(tracker) &&
        Trackers(scene).TkOffsetActive(tracker, tile.frame)) {
      const MvPoint offset = Trackers(scene).GetTkOffset(tracker, tile.frame);
      const int ox = int(std::lround(offset.x * hx / pattern.x + hx)),
                oy = int(std::lround(offset.y * hy / pattern.y + hy));
      if (ox >= 0 && ox < grid.tileWidth && oy >= 0 && oy < grid.tileHeight) {
        const int X = tile.x + ox, Y = tile.y + oy;
        canvas.Line({X + 4, Y}, {X + 8, Y});
        canvas.Line({X - 4, Y}, {X - 8, Y});
        canvas.Line({X, Y + 4}, {X, Y + 8});
        canvas.Line({X, Y - 4}, {X, Y - 8});
        if (Trackers(scene).FindTkOffsetKey(tracker, tile.frame) >= 0) {
          canvas.Line({X + 8, Y - 4}, {X + 8, Y + 4});
          canvas.Line({X - 8, Y - 4}, {X - 8, Y + 4});
        }
      }
    }
    if (type == TKTYPE_MATCH || type == TKTYPE_PLANAR || type == TKTYPE_TEVRA) continue;
    MvPoint uv;
    if (!(Trackers(scene).GetTkPos(tracker, tile.frame, uv, nullptr, !done) & kTileValid)) continue;
    // Matching reads the tile's own frame, which a strobing tile does not show: the marker comes once it is read.
    if (!GetShotCache(scene, shot).IsFrameCached(tile.frame)) {
      fetch(tile.frame);
      continue;
    }
    if (const PatternMatch match = MatchTrackerAtFrame(scene, tracker, tile.frame, uv, kSnapSearch)) {
      const int mx = int(std::lround((match.position.x - uv.x) * hx / pattern.x + hx));
      const int my = int(std::lround((match.position.y - uv.y) * hy / pattern.y + hy));
      if (mx < 0 || mx >= grid.tileWidth || my < 0 || my >= grid.tileHeight) continue;
      const int X = tile.x + mx, Y = tile.y + my;
      canvas.Line({X + 4, Y + 4}, {X + 8, Y + 8});
      canvas.Line({X + 4, Y - 4}, {X + 8, Y - 8});
      canvas.Line({X - 4, Y + 4}, {X - 8, Y + 8});
      canvas.Line({X - 4, Y - 4}, {X - 8, Y - 8});
    }
  }

  // Labels on dark boxes, and the tracker's colour under its name: all boxes first, then the underlines, then the
  // texts, so that a box wider than its cell never covers the next tile's name.
  const std::string name = NameLabel(tracker);
  const MvPoint nameSize = TextSize(name), sSize = TextSize("S");
  const auto frameText = [&](const Tile& tile) { return std::to_string(tile.frame + frameUIOffset); };
  canvas.SetColor(Color{0, 0, 0, 0.3f});
  for (const Tile& tile : tiles) {
    const MvPoint frameSize = TextSize(frameText(tile));
    canvas.Fill(MvRectD{tile.x + 1.0, double(tile.y), tile.x + 1 + frameSize.x + 4,
                        double(tile.y + LabelBandBottom(frameSize))});
    canvas.Fill(MvRectD{tile.x + grid.tileWidth - sSize.x - 7, double(tile.y), tile.x + grid.tileWidth - 3.0,
                        double(tile.y + LabelBandBottom(sSize))});
    const double nameLeft = tile.x + hx - int(nameSize.x) / 2 - 3;
    canvas.Fill(MvRectD{nameLeft, tile.y + grid.tileHeight - nameSize.y - 5, nameLeft + nameSize.x + 4,
                        tile.y + grid.tileHeight - 1.0});
  }
  if (const PackedColor own = Trackers(scene).GetTkOwnColor(tracker); own != kDefaultItemColor) {
    const MvPoint plain = TextSize(Trackers(scene).GetTkName(tracker));
    const auto ends = [&](const Tile& tile) {
      const double y = tile.y + grid.tileHeight - plain.y + surface_->TextMetrics().lineHeight - 3;
      return std::pair{MvPoint{double(tile.x + hx - int(plain.x) / 2), y},
                       MvPoint{double(tile.x + hx + int(plain.x) / 2), y}};
    };
    canvas.SetColor(own);
    canvas.SetLineWidth(4);
    for (const Tile& tile : tiles) {
      const auto [from, to] = ends(tile);
      canvas.Line(from, to);
    }
    canvas.SetLineWidth(1);
    for (const Tile& tile : tiles) {
      const auto [from, to] = ends(tile);
      canvas.Dot(from, 2);
      canvas.Dot(to, 2);
    }
  }
  // The texts are placed by their baselines: the frame and "S" an ascent and 2 below the tile's top, the name an
  // ascent less 3 below the top of its own height above the tile's bottom.
  const double ascent = TextAscent();
  canvas.SetColor(UiColor::RiderUdaText);
  for (const Tile& tile : tiles) {
    canvas.Text({tile.x + 4.0, tile.y + ascent + 2}, frameText(tile), kAnchorBaseline);
    canvas.Text({tile.x + grid.tileWidth - sSize.x - 4, tile.y + ascent + 2}, "S", kAnchorBaseline);
    canvas.Text({double(tile.x + hx - int(nameSize.x) / 2), tile.y + grid.tileHeight - nameSize.y + ascent - 3}, name,
                kAnchorBaseline);
  }
}

void EagleI::PaintScrollBar(ViewCanvas& canvas) {
  const IPoint client = Size();
  const int content = ContentRows() * grid.cellHeight;
  if (content <= client.y) return;
  canvas.SetColor(UiColor::RiderUdaScrollBkg);
  canvas.Fill(MvRect{client.x - kTileScrollWidth, 0, client.x, client.y - 2});
  const double top = double(client.y) * yOffset / content - 1;
  const double bottom = double(client.y) * (yOffset + client.y) / content - 2;
  const int left = client.x - kTileScrollWidth, right = client.x - 1;
  thumbRect = {left, int(std::lround(top)), right, int(std::lround(bottom))};
  canvas.SetColor(thumbHot ? UiColor::RiderUdaScrollHilt : UiColor::RiderUdaScrollKnob);
  if (!PrefBool(Pref::roundScroll)) {
    canvas.Fill(MvRectD{double(left), top, double(right), bottom});
    return;
  }
  const double radius = (right - left) / 2.0, middle = (left + right) / 2.0;
  if (bottom - top + 1 > right - left) {
    canvas.Fill(MvRectD{double(left), top + radius, double(right), bottom - radius});
    canvas.FillCircle({middle, top + radius}, radius);
    canvas.FillCircle({middle, bottom - radius}, radius);
  } else {
    canvas.FillCircle({middle, (top + bottom) / 2}, radius);
  }
}
