/*
 * Writes a fitted radial lens model out as an XML lens preset and makes it known to the program.
 * Coefficients and shot settings go first, then a radius table sampled from
 * LensGridResult::Factor, which ReadLensFile later loads as the preset's forward table. Once the
 * file is closed, the preset list is refreshed from it and the shot, if there is one, is given the
 * preset's name.
 */
#include "engine/lens/lens_grid_file.h"

#include <cmath>
#include <cstdio>

#include "core/base/xml.h"
#include "engine/lens/lens_presets.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/key_track.h"
#include "scene/items/scene_db.h"

// Builds the powers r^2 to r^6 by one multiplication a turn; the numerator ends at r^5, so the
// last turn adds to the denominator only. With n2 = 0.1, the other terms 0 and r = 2, the result
// is 1.4.
double LensGridResult::Factor(double r) const {
  if (r == 0) return 1;
  double top = 1, bottom = 1, power = r;
  for (int k = 2; k <= 6; ++k) {
    power *= r;
    if (k <= 5) top += n[k - 2] * power;
    bottom += d[k - 2] * power;
  }
  return top / bottom;
}

bool WriteLensGridFile(MrvI& scene, const LensGridResult& result, const std::string& path, const std::string& title) {
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return false;
  // Escaped, so that a title with quotes or angle brackets still gives a readable file.
  const std::string escaped = XmlEscape(title);
  std::fprintf(out, "<Lens title=\"%s\">\n <Info>\n  <creator>Moravelle Lens Grid Analysis Tool</creator>\n",
               escaped.c_str());
  for (int k = 0; k < 4; ++k) std::fprintf(out, "  <n%d>%lg</n%d>\n", k + 2, result.n[k], k + 2);
  for (int k = 0; k < 5; ++k) std::fprintf(out, "  <d%d>%lg</d%d>\n", k + 2, result.d[k], k + 2);
  std::fprintf(out, "  <u0>%lg</u0>\n  <v0>%lg</v0>\n  <rms>%lg</rms>\n </Info>\n <SETTINGS>\n",
               result.u0 / result.aspect, result.v0, result.rmsPixels);
  if (result.higherOrder) {
    std::fprintf(out, "  <lens>%s</lens>\n", escaped.c_str());
  } else {
    std::fprintf(out, "  <quadratic>%lg</quadratic>\n  <cubic>%lg</cubic>\n", result.n[0], result.n[1]);
  }
  const int shot = result.shot;
  const auto padding = [&](int attribute) { return shot >= 0 ? Db(scene).Get<double>(SHOT, shot, attribute) : 0.0; };
  // The 1s fill the second and fifth of six places, which ApplyLensPresetSettings skips when it
  // reads the padding back.
  std::fprintf(out, "  <padding>%.4lf 1 %.4lf %.4lf 1 %.4lf</padding>\n", padding(SHOT_PREPADL), padding(SHOT_PREPADR),
               padding(SHOT_PREPADT), padding(SHOT_PREPADB));
  const double scale = shot >= 0 ? TrackAt(scene, SHOT, shot, SHOT_GYRO_FIXSCL).Get(result.firstFrame) : 1;
  std::fprintf(out, "  <scale>%lg</scale>\n </SETTINGS>\n <DATA>\n", scale);
  // Ten times the image's corner radius in half heights: 14.14 at aspect 1, so at most 1415
  // samples.
  const double bound = 10 * std::sqrt(result.aspect * result.aspect + 1);
  // The samples run outward until the distorted radius turns back.
  double previous = 0;
  for (int i = 0; i * 0.01 <= bound; ++i) {
    const double r = i * 0.01, rout = r * result.Factor(r);
    if (rout < previous) break;
    previous = rout;
    std::fprintf(out, "  <sample rin=\"%lg\" rout=\"%lg\"/>\n", r, rout);
  }
  std::fprintf(out, " </DATA>\n <PlotData>\n");
  double previousOut = 0, previousFactor = 1;
  for (int i = 0; i * 0.01 <= bound; ++i) {
    const double r = i * 0.01, f = result.Factor(r), t = r * f;
    // The plotted curve also ends once the factor passes 2. At r = 0 both tests compare 0 with 0,
    // so the first row is still written.
    if (t < previousOut || t > 2 * r) break;
    std::fprintf(out, "  <curve> %lg %lg %lg %lg </curve>\n", r, t, f, f - previousFactor);
    previousOut = t;
    previousFactor = f;
  }
  std::fprintf(out, " </PlotData>\n</Lens>\n");
  // The error flag must be read while the stream is open, and fclose can still fail while
  // flushing, so both count. Refresh reads the file, so it has to be closed by then.
  const bool failed = std::ferror(out) != 0;
  const bool closed = std::fclose(out) == 0;
  // The entries of that title read their files again when next used.
  LensPresets().Refresh(title, path);
  if (shot >= 0) Db(scene).PutS(title, SHOT, shot, SHOT_PRELENSNAME);
  return !failed && closed;
}
