/*
 * Frames a rectangle with a brush that is made for one call and then deleted.
 */
#include "widgets/paint/solid_frame.h"

#include "core/platform/gdi.h"

void FrameSolid(HDC dc, const MvRect& rect, Color color) {
  if (!color.IsSet()) return;
  const HBRUSH brush = CreateSolidBrush(color.Packed());
  const RECT box = ToRECT(rect);
  FrameRect(dc, &box, brush);
  DeleteObject(brush);
}
