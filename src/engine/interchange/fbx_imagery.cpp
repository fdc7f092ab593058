// Materials, textures, and the screen that shows the footage.
#include <filesystem>

#include "core/base/files.h"
#include "core/base/paths.h"
#include "engine/formats/reader.h"
#include "engine/frames/shot_cache.h"
#include "engine/interchange/distortion_screen.h"
#include "engine/interchange/fbx_context.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "scene/items/shot_images.h"

using namespace std::string_literals;

namespace {

constexpr Vector kWhite{1, 1, 1}, kBlack{};
// The material's ambient colour repeats its diffuse colour, dimmed by this factor.
constexpr double kAmbientFactor = 0.3;
/// Keeps the screen just inside the far clipping plane.
constexpr double kInsideFarPlane = 0.995;

// With the export at /show/out/a.fbx, the file /show/plates/b.jpg becomes ../plates/b.jpg. Both
// paths are first made absolute from the working folder. The work is on the text alone, so links
// are not followed, and a file with no relative path from there comes back as its absolute one.
std::string RelativeToExport(const FbxExportContext& context, const std::string& file) {
  if (file.empty()) return {};
  return std::filesystem::absolute(file).lexically_proximate(std::filesystem::absolute(context.fileName).parent_path());
}

}  // namespace

namespace {

/// The shot's reader when its first frame is a file of its own, as in a sequence of images; null for a movie.
const Reader* SequenceReader(const MrvI& scene, int shot) {
  const ShotCache* cache = FindShotCache(scene, shot);
  const Reader* reader = cache ? cache->GetReader() : nullptr;
  if (!reader) return nullptr;
  // The shot's start is divided by the field factor to reach the reader's own count: a start of 20
  // with a factor of 2 is the reader's frame 10.
  const int frame = Shots(scene).GetShotStart(shot) / Shots(scene).GetShotFieldFactor(shot);
  // The range is tested first, so the reader is asked for a name only for a frame it has. A start
  // beyond the reader's frames gives null, as a movie does.
  return frame >= 0 && frame < reader->FrameCount() && !reader->FrameFileName(frame).empty() ? reader : nullptr;
}

}  // namespace

// Empty for a movie or a shot without a reader, which CreateShotTexture takes as the sign to
// describe the footage as a movie.
std::string FirstImageFile(const MrvI& scene, int shot) {
  const Reader* reader = SequenceReader(scene, shot);
  return reader ? reader->FrameFileName(Shots(scene).GetShotStart(shot) / Shots(scene).GetShotFieldFactor(shot)) : "";
}

std::optional<int> FirstImageFileNumber(const MrvI& scene, int shot) {
  const Reader* reader = SequenceReader(scene, shot);
  if (!reader) return {};
  // Multiplying by the field factor turns the reader's number into the shot's count: a first file
  // numbered 1001 with a factor of 2 gives 2002.
  return reader->FirstFrameNumber() * Shots(scene).GetShotFieldFactor(shot);
}

// Makes an untextured material and connects it to the node. SetTexturedLook may later replace the
// colours and factors set here.
FbxObject& CreatePhongMaterial(FbxExportContext& context, const FbxObject& node, PackedColor color, double opacity) {
  FbxObject& material = context.document.NewObject("Material", node.name + "Material", "");
  material.fields.Add("Version", 102);
  material.fields.Add("ShadingModel", "phong"s);
  material.fields.Add("MultiLayer", 0);
  FbxProperties& properties = material.properties;
  properties.SetText("ShadingModel", "Phong");
  properties.SetColor("DiffuseColor", FbxColor(color));
  properties.SetNumber("DiffuseFactor", 1);
  properties.SetColor("AmbientColor", FbxColor(color));
  properties.SetNumber("AmbientFactor", kAmbientFactor);
  properties.SetNumber("EmissiveFactor", 0);
  // Opacity is stated in two ways for readers that use one or the other: 0.25 gives a transparent
  // colour of 0.75 grey and an Opacity of 0.25. A fully opaque material carries neither.
  if (opacity != 1) {
    properties.SetColor("TransparentColor", kWhite * (1 - opacity));
    properties.SetDouble("Opacity", opacity);
  }
  context.document.Connect(material, node);
  return material;
}

// The channel that takes the texture is set to white at factor 1, so the picture is not tinted.
// With the emissive choice the diffuse side goes black at factor 0, and the footage shows at its
// own brightness, whatever the lights; with the diffuse choice the emissive factor is 0.
void SetTexturedLook(FbxObject& material, bool emissive) {
  FbxProperties& properties = material.properties;
  properties.SetColor("DiffuseColor", emissive ? kBlack : kWhite);
  properties.SetNumber("DiffuseFactor", !emissive);
  properties.SetColor(emissive ? "EmissiveColor" : "AmbientColor", kWhite);
  properties.SetNumber("EmissiveFactor", emissive);
  SetMatteLook(material);
}

