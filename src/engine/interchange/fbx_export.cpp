/*
 * Turns a scene into one FBX or DXF file. The option string is parsed into a context, and the
 * steps that follow read their settings from it and add objects to the document it holds. Cameras
 * are written first, together with their trackers, meshes and moving objects; later passes join
 * the nodes already made, found by object index in the context, and add lights, hostless meshes,
 * flexes and extra points. Each chosen camera overwrites the context's shot timing, aspect and
 * world size, so the state of the last camera written is put back before those passes run.
 * Encoding happens in memory once the whole document stands, and the target is written last.
 */
#include "engine/interchange/fbx_export.h"

#include <ctime>

#include "core/base/file_replace.h"
#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/version.h"
#include "core/prefs/ids/perspective_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/interchange/fbx/dxf_scene.h"
#include "engine/interchange/fbx_context.h"
#include "scene/items/attributes/extra.h"
#include "scene/items/attributes/flex.h"
#include "scene/items/attributes/light.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/interface_state.h"
#include "scene/items/lens_params.h"
#include "scene/items/object_access.h"
#include "scene/items/other_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/scene_focus.h"
#include "scene/items/shot_access.h"

using namespace std::string_literals;

namespace {

// Back plate widths are held in millimetres, while FBX gives film sizes and offsets in inches.
constexpr double kMillimetresPerInch = 25.4;
constexpr int kFixedResolution = 2, kRelativeToCamera = 1, kHardCross = 1;

// The year is read from characters 3 to 6 of a name such as "FBX2013"; a shorter name or one
// without digits there counts as year 0 and gives 7400. From 2016 on the answer is 7500. The years
// 2011 to 2014 step by a hundred, so 2013 gives 7100 + 200 = 7300, and 2015 is held to the 7400 of
// 2014.
int FileVersion(std::string_view name) {
  const int year = name.size() >= 7 ? std::atoi(std::string(name.substr(3, 4)).c_str()) : 0;
  if (year >= 2016) return 7500;
  return year >= 2011 ? 7100 + 100 * (std::min(year, 2014) - 2011) : 7400;
}

// Fills the file's information and global settings, and points the context at the shot of the
// active object. It must run before the export passes: the state it leaves is what lights and
// helpers use when no camera is written.
void DescribeScene(FbxExportContext& context) {
  const MrvI& scene = context.scene;
  const std::time_t seconds = std::time(nullptr);
  std::tm now{};
  // The format fills 23 characters and a terminator. The milliseconds are a fixed "000", since
  // time_t is taken in whole seconds.
  char date[32];
  std::strftime(date, sizeof date, "%d/%m/%Y %H:%M:%S.000", gmtime_r(&seconds, &now));
  FbxProperties& information = context.document.information;
  // The bar in the names below makes those properties children of this compound, so it is put in
  // ahead of them.
  information.Set("Original", "Compound", "", "", {});
  information.SetText("Original|ApplicationVendor", "Quillon, Inc.");
  information.SetText("Original|ApplicationName", "Moravelle");
  information.SetText("Original|ApplicationVersion", kVersionText);
  information.SetText("Original|FileName", UiState(scene).save_file);
  information.Set("Original|DateTime_GMT", "DateTime", "", "", {std::string(date)});

  // The shot has to be taken up before the lines below, which read its rate, time mode and frame
  // range from the context.
  context.UseShot(Objects(scene).GetObjShot(Focus(scene).ActiveObject()));
  // The file has one rate, copied here from the active object's shot. CameraState does not save
  // it, so restoring a camera's state leaves it alone.
  context.frameRate = context.shotRate;
  // The span ends one past the main shot's last frame, which stays the last frame sampled: lights, helpers and the
  // meshes of no object take the main shot's range when no camera is written.
  context.document.SetTimeSpan(context.timeMode, context.frameRate, context.firstFrame + context.frameOffset,
                               context.lastFrame + 1 + context.frameOffset);
  FbxProperties& settings = context.document.settings;
  settings.SetEnum("TCDefinition", context.timeDefinition);
  settings.SetRgb("AmbientColor", {0.2, 0.2, 0.2});
  settings.SetText("DefaultCamera", Objects(scene).GetObjName(context.mainCamera));
  // Centimetres in one scene unit, which is how FBX states its unit scale: a scene in feet gets
  // 30.48 for both factors.
  static constexpr std::pair<std::string_view, double> kCentimetres[] = {
      {"mm", 0.1},  {"cm", 1},     {"dm", 10},    {"m", 100},      {"km", 1e5},
      {"in", 2.54}, {"ft", 30.48}, {"yd", 91.44}, {"mi", 160934.4}};
  for (const auto& [unit, centimetres] : kCentimetres) {
    // The name must match a table entry exactly. A unit that is not listed sets neither factor,
    // and the document keeps what it had.
    if (unit != context.unitName) continue;
    settings.SetDouble("UnitScaleFactor", centimetres);
    settings.SetDouble("OriginalUnitScaleFactor", centimetres);
  }
}

// Writes the picture size, film back and lens angle of one camera. The aspect and first frame come
// from the context, so the caller must have called UseShot for this camera's shot beforehand.
void SetLens(FbxExportContext& context, int camera, FbxObject& attribute) {
  const MrvI& scene = context.scene;
  // A nonzero square resolution replaces both picture sizes and fixes the half width below at 1,
  // which is a horizontal view of 90 degrees.
  const int shot = Objects(scene).GetObjShot(camera), square = context.squareResolution;
  const double aspect = context.shotAspect, plateWidth = Shots(scene).GetShotBackPlateWidth(shot);
  const ShotImageSize size = Shots(scene).GetShotImageSize(shot);
  FbxProperties& properties = attribute.properties;
  properties.SetEnum("AspectRatioMode", kFixedResolution);
  properties.SetDouble("AspectWidth", square ? square : size.width);
  properties.SetDouble("AspectHeight", square ? square : size.height);
  // The picture's aspect times its height over its width: 1920 by 1080 at 16/9 gives 1, and 1440
  // by 1080 at the same aspect gives 1.333. The max keeps a zero width from becoming the divisor,
  // and the clamp bounds odd sizes.
  properties.SetDouble("PixelAspectRatio", std::clamp(aspect * size.height / std::max(size.width, 1), 0.05, 20.0));
  properties.SetEnum("FilmFormatIndex", 0);
  // A 36 mm plate gives 1.4173 inches, and at an aspect of 1.5 a height of 0.9449. The floor keeps
  // a plate width of zero from giving a film back of no size.
  properties.SetDouble("FilmWidth", std::max(plateWidth / kMillimetresPerInch, 0.0001));
  properties.SetDouble("FilmHeight", std::max(plateWidth / (aspect * kMillimetresPerInch), 0.0001));
  properties.SetDouble("FilmAspectRatio", aspect);
  // A classic lens's centre is where the camera's axis meets the picture, in halves of its width and height (v down):
  // the film back is offset the other way, in inches.
  const LensParams lens = Objects(scene).GetObjLensParams(camera, context.firstFrame);
  if (lens.centerU != 0 || lens.centerV != 0) {
    // With centerU at 0.1 and a 36 mm plate the offset is -0.1 * 36 / 50.8, or -0.0709 inches. The
    // vertical offset keeps its sign because v already runs down.
    properties.SetDouble("FilmOffsetX", -lens.centerU * plateWidth / (2 * kMillimetresPerInch));
    properties.SetDouble("FilmOffsetY", lens.centerV * plateWidth / (2 * aspect * kMillimetresPerInch));
  }

  // The aperture mode tells readers which form to believe, but many readers (Blender's among them) take the focal
  // length and the film back whatever the mode says, so the focal length is always written beside the chosen field of
  // view, each keyed when the lens changes. A form past the focal length chooses none of them.
  const int form = context.fovForm;
  if (form < FbxOptions::kHorizontalFov || form > FbxOptions::kFocalLength) return;
  // Half the picture's width at unit distance, from the horizontal angle in radians; the focal
  // length and both angles follow from it. A 90 degree view gives 1, so a 36 mm plate has a focal
  // length of 18 mm, and at an aspect of 16/9 the vertical angle is 2 * atan(0.5625), about 58.7
  // degrees.
  const auto halfWidth = [&](int frame) { return square ? 1 : std::tan(Objects(scene).GetObjFOV(camera, frame) / 2); };
  const auto focalLength = [&](int frame) { return plateWidth / 2 / halfWidth(frame); };
  const auto angle = [&](int frame) {
    return Degrees(2 * std::atan(halfWidth(frame) / (form == FbxOptions::kVerticalFov ? aspect : 1)));
  };
  // FBX gives its mode 0 to horizontal and vertical together, so the single forms sit one higher
  // there than in the options.
  properties.SetEnum("ApertureMode", form + 1);
  properties.SetNumber("FocalLength", focalLength(context.firstFrame));
  if (form != FbxOptions::kFocalLength) properties.SetNumber("FieldOfView", angle(context.firstFrame), "FieldOfView");
  // The first frame's values set above are enough when the angle never changes, and a square
  // resolution makes it constant.
  if (square || Objects(scene).IsFOVConstant(camera)) return;
  // Samples are vectors, so a single number travels in the first component with the others left at
  // zero.
  context.document.Animate(attribute, "FocalLength", context.Sample([&](int frame) {
    return Vector{focalLength(frame), 0, 0};
  }),
                           "");
  if (form != FbxOptions::kFocalLength)
    context.document.Animate(attribute, "FieldOfView", context.Sample([&](int frame) {
      return Vector{angle(frame), 0, 0};
    }),
                             "");
}

// The caller must already have set the context to this camera's shot and world size, since the
// lens, the clipping distances and the screen are worked out from them.
void ExportCamera(FbxExportContext& context, int camera) {
  const MrvI& scene = context.scene;
  FbxObject& attribute = context.document.NewAttribute("Camera");
  attribute.fields.Add("GeometryVersion", 124);
  FbxProperties& properties = attribute.properties;
  properties.SetRgb("Color", FbxColor(Db(scene).Get<int>(OBJECT, camera, OBJ_COLOR)));
  properties.SetBool("LockMode", true);
  properties.SetBool("BackPlateFitImage", true);
  SetLens(context, camera, attribute);
  FbxObject& node = context.document.NewNode(Objects(scene).GetObjName(camera), attribute, nullptr);
  // The later linking passes find the node through this table. An object that was not written has
  // a null entry, which they skip.
  context.objectNodes[camera] = &node;
  ExportObjectMotion(context, camera, node);

  const bool hasFootage = !Shots(scene).GetShotName(Focus(scene).ActiveShot()).empty();
  // Footage appears in one of two ways: on a screen mesh under the camera's node, or as a back
  // plate texture connected to the camera attribute.
  if (hasFootage && context.screen) {
    ExportScreen(context, camera, node);
  } else if (hasFootage) {
    context.document.Connect(
        CreateShotTexture(context, Objects(scene).GetObjShot(camera), node.name + "Plate", nullptr), attribute,
        "Background Texture");
    // Declares the property that the connection above is bound to; the link carries the texture,
    // so there is no value here.
    properties.Set("Background Texture", "object", "", "", {});
    properties.SetBool("ShowBackplate", true);
    if (context.clippingPlanes) {
      // The plate sits a little nearer than the far plane, or it would be clipped away: a far
      // distance of 1000 at scale 1 puts it at 995.
      properties.SetNumber("BackPlaneDistance", context.FarClip() * 0.995 * context.scale);
      properties.SetEnum("BackPlaneDistanceMode", kRelativeToCamera);
    }
  }
  if (context.clippingPlanes) {
    const double nearClip = Db(scene).Get<double>(SCENE, SCENE_PNEAR);
    // A near distance of zero in the scene stands for the preference, which is relative to the
    // world size: 0.01 with a world size of 200 gives 2 before the export scale.
    properties.SetDouble(
        "NearPlane", (nearClip != 0 ? nearClip : PrefDouble(Pref::relNearClip) * context.worldSize) * context.scale);
    properties.SetDouble("FarPlane", context.FarClip() * context.scale);
    // "Panes" is FBX's own spelling of this property; readers look it up by that name, so it must
    // not be corrected. Left on, it would let the reader replace the two planes set above.
    properties.SetBool("AutoComputeClipPanes", false);
  }
}

/// A negative host stands for none.
void ExportMeshesOf(FbxExportContext& context, int host, FbxObject* parent) {
  for (int mesh = 0; mesh < Db(context.scene).Count(MESH); ++mesh) {
    // The max folds all negative parents into -1, the host that BuildScene passes for meshes that
    // belong to no object. A mesh whose host is not itself exported matches no call and stays out
    // of the file.
    if (std::max(Db(context.scene).Get<int>(MESH, mesh, MESH_PARENT), -1) == host) ExportMesh(context, mesh, parent);
  }
}

// Uses the host rule of ExportMeshesOf. It runs for each moving object written, then once with -1
// for the flexes that have no host.
void ExportFlexesOf(FbxExportContext& context, int host, FbxObject* parent) {
  for (int flex = 0; flex < Db(context.scene).CountOrZero(FLEX); ++flex) {
    if (std::max(Db(context.scene).Get<int>(FLEX, flex, FLEX_OBJ), -1) == host) ExportFlex(context, flex, parent);
  }
}

// The document owns the attribute; the reference is for connecting it to a node.
FbxObject& CreateBone(FbxDocument& document, std::string_view kind, PackedColor color) {
  FbxObject& bone = document.NewAttribute(kind, "Skeleton");
  bone.properties.SetRgb("Color", FbxColor(color));
  return bone;
}

// The place in the hierarchy picks the attribute. In a chain of hip, knee and foot the hip becomes
// a Root, the knee a Limb and the foot, having no children, an Effector. An object with neither
// parent nor children is a plain Null.
FbxObject& CreateObjectAttribute(FbxExportContext& context, int object) {
  const MrvI& scene = context.scene;
  const PackedColor color = Db(scene).Get<int>(OBJECT, object, OBJ_COLOR);
  const bool hasChildren = !Objects(scene).GetGeoChildren(object).empty();
  if (Objects(scene).GetGeoParent(object) >= 0)
    return CreateBone(context.document, hasChildren ? "Limb" : "Effector", color);
  if (hasChildren) return CreateBone(context.document, "Root", color);
  FbxObject& null = context.document.NewAttribute("Null");
  null.properties.SetRgb("Color", FbxColor(color));
  return null;
}

void ExportMovingObject(FbxExportContext& context, int object) {
  // Trackers, meshes and flexes below are written with the object's own world size. The camera's
  // size is put back at the end because the camera's next object and its later passes start from
  // it.
  const double cameraWorldSize = std::exchange(context.worldSize, Objects(context.scene).GetObjWorldSize(object));
  // The node starts without a parent even for a joint, since the parent may not be written yet;
  // LinkJoints sets it afterwards.
  FbxObject& node = context.document.NewNode(Objects(context.scene).GetObjName(object),
                                             CreateObjectAttribute(context, object), nullptr);
  context.objectNodes[object] = &node;
  ExportObjectMotion(context, object, node);
  ExportTrackers(context, object, &node);
  ExportMeshesOf(context, object, &node);
  ExportFlexesOf(context, object, &node);
  context.worldSize = cameraWorldSize;
}

// Picks the main camera alone, the cameras that share its shot rate, or all of them. The tolerance
// lets 23.976 and 24000/1001 count as the same rate, while 23.976 and 24 differ.
bool IsCameraChosen(const FbxExportContext& context, int camera) {
  const auto rate = [&](int object) {
    return Shots(context.scene).GetShotRate(Objects(context.scene).GetObjShot(object));
  };
  if (context.shotSelection == FbxOptions::kMainCamera) return camera == context.mainCamera;
  return context.shotSelection != FbxOptions::kSameRate || std::abs(rate(camera) - rate(context.mainCamera)) <= 0.0001;
}

/// The shot and world size that the writing of a camera sets.
struct CameraState {
  // These fields are copied and restored together. A further context value that changes from
  // camera to camera needs adding here, in the constructor and in Restore, or the later passes
  // would mix two shots.
  FbxTimeMode timeMode;
  int firstFrame, lastFrame, frameOffset;
  double shotRate, shotAspect, worldSize;

