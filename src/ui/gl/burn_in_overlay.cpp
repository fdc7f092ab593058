/*
 * Draws the frame label by copying its glyphs from a sheet into one temporary RGBA picture, which
 * the canvas then shows in a single image call. Sheets are kept in a static list shared by all
 * calls, so a repeated cell size skips making its sheet.
 */
#include "ui/gl/burn_in_overlay.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/batch_drawing.h"
#include "engine/frames/burn_in.h"
#include "ui/gl/view_canvas.h"

void DrawBurnInOverlay(ViewCanvas& canvas, MrvI& scene, int shot, int frame, IPoint cell) {
  const std::string label = BurnInLabel(scene, shot, frame);
  if (label.empty()) return;
  const IPoint size = canvas.Size();
  // The sheets of the cell sizes in use: the camera view's small glyphs and the perspective view's.
  static std::vector<std::pair<IPoint, ImgPtr>> sheets;
  auto found = std::ranges::find(sheets, cell, &std::pair<IPoint, ImgPtr>::first);
  if (found == sheets.end()) {
    // At most four sheets stay; the one made first goes, however recently it was used. Erasing and
    // appending invalidate `found`, so it is taken again from the end.
    if (sheets.size() >= 4) sheets.erase(sheets.begin());
    sheets.emplace_back(cell, MakeBurnInSheet(cell));
    found = sheets.end() - 1;
  }
  const ImgPtr& sheet = found->second;
  // The label's cells, side by side, as white strokes on a plate with alpha.
  const int width = cell.x * int(label.size());
  std::vector<uint8_t> pixels(size_t(width) * cell.y * 4, 0);
  std::vector<uint8_t> grey(size_t(sheet->Width()) * 3), alpha(sheet->Width());
  for (int y = 0; y < cell.y; ++y) {
    sheet->GetRow8(0, y, sheet->Width(), grey.data());
    sheet->ReadAlphaSpan(0, y, sheet->Width(), alpha.data());
    for (size_t j = 0; j < label.size(); ++j) {
      // A character without a glyph still takes up its cell, left transparent by the zero fill.
      // With cells 8 wide, column 2 of glyph 3 is read from sheet column 26.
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
