// Rendered footage of the courtyard opened as shot 0, its camera keyed on the true path, and the courtyard's boxes as
// meshes, so that an extracted texture can be checked against the footage it came from.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/base/progress.h"
#include "core/math/transform.h"
#include "scene/items/mrvi.h"
#include "support/core/shot_renderer.h"
#include "support/core/test_folders.h"

inline Vector ToScene(synth::Vec3 v) { return {v.x, v.y, v.z}; }
inline synth::Vec3 ToSynth(const Vector& v) { return {v.x, v.y, v.z}; }

class TexturedCourtyard : public testing::Test {
 protected:
  explicit TexturedCourtyard(synth::ShotOptions options);

  /// Keys camera 0 of `shot` on the footage's true path and opens its images.
  void OpenTruth(int shot, const synth::Shot& footage, const std::string& folder);
  /// A box as a mesh. Texture coordinates, when asked for, give its front (+z) face the left half of the texture and
  /// its back face the right half; the other faces get none of it.
  int AddBoxMesh(const synth::Shot::Box& box, bool textured);
  /// The inner box whose front face the middle frame sees best.
  int BestFrontBox() const;
  /// Every box as a blocking mesh, the chosen one set to receive a texture of that size.
  int AddCourtyard(int chosen, int xres, int yres);
  /// The surface point of texel (i, j) of a box mesh's texture: front face for the left half, back for the right.
  synth::Vec3 TexelPoint(const synth::Shot::Box& box, int i, int j, int xres, int yres) const;
  /// A box as a mesh with no texture coordinates, placed by a host object when it has one.
  int AddPlainBox(const synth::Shot::Box& box, int host = -1);
  /// The texture's colour of a texel, in 8-bit levels, and its alpha.
  std::array<float, 4> Texel(int mesh, int i, int j) const;

  synth::Shot footage;
  TempFolder folder;
  MrvI scene;
};

/// Cancels once the work has reported `reports` fractions, and counts them.
class CancelAfter final : public Progress {
 public:
  explicit CancelAfter(int reports) : reports_(reports) {}
  void SetFraction(double) override { ++seen_; }
  bool Cancelled() const override { return seen_ >= reports_; }
  int Seen() const { return seen_; }

 private:
  int reports_, seen_ = 0;
};