  explicit CameraState(const FbxExportContext& context)
      : timeMode(context.timeMode),
        firstFrame(context.firstFrame),
        lastFrame(context.lastFrame),
        frameOffset(context.frameOffset),
        shotRate(context.shotRate),
        shotAspect(context.shotAspect),
        worldSize(context.worldSize) {}

  void Restore(FbxExportContext& context) const {
    context.timeMode = timeMode;
    context.firstFrame = firstFrame, context.lastFrame = lastFrame, context.frameOffset = frameOffset;
    context.shotRate = shotRate, context.shotAspect = shotAspect, context.worldSize = worldSize;
  }
};

// Walks the cameras in index order and, within each, the objects solved with it. A chosen camera
// that is not exportable gets no node and no meshes, but its trackers and moving objects are still
// written.
void ExportCamerasAndObjects(FbxExportContext& context) {
  const MrvI& scene = context.scene;
  const auto isExported = [&](int object) { return Db(scene).Get<int>(OBJECT, object, OBJ_EXPORTABLE) != 0; };
  // Lights and helpers that follow take the state of the last camera written; the trackers and objects of a camera
  // left out are still keyed over their own shot.
  CameraState lastWritten(context);
  for (int camera = 0; camera < Db(scene).Count(OBJECT); ++camera) {
    if (!Objects(scene).IsCamera(camera) || !IsCameraChosen(context, camera)) continue;
    // Set before the exportable test, since trackers and objects are sampled over this shot even
    // when the camera itself is left out.
    context.UseShot(Objects(scene).GetObjShot(camera));
    context.worldSize = Objects(scene).GetObjWorldSize(camera);
    if (isExported(camera)) {
      // Copied once the shot and world size are in place. If this line is never reached, the state
      // from DescribeScene is what gets restored.
      lastWritten = CameraState(context);
      ExportCamera(context, camera);
    }
    ExportTrackers(context, camera, nullptr);
    if (isExported(camera)) ExportMeshesOf(context, camera, nullptr);
    for (int object = 0; object < Db(scene).Count(OBJECT); ++object) {
      // The first test keeps a camera that is listed as its own camera from being written a second
      // time as a moving object.
      if (object != camera && Objects(scene).GetObjCamera(object) == camera && isExported(object))
        ExportMovingObject(context, object);
    }
  }
  lastWritten.Restore(context);
}

/// Pivots that only rounding moved off the identity get no node of their own.
bool IsNearlyIdentity(const Transform& pivot) {
  for (int axis = 0; axis < 3; ++axis) {
    // In a rotation, a diagonal this close to 1 forces the other terms close to 0, so they need no
    // test. The limit lets through turns of up to about 0.00004 radians.
    if (pivot[axis][axis] < 0.999999999 || std::abs(pivot.t[axis]) >= 1e-9) return false;
  }
  return true;
}

// Runs after all cameras and objects, because a joint may have a lower index than its parent.
// Where either end was not written, the node keeps the parent it has.
void LinkJoints(FbxExportContext& context) {
  const MrvI& scene = context.scene;
  for (int object = 0; object < Db(scene).Count(OBJECT); ++object) {
    FbxObject* node = context.objectNodes[object];
    const int parent = Objects(scene).GetGeoParent(object);
    if (node && parent >= 0 && context.objectNodes[parent]) node->parent = context.objectNodes[parent];
  }
}

/// A node for each GeoH joint's pivot, between the joint and its parent, so that the file's hierarchy poses as ours.
void ExportGeoHPivots(FbxExportContext& context) {
  // Must follow LinkJoints, which would otherwise set the joint's parent again and leave the pivot
  // out of the chain.
  if (context.pointCacheSetting != FbxOptions::kSkins) return;
  const MrvI& scene = context.scene;
  for (int object = 0; object < Db(scene).Count(OBJECT); ++object) {
    FbxObject* node = context.objectNodes[object];
    if (!node || Objects(scene).GetObjSolveMode(object) != SOLVEMD_GEOH || Objects(scene).GetGeoParent(object) < 0)
      continue;
    const Transform pivot = Objects(scene).GetGeoPivot(object);
    if (IsNearlyIdentity(pivot)) continue;
    const FbxObject& bone = CreateBone(context.document, "Limb", PrefColor(UiColor::FilmboxPivots));
    // The pivot takes over the joint's present parent and then becomes the joint's parent: Hip and
    // Knee turn into Hip, KneePivot, Knee. The old parent is read before the assignment replaces
    // it.
    node->parent = &context.document.NewNode(node->name + "Pivot", bone, node->parent);
    SetStaticNodeTransform(context, context.ToFbxAxes(pivot), *node->parent);
  }
}

// The light's node stands still at its place on the context's first frame; what may change over
// time is the colour, through its illumination channel.
void ExportLight(FbxExportContext& context, int light) {
  const MrvI& scene = context.scene;
  if (!Db(scene).Get<int>(LITE, light, LITE_EXPORTABLE)) return;
  FbxObject& attribute = context.document.NewAttribute("Light");
  attribute.fields.Add("GeometryVersion", 124);
  // The comparison's result is the FBX number itself: 1 for a directional light, 0 for a point
  // light.
  attribute.properties.SetEnum("LightType", Db(scene).Get<int>(LITE, light, LITE_KIND) == LITE_KIND_DIRECTIONAL);
  attribute.properties.SetBool("CastLightOnObject", Db(scene).Get<int>(LITE, light, LITE_SHOW));
  attribute.properties.SetBool("CastShadows", true);
  attribute.properties.SetColor("Color", FbxColor(Db(scene).Get<int>(LITE, light, LITE_COLOR)));
  SetStaticNodeTransform(context, context.ToFbxAxes(Lights(scene).GetLightTransform(light, context.firstFrame)),
                         context.document.NewNode(Db(scene).GetS(LITE, light, LITE_NAME), attribute, nullptr));
  AnimateColorChannels(context, attribute, "Color", {LITE, light, LITE_ILLUM});
}

// An extra point has only a position, so its marker gets a plain translation with no rotation and
// no keys.
void ExportExtraPoint(FbxExportContext& context, int point) {
  const MrvI& scene = context.scene;
  if (!Db(scene).Get<int>(EXTRA, point, EXTRA_EXPORTABLE)) return;
  const FbxObject& marker = CreateMarker(context, kHardCross, Db(scene).Get<int>(EXTRA, point, EXTRA_COLOR));
  SetStaticNodeTransform(context,
                         Transform::Translation(context.ToFbxAxes(Db(scene).Get<Vector>(EXTRA, point, EXTRA_POS))),
                         context.document.NewNode(Db(scene).GetS(EXTRA, point, EXTRA_NAME), marker, nullptr));
}

enum class FbxWriter { Binary, Text, Encrypted, Dxf };

/// The writer whose description is exactly the text; any other text, the empty one too, gets the binary writer.
FbxWriter FbxWriterFor(std::string_view description) {
  static constexpr std::pair<std::string_view, FbxWriter> kWriters[] = {
      {"FBX binary (*.fbx)", FbxWriter::Binary},
      {"FBX ascii (*.fbx)", FbxWriter::Text},
      {"FBX encrypted (*.fbx)", FbxWriter::Encrypted},
      {"AutoCAD DXF (*.dxf)", FbxWriter::Dxf},
  };
  for (const auto& [text, writer] : kWriters) {
    if (text == description) return writer;
  }
  return FbxWriter::Binary;
}

/// Throws FbxExportError when a texture can't be embedded.
void BuildScene(FbxExportContext& context) {
  // The order is part of the result. The first step sets timing and units, the second fills the
  // node table that LinkJoints needs complete, skins wait until hosted and hostless meshes alike
  // are in, and pivots are slipped in after the joints are linked.
  DescribeScene(context);
  ExportCamerasAndObjects(context);
  LinkJoints(context);
  for (int light = 0; light < Db(context.scene).CountOrZero(LITE); ++light) ExportLight(context, light);
  ExportMeshesOf(context, -1, nullptr);
  ExportGeoHSkins(context);
  ExportGeoHPivots(context);
  ExportFlexesOf(context, -1, nullptr);
  for (int point = 0; point < Db(context.scene).CountOrZero(EXTRA); ++point) ExportExtraPoint(context, point);
}

}  // namespace

