// The frame label in the bottom right corner of the perspective view, or of its preview movies, as Save Sequence
// burns it into its frames.

#include <string>
#include <vector>

#include "core/platform/batch_drawing.h"
#include "engine/frames/burn_in.h"
#include "scene/items/interface_state.h"
#include "scene/items/mrvi.h"
#include "ui/gl/view_canvas.h"
#include "ui/perspective/perspect.h"
#include "ui/perspective/perspect_drawing.h"

void DrawPerspectBurnIn(ViewCanvas& canvas, const Perspect& view, int frame) {
  MrvI& scene = view.scene;
  // An offscreen copy renders a preview movie.
  if (!(scene.burnin_when & (view.source ? BURNIN_PREVIEW : BURNIN_PERSPECTIVE)) || view.Eye().orthographic) return;
  const int camera = view.IsLocked() ? view.LockedCamera() : scene.GetObjCamera(scene.ActiveObject());
  const int shot = camera >= 0 ? scene.GetObjShot(camera) : -1;
  if (shot < 0 || shot >= scene.Count(SHOT)) return;
  const std::string label = BurnInLabel(scene, shot, frame);
  if (label.empty()) return;
  const IPoint size = canvas.Size();
  const IPoint cell{size.x >= 3840 ? 42 : 21, (size.x >= 3840 ? 64 : 32) * (view.pixelAspect >= 1.5 ? 2 : 1)};
  static IPoint sheetCell{};
  static ImgPtr sheet;
  if (!sheet || sheetCell != cell) sheet = MakeBurnInSheet(cell), sheetCell = cell;
  // The label's cells, side by side, as white strokes on a plate with alpha.
  const int width = cell.x * int(label.size());
  std::vector<uint8_t> pixels(size_t(width) * cell.y * 4, 0);
  std::vector<uint8_t> grey(size_t(sheet->Width()) * 3), alpha(sheet->Width());
  for (int y = 0; y < cell.y; ++y) {
    sheet->GetRow8(0, y, sheet->Width(), grey.data());
    sheet->ReadAlphaSpan(0, y, sheet->Width(), alpha.data());
    for (size_t j = 0; j < label.size(); ++j) {
      const size_t k = kBurnInGlyphs.find(label[j]);
      if (k == std::string_view::npos) continue;
      for (int i = 0; i < cell.x; ++i) {
        const int source = int(k) * cell.x + i;
        uint8_t* out = &pixels[(size_t(y) * width + j * cell.x + i) * 4];
        out[0] = out[1] = out[2] = grey[3 * source];
        out[3] = alpha[source];
      }
    }
  }
  const IPoint origin = BurnInOrigin(size, cell, int(label.size()));
  const PixelView picture{pixels.data(), width, cell.y, width * 4, PixelOrder::Rgba, false};
  canvas.Image(picture, {double(origin.x), double(origin.y), double(origin.x + width), double(origin.y + cell.y)});
}