// Removes the highlight by colour and by factor, so a reader that heeds just one of them still
// shows none.
void SetMatteLook(FbxObject& material) {
  FbxProperties& properties = material.properties;
  properties.SetNumber("ShininessExponent", 0);
  properties.SetColor("SpecularColor", kBlack);
  properties.SetNumber("SpecularFactor", 0);
}

// Makes the pair FBX uses for an image: a clip that names the file and a texture that maps it. The
// document owns both; the caller connects the texture to a material or camera.
FbxTexture CreateFileTexture(FbxExportContext& context, const std::string& name, const std::string& file,
                             const std::string& uvSet) {
  const std::string relative = RelativeToExport(context, file);
  FbxObject& clip = context.document.NewObject("Video", FileNameOf(file), "Clip");
  clip.fields.Add("Type", "Clip"s);
  clip.fields.Add("UseMipMap", 0);
  clip.fields.Add("Filename", file);
  clip.fields.Add("RelativeFilename", relative);
  clip.properties.SetPath("Path", file);
  // A file that can't be read is not embedded: the clip still names it, as without embedding.
  if (context.embedMedia) {
    if (std::optional<std::string> bytes = ReadWholeFile(file)) clip.fields.Add("Content", FbxBytes{std::move(*bytes)});
  }

  FbxObject& texture = context.document.NewObject("Texture", name, "");
  texture.fields.Add("Type", "TextureVideoClip"s);
  texture.fields.Add("Version", 202);
  texture.fields.Add("TextureName", FbxName{"Texture", name});
  // The texture names its clip here and is also connected to it below, so both must refer to the
  // same object.
  texture.fields.Add("Media", FbxName{"Video", clip.name});
  texture.fields.Add("FileName", file);
  texture.fields.Add("RelativeFilename", relative);
  texture.fields.Add("ModelUVTranslation", 0.0, 0.0);
  texture.fields.Add("ModelUVScaling", 1.0, 1.0);
  texture.properties.SetText("UVSet", uvSet);
  texture.properties.SetBool("UVSwap", false);
  texture.properties.SetBool("UseMaterial", true);
  context.document.Connect(clip, texture);
  return {texture, clip};
}

// A null material suits the camera's back plate, where the caller makes the connection itself. The
// clip is described as an image sequence when the first frame has a file of its own, otherwise as
// a movie.
FbxObject& CreateShotTexture(FbxExportContext& context, int shot, const std::string& name, FbxObject* material) {
  const MrvI& scene = context.scene;
  const bool diffuse = context.textureFlags & FbxOptions::kScreenDiffuse;
  const std::string image = FirstImageFile(scene, shot);
  const auto [texture, clip] =
      CreateFileTexture(context, name + "Texture", image.empty() ? Shots(scene).GetShotName(shot) : image,
                        name + (diffuse ? "_UVDiff" : "_UVEmit"));
  if (material) {
    SetTexturedLook(*material, !diffuse);
    context.document.Connect(texture, *material, diffuse ? "DiffuseColor" : "EmissiveColor");
  }
  FbxProperties& properties = clip.properties;
  properties.SetBool("ImageSequence", !image.empty());
  if (image.empty()) {
    properties.SetTime("Offset", context.TimeOf(context.firstFrame));
    // The clip counts from 1 where the context counts from 0, so frames 0 to 99 are written as 1
    // to 100.
    properties.SetInt("StartFrame", context.firstFrame + 1);
    properties.SetInt("StopFrame", context.lastFrame + 1);
    properties.SetInt("LastFrame", Db(scene).Get<int>(SHOT, shot, SHOT_FRAMECNT));
  } else {
    // The number is present whenever the image name is, since both come from SequenceReader. Files
    // starting at 1001 with a frame offset of 1001 give 0.
    properties.SetInt("ImageSequenceOffset", *FirstImageFileNumber(scene, shot) - context.frameOffset);
  }
  const ShotImageSize size = Shots(scene).GetShotImageSize(shot);
  properties.SetInt("Width", size.width);
  properties.SetInt("Height", size.height);
  properties.SetDouble("FrameRate", Shots(scene).GetShotRate(shot));
  properties.SetDouble("PlaySpeed", 1);
  properties.SetEnum("InterlaceMode", 0);
  properties.SetBool("FreeRunning", false);
  properties.SetBool("Loop", false);
  return texture;
}