// Gives 1 when the file was written and 0 otherwise. The refusals that need no scene data come
// before the build, so they cost little and leave nothing behind.
int WriteFbxScene(FbxExportContext& context, const std::string& fileName) {
  // Set before the build, because relative texture paths are worked out from this file's folder.
  context.fileName = fileName;
  const FbxWriter writer = FbxWriterFor(context.formatDescription);
  if (!context.password.empty() || writer == FbxWriter::Encrypted) {
    // Files can't be enciphered here: the log is the one place that says why the export gave nothing.
    LogError("FBX files can't be written with a password.");
    return 0;
  }
  // The exporter opens its file before anything is built, so a file that can't be written leaves no point caches.
  if (!CanReplaceFile(context.fileName)) return 0;
  // The target is written only after the build, so an error here ends the export before this
  // function has put anything in it.
  try {
    BuildScene(context);
  } catch (const std::runtime_error&) {
    return 0;
  }
  // One version serves both the records and the encoder, so the two agree. The DXF encoder works
  // from the same records.
  const int version = FileVersion(context.fileVersion);
  const FbxRecord root = context.document.TakeRecords(version, "Moravelle "s + kVersionText);
  const std::string bytes = writer == FbxWriter::Dxf    ? EncodeSceneDxf(root)
                            : writer == FbxWriter::Text ? EncodeTextFbx(root, version)
                                                        : EncodeBinaryFbx(root, version);
  return WriteWholeFile(context.fileName, bytes) ? 1 : 0;
}

// Swapping with empty temporaries gives the memory back, which clear() would not promise. The
// tables that point at the document's nodes are emptied before the document is exchanged, so none
// is left pointing at a destroyed node.
void ReleaseExportContext(FbxExportContext& context) {
  for (std::string* text :
       {&context.password, &context.unitName, &context.markerLook, &context.fileVersion, &context.formatDescription})
    std::string().swap(*text);
  std::vector<FbxExportContext::MeshExport>().swap(context.meshNodes);
  std::vector<FbxObject*>().swap(context.objectNodes);
  context.chiselMesh = nullptr;
  { const FbxDocument taken = std::exchange(context.document, FbxDocument({}, {}, {})); }
  std::string().swap(context.fileName);
}

bool ExportFbx(MrvI& scene, const std::string& fileName, std::string_view options) {
  FbxExportContext context(scene, FbxOptions::Parse(options));
  // The context is released whatever the result, so a refused or failed export gives up its
  // document as well.
  const int result = WriteFbxScene(context, fileName);
  ReleaseExportContext(context);
  return result == 1;
}
