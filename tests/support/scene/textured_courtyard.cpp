/*
 * Opens rendered footage with its true camera and rebuilds the boxes as meshes, so that texture
 * extraction can be compared with known surfaces. The constructor loads the configuration, makes
 * the scene and opens shot 0; a test then picks a box, adds the courtyard and reads texels back.
 * OpenTruth and AddCourtyard open and accept their own transactions, whereas the single-box
 * helpers leave that to the caller.
 */
#include "support/scene/textured_courtyard.h"

#include "core/base/files.h"
#include "engine/frames/open_shot.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/items/attributes/mesh.h"
#include "scene/project/project.h"
#include "support/scene/shipped_config.h"

TexturedCourtyard::TexturedCourtyard(synth::ShotOptions options) : footage(options) {
  LoadShippedConfig();
  NewScene(scene);
  OpenTruth(0, footage, folder.Path() + "/shot0");
}

void TexturedCourtyard::OpenTruth(int shot, const synth::Shot& shotFootage, const std::string& images) {
  EXPECT_TRUE(CreateDirectories(images));
  EXPECT_TRUE(OpenShot(scene, shot, shotFootage.WriteSequence(images)));
  // If several cameras use the shot, the last one found gets the path.
  int camera = -1;
  for (int object = 0; object < scene.Count(OBJECT); ++object) {
    if (scene.IsCamera(object) && scene.GetObjShot(object) == shot) camera = object;
  }
  ASSERT_GE(camera, 0);
  scene.Begin();
  for (int frame = 0; frame < shotFootage.Options().frames; ++frame) {
    const synth::Pose pose = shotFootage.CameraAt(frame);
    const auto placed =
        Transform::FromRows(ToScene(pose.right), ToScene(pose.up), ToScene(pose.back), ToScene(pose.position));
    scene.SetObjTransform(camera, frame, {placed}, PATH_SOLVED);
    scene.SetObjSolvedFOV(camera, frame, Radians(shotFootage.FovAt(frame)), KEY_KEYED);
  }
  scene.Accept("True camera");
}

int TexturedCourtyard::AddBoxMesh(const synth::Shot::Box& box, bool textured) {
  const Vector lo = ToScene(box.low), hi = ToScene(box.high);
  MeshGeometry geometry;
  // Corners go counter-clockwise as seen from outside, so both triangles, 0-1-2 and 0-2-3, face
  // outward. Vertices aren't shared between faces: a box has 24, which lets each face carry its
  // own texture coordinates.
  const auto face = [&](std::array<Vector, 4> corners, std::array<MvPoint, 4> uvs) {
    const int first = int(geometry.vertices.size());
    for (int k = 0; k < 4; ++k) {
      geometry.vertices.push_back(corners[k]);
      geometry.texCos.push_back(uvs[k]);
    }
    geometry.faces.push_back({kAllEdges, {first, first + 1, first + 2}});
    geometry.faces.push_back({kAllEdges, {first, first + 2, first + 3}});
  };
  // All four corners fall on one texture point, so these faces cover no area of the texture.
  const std::array<MvPoint, 4> none{};
  // Front: u runs with x, v with y.
  face({Vector{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}},
       {MvPoint{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}});
  face({Vector{hi.x, lo.y, lo.z}, {lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}},
       {MvPoint{1, 0}, {0.5, 0}, {0.5, 1}, {1, 1}});
  face({Vector{lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}}, none);
  face({Vector{hi.x, lo.y, hi.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}}, none);
  face({Vector{lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}}, none);
  face({Vector{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}}, none);
  if (!textured) geometry.texCos.clear();
  const int mesh = NewMesh(scene);
  SetMeshGeometry(scene, mesh, geometry);
  return mesh;
}

int TexturedCourtyard::BestFrontBox() const {
  // The middle frame stands for the whole shot.
  const int middle = footage.Options().frames / 2;
  int best = 0, bestSeen = -1;
  for (int i = 0; i < 6; ++i) {
    const synth::Shot::Box& box = footage.Boxes()[i];
    int seen = 0;
    // Samples a 9 by 9 grid from 10% to 90% across the face, which keeps off its edges. The score
    // is thus 0 to 81, and a tie keeps the earlier box.
    for (int a = 1; a < 10; ++a) {
      for (int b = 1; b < 10; ++b) {
        const synth::Vec3 point{box.low.x + (box.high.x - box.low.x) * a / 10,
                                box.low.y + (box.high.y - box.low.y) * b / 10, box.high.z};
        seen += footage.Visible(middle, {point});
      }
    }
    if (seen > bestSeen) best = i, bestSeen = seen;
  }
  return best;
}

int TexturedCourtyard::AddCourtyard(int chosen, int xres, int yres) {
  scene.Begin();
  int target = -1;
  for (int i = 0; i < int(footage.Boxes().size()); ++i) {
    const int mesh = AddBoxMesh(footage.Boxes()[i], i == chosen);
    // Set on the unchosen boxes too, since they can hide parts of the textured one from the
    // camera.
    scene.Put(1, MESH, mesh, MESH_TXTR_BMODE);
    // The remaining attributes make a mesh a texture target, and just one box gets them; with no
    // match the result stays -1.
    if (i != chosen) continue;
    target = mesh;
    scene.Put(1, MESH, mesh, MESH_TXTR_CREATE);
    scene.Put(0, MESH, mesh, MESH_TXTR_SHOT);
    scene.Put(0, MESH, mesh, MESH_TXTR_WANTALPHA);
    scene.Put(0, MESH, mesh, MESH_TXTR_FILTER);
    scene.Put(xres, MESH, mesh, MESH_TXTR_XRES);
    scene.Put(yres, MESH, mesh, MESH_TXTR_YRES);
  }
  scene.Accept("Courtyard");
  return target;
}

synth::Vec3 TexturedCourtyard::TexelPoint(const synth::Shot::Box& box, int i, int j, int xres, int yres) const {
  // Column 50 of a texture 200 wide gives u = 0.25, half-way across the front face. Row 0 lies at
  // the box's lower edge.
  const double u = double(i) / xres, v = double(j) / yres;
  const double y = box.low.y + v * (box.high.y - box.low.y);
  if (u < 0.5) return {box.low.x + u / 0.5 * (box.high.x - box.low.x), y, box.high.z};
  return {box.high.x - (u - 0.5) / 0.5 * (box.high.x - box.low.x), y, box.low.z};
}

std::array<float, 4> TexturedCourtyard::Texel(int mesh, int i, int j) const {
  const int xres = scene.Get<int>(MESH, mesh, MESH_TXTR_XRES);
  const std::span<const float> texture = scene.Array<float>(DT_TEXTURE, MESH, mesh, MESH_TXTR_DATA);
  // Rows are stored one after another with four floats per texel: at width 200, texel (3, 2)
  // starts at float 1612.
  const float* texel = &texture[(size_t(j) * xres + i) * 4];
  return {texel[0] * 255, texel[1] * 255, texel[2] * 255, texel[3]};
}

int TexturedCourtyard::AddPlainBox(const synth::Shot::Box& box, int host) {
  const int mesh = AddBoxMesh(box, false);
  // A host of -1 leaves the mesh without a parent.
  scene.Put(host, MESH, mesh, MESH_PARENT);
  return mesh;
}