// Builds a grid mesh under the camera's node that fills its view and carries the footage. Lens
// distortion goes into the points or the texture coordinates; a changing angle is followed by
// scaling the node or by a point cache.
void ExportScreen(FbxExportContext& context, int camera, FbxObject& cameraNode) {
  MrvI& scene = context.scene;
  const std::string name = cameraNode.name + "Screen";
  const int shot = Objects(scene).GetObjShot(camera);
  const int rows = context.screenRows;
  // Keeps the cells near square: 12 rows at an aspect of 1.778 give 21 columns. The count is left
  // in the context as well as used here.
  context.screenColumns = std::max(1, int(std::nearbyint(rows * context.shotAspect)));
  const int columns = context.screenColumns;
  // A screen distance is in world sizes, and zero stands for the far clipping distance. A distance
  // of 2 with a world size of 100 at scale 1 puts the screen at 199.
  const double distance =
      kInsideFarPlane * context.scale *
      (context.screenDistance != 0 ? context.screenDistance * context.worldSize : context.FarClip());
  const ScreenDistortion distortion =
      ChooseScreenDistortion(scene, camera, context.distortionFromPreprocessor, context.uvScreenMode);
  const auto halfWidth = [&](int frame) { return std::tan(Objects(scene).GetObjFOV(camera, frame) / 2); };
  const auto gridAt = [&](int frame) {
    return ScreenGrid(scene, camera, frame, distortion, context.screenDistortion, columns, rows);
  };
  const auto pointsAt = [&](int frame) {
    std::vector<Vector> points;
    const double reach = distance * halfWidth(frame);
    for (const ScreenVertex& vertex : gridAt(frame)) {
      // Vertex positions are in halves of the picture with y down, so y changes sign, and it is
      // divided by the aspect because reach is half the width.
      const double right = vertex.position.x * reach, up = -vertex.position.y * reach / context.shotAspect;
      // An FBX camera looks along its own x axis; the alternate form instead faces the screen down
      // -z. The normals below point back at the camera in either case.
      points.push_back(context.screenAlternate ? Vector{right, up, -distance} : Vector{distance, up, right});
    }
    return points;
  };

  FbxMesh mesh;
  mesh.points = pointsAt(context.firstFrame);
  mesh.normals.assign(mesh.points.size(), context.screenAlternate ? Vector{0, 0, 1} : Vector{-1, 0, 0});
  for (const ScreenVertex& vertex : gridAt(context.firstFrame)) {
    // Maps -1..1 to 0..1 and turns v over: the corner (-1, -1) becomes (0, 1).
    mesh.uvs.push_back({(1 + vertex.texture.x) / 2, (1 - vertex.texture.y) / 2});
  }
  // Both sets use the same coordinates; the texture picks one by name, according to whether it
  // drives the diffuse or the emissive channel.
  mesh.uvSets = {{name + "_UVDiff", "LayerElementUV"}, {name + "_UVEmit", "LayerElementEmissiveUV"}};
  for (int row = 1; row <= rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      // Points lie row by row, columns + 1 to a row. With 21 columns the first cell has lower 22
      // and upper 0, so its quad is 22, 23, 1, 0; as triangles it is split along 22 to 1 with the
      // same winding.
      const int lower = row * (columns + 1) + column, upper = lower - (columns + 1);
      if (context.quads) {
        mesh.AddPolygon({lower, lower + 1, upper + 1, upper});
      } else {
        mesh.AddPolygon({lower, lower + 1, upper + 1});
        mesh.AddPolygon({lower, upper + 1, upper});
      }
    }
  }
  FbxObject& geometry = mesh.AddTo(context.document, "");
  FbxObject& node = context.document.NewNode(name, geometry, &cameraNode);
  SetStaticNodeTransform(context, {}, node);
  CreateShotTexture(context, shot, name, &CreatePhongMaterial(context, node, PackColor(255, 255, 255), 1));

  const bool anyAnimated = Objects(scene).ObjLensAnyAnimated(camera) || Shots(scene).ShotLensAnyAnimated(shot);
  // A zoom with a steady lens only changes the screen's size, so scaling does the work of a cache:
  // from 90 to 60 degrees the factor falls from 1 to 0.577. The cached points already grow with
  // the angle, so scaling them as well would count the zoom twice.
  if (!Objects(scene).IsFOVConstant(camera) && (distortion.uvMap || !anyAnimated)) {
    node.properties.SetTriple("Lcl Scaling", {1, 1, 1}, "Lcl Scaling");
    const auto growth = [&](int frame) { return Vector{1, 1, 1} * (halfWidth(frame) / halfWidth(context.firstFrame)); };
    context.document.Animate(node, "Lcl Scaling", context.Sample(growth), context.screenAlternate ? "XY" : "YZ");
  }
  // With a texture map the distortion is in the coordinates, and the points need no cache.
  if (!distortion.uvMap && context.pointCacheSetting != FbxOptions::kOnlyIfNeeded &&
      IsScreenDistortionAnimated(scene, camera, distortion.source)) {
    ExportPointCache(context, node, geometry, pointsAt, "Vertex cache write open error: ");
  }
}
