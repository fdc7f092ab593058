// A mesh's colour, texture, illumination and the shots, cameras and trackers it refers to, as script attributes.
#include <algorithm>
#include <cmath>

#include "core/math/color.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_pins.h"
#include "engine/texture/texture_files.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/attributes/object.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_access.h"
#include "scene/items/scene_db.h"
#include "scene/items/shot_access.h"
#include "script/lang/blob.h"
#include "script/lang/interp.h"
#include "script/objects/image_thing.h"
#include "script/objects/mesh_things.h"
#include "script/objects/object_things.h"
#include "script/objects/shot_things.h"
#include "script/objects/tracker_thing.h"

namespace {

using Attribute = ThingAttribute<MrvMeshThing>;

MrvI& SceneOf(MrvMeshThing& thing) { return *thing.interp.scene; }
TslCall Reply(MrvMeshThing& thing, int line) { return {thing.interp, {}, line}; }

// A negative index stands for no object and reads as nothing in the script.
TslPtr ObjectOrNothing(MrvMeshThing& t, int object, int line) {
  return object < 0 ? nullptr : new MrvObjThing(t.interp, object, line);
}
TslPtr ShotOrNothing(MrvMeshThing& t, int shot, int line) {
  return shot < 0 ? nullptr : new MrvShotThing(t.interp, shot, line);
}
// Passes "no shot" on as "no camera", so getters can chain it with ObjectOrNothing without a test
// of their own.
int CameraOf(MrvMeshThing& t, int shot) { return shot < 0 ? -1 : Shots(SceneOf(t)).GetShotCamera(shot); }

/// A shot given as itself or as one of its objects; -1 for anything else.
int ShotOf(MrvMeshThing& t, const TslPtr& value) {
  if (const MrvShotThing* shot = value.As<MrvShotThing>()) return shot->first;
  // An object stands for the shot it belongs to, whether or not it is that shot's camera.
  if (const MrvObjThing* object = value.As<MrvObjThing>()) return Objects(SceneOf(t)).GetObjShot(object->first);
  return -1;
}

/// The pin or illumination shot: the given shot, or the given object's; none for another value. No value at all is
/// refused.
bool SetPinShotOf(MrvMeshThing& t, const TslPtr& value) {
  if (!value) return false;
  // Serves both `pinShot` and `pinCam`: since ShotOf takes a shot or an object, either name
  // accepts either kind. A value of another kind arrives as -1 and clears the pin shot.
  SetPinShot(SceneOf(t), t.first, ShotOf(t, value));
  return true;
}
bool SetIllumShotOf(MrvMeshThing& t, const TslPtr& value) {
  if (!value) return false;
  // The counterpart for `illumShot` and `illumCam`, which likewise share one setting and accept
  // the same values.
  SetIllumShot(SceneOf(t), t.first, ShotOf(t, value));
  return true;
}

// Red is the lowest byte. With 0xFF6633 stored, the shifts by 0, 8 and 16 bits give 0x33, 0x66 and
// 0xFF, which read as 0.2, 0.4 and 1.
template <int kByte>
TslPtr ColorChannel(MrvMeshThing& t, int line) {
  return Reply(t, line).Result((Db(SceneOf(t)).Get<int>(MESH, t.first, MESH_COLOR) >> (8 * kByte) & 0xFF) / 255.0);
}

/// The other two bytes stay and the top byte is cleared.
template <int kByte>
bool SetColorChannel(MrvMeshThing& t, const TslPtr& value) {
  const std::optional<double> level = NumberOf(value);
  if (!level) return false;
  const int byte = ChannelByte(*level);
  // Makes a hole for the new byte. Setting blue to 0 in 0xFF6633 leaves 0x006633; red and green
  // pass through untouched because the mask covers just the one channel.
  const int color = Db(SceneOf(t)).Get<int>(MESH, t.first, MESH_COLOR) & 0xFFFFFF & ~(0xFF << (8 * kByte));
  Db(SceneOf(t)).Put(color | byte << (8 * kByte), MESH, t.first, MESH_COLOR);
  return true;
}

Vector Illumination(MrvMeshThing& t) {
  MrvI& scene = SceneOf(t);
  // Illumination is looked up at the script's frame and takes precedence. The mesh's fixed colour
  // below only stands in while IsMeshIlluminated says no.
  if (IsMeshIlluminated(scene, t.first)) return GetMeshIllumination(scene, t.first, t.Frame());
  const PackedColor color = PackedColor(Db(scene).Get<int>(MESH, t.first, MESH_COLOR));
  return {PackedRed(color) / 255.0, PackedGreen(color) / 255.0, PackedBlue(color) / 255.0};
}

// The query is a template argument, not a parameter, so that each instance has the plain getter
// signature the attribute table needs. One body thus serves the vertex, normal and texture
// numbering.
template <bool (*kHas)(const Scene&, int)>
TslPtr HasOriginalNumbers(MrvMeshThing& t, int line) {
  return Reply(t, line).Result(kHas(Db(SceneOf(t)), t.first));
}
// Works the same way for the queries that return a count.
template <int (*kCount)(const Scene&, int)>
TslPtr OriginalCount(MrvMeshThing& t, int line) {
  return Reply(t, line).Result(kCount(Db(SceneOf(t)), t.first));
}

TslPtr ImageOrNothing(MrvMeshThing& t, ImgPtr image, int line) {
  // The image is handed over to the script object; a null one reads as nothing.
  return image ? new MrvImageThing(t.interp, std::move(image), line) : nullptr;
}

template <int kAttribute>
TslPtr TextureBlob(MrvMeshThing& t, int line) {
  const std::span<const uint8_t> bytes = Db(SceneOf(t)).Array<uint8_t>(DT_TEXTURE, MESH, t.first, kAttribute);
  // An empty array reads as nothing, not as an empty blob, so a script can test for a texture by
  // the value alone.
  if (bytes.empty()) return nullptr;
  return NewBlobThing(t.interp, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), line);
}

/// A blob's bytes become the texture as they stand; any other value empties it.
template <int kAttribute>
bool EmptyOrSetTextureBytes(MrvMeshThing& t, const TslPtr& value) {
  // Whatever is not a blob becomes an empty view, and writing that leaves an array of length zero,
  // which TextureBlob then reads as nothing. The image setters below rely on this by passing
  // nullptr to drop a texture.
  const std::string_view bytes = BlobBytes(value).value_or(std::string_view());
  Db(SceneOf(t))
      .PutArray(DT_TEXTURE, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), MESH, t.first,
                kAttribute);
  return true;
}

/// No value at all is refused; any value of another kind empties the texture.
template <int kAttribute>
bool SetTextureBytes(MrvMeshThing& t, const TslPtr& value) {
  return value && EmptyOrSetTextureBytes<kAttribute>(t, value);
}

// Attributes with a getter and, where a script may assign them, a setter. Setters return false to
// refuse a value. Several names are two views of one field: `txShot` and `txCam`, `pinShot` and
// `pinCam`, `illumShot` and `illumCam`, so assigning one changes what the other reads.
const Attribute kMoreAttributes[] = {
    {"texCam",
     [](MrvMeshThing& t, int line) {
       return ObjectOrNothing(t, Db(SceneOf(t)).Get<int>(MESH, t.first, MESH_TXOBJ), line);
     },
     [](MrvMeshThing& t, const TslPtr& value) {
       const MrvObjThing* camera = value.As<MrvObjThing>();
       // This field holds an object's index, unlike `txCam`, which goes by way of a shot. Other
       // values store -1, and there is no separate refusal of a missing value as in `txShot`.
       Db(SceneOf(t)).Put(camera ? camera->first : -1, MESH, t.first, MESH_TXOBJ);
       return true;
     }},
    {"red", ColorChannel<0>, SetColorChannel<0>},
    {"green", ColorChannel<1>, SetColorChannel<1>},
    {"blue", ColorChannel<2>, SetColorChannel<2>},
    {"hasVertexColors",
     [](MrvMeshThing& t, int line) {
       // The result is the number of stored vertex colours, not just 0 or 1; a mesh without them
       // gives 0.
       return Reply(t, line).Result(Db(SceneOf(t)).CountOrZero(MESH, t.first, MESH_VTXCOLOR));
     }},
    {"isDeformed",
     [](MrvMeshThing& t, int line) { return Reply(t, line).Result(IsMeshDeformed(SceneOf(t), t.first)); }},
    {"txShot",
     [](MrvMeshThing& t, int line) {
       return ShotOrNothing(t, Db(SceneOf(t)).Get<int>(MESH, t.first, MESH_TXTR_SHOT), line);
     },
     [](MrvMeshThing& t, const TslPtr& value) {
       if (!value) return false;
       const MrvShotThing* shot = value.As<MrvShotThing>();
       // Holds the shot's index, with -1 for none. Only a shot itself is accepted here; an object
       // clears the field, where ShotOf would have taken its shot.
       Db(SceneOf(t)).Put(shot ? shot->first : -1, MESH, t.first, MESH_TXTR_SHOT);
       return true;
     }},
    {"txCam",
     [](MrvMeshThing& t, int line) {
       // There is no stored camera: it is found from the texture's shot at each read, so it
       // follows a change of that shot's camera.
       return ObjectOrNothing(t, CameraOf(t, Db(SceneOf(t)).Get<int>(MESH, t.first, MESH_TXTR_SHOT)), line);
     },
     [](MrvMeshThing& t, const TslPtr& value) {
       if (!value) return false;
       const MrvObjThing* camera = value.As<MrvObjThing>();
       // Stores the object's shot in the field of `txShot`. The object itself is not kept, so
       // reading back gives the shot's camera.
       Db(SceneOf(t)).Put(camera ? Objects(SceneOf(t)).GetObjShot(camera->first) : -1, MESH, t.first, MESH_TXTR_SHOT);
       return true;
     }},
    {"txSize", [](MrvMeshThing& t,
                  int line) { return Reply(t, line).Result(int(GetTextureBlob(Db(SceneOf(t)), t.first).size())); }},
    {"txCompactSize",
     [](MrvMeshThing& t, int line) {
       return Reply(t, line).Result(int(GetCompactBlob(Db(SceneOf(t)), t.first).size()));
     }},
    {"txHasAlpha",
     [](MrvMeshThing& t, int line) { return Reply(t, line).Result(TextureHasAlpha(SceneOf(t), t.first)); }},
    // The texture's stored picture and its compact form, as blobs; nothing when the mesh has none.
    {"txTextureBlob", TextureBlob<MESH_TXTR_DATA>, SetTextureBytes<MESH_TXTR_DATA>},
    {"txCompactBlob", TextureBlob<MESH_TXTR_COMPACT>, SetTextureBytes<MESH_TXTR_COMPACT>},
    {"txImage",
     [](MrvMeshThing& t, int line) { return ImageOrNothing(t, MakeTextureImage(SceneOf(t), t.first), line); },
     [](MrvMeshThing& t, const TslPtr& value) {
       const MrvImageThing* image = value.As<MrvImageThing>();
       if (!value) return false;
       // An image object that holds no picture is treated like any other value and empties the
       // texture. The comma discards the outcome of the store, so the assignment counts as done
       // once it has been called.
       if (image && image->image) return StoreFloatTexture(SceneOf(t), t.first, *image->image), true;
       // Empties only the stored picture; the compact form has its own attribute and is not
       // touched here.
       return EmptyOrSetTextureBytes<MESH_TXTR_DATA>(t, nullptr);
     }},
    {"txCompactImage",
     [](MrvMeshThing& t, int line) { return ImageOrNothing(t, MakeByteTextureImage(SceneOf(t), t.first), line); },
     [](MrvMeshThing& t, const TslPtr& value) {
       const MrvImageThing* image = value.As<MrvImageThing>();
       if (!value) return false;
       // The same steps as for `txImage`, but the picture is stored as bytes and the fallback
       // empties the compact form.
       if (image && image->image) return StoreByteTexture(SceneOf(t), t.first, *image->image), true;
       return EmptyOrSetTextureBytes<MESH_TXTR_COMPACT>(t, nullptr);
     }},
    {"pinShot", [](MrvMeshThing& t, int line) { return ShotOrNothing(t, GetPinShot(SceneOf(t), t.first), line); },
     SetPinShotOf},
    {"pinCam",
     [](MrvMeshThing& t, int line) { return ObjectOrNothing(t, CameraOf(t, GetPinShot(SceneOf(t), t.first)), line); },
     SetPinShotOf},
    {"illumShot", [](MrvMeshThing& t, int line) { return ShotOrNothing(t, GetIllumShot(SceneOf(t), t.first), line); },
     SetIllumShotOf},
    {"illumCam",
     [](MrvMeshThing& t, int line) { return ObjectOrNothing(t, CameraOf(t, GetIllumShot(SceneOf(t), t.first)), line); },
     SetIllumShotOf},
    {"illumination", [](MrvMeshThing& t, int line) { return Reply(t, line).Result(Illumination(t)); },
     [](MrvMeshThing& t, const TslPtr& value) {
       const std::optional<Vector> rgb = AsVector(value);
       // Sets a key at the script's current frame only. A value that is no vector is refused and
       // leaves the keys alone.
       if (rgb) SetMeshIlluminationKey(SceneOf(t), t.first, t.Frame(), *rgb);
       return bool(rgb);
     }},
    {"illumColor",
     [](MrvMeshThing& t, int line) {
       const Vector rgb = Illumination(t);
       const auto byte = [](double level) { return int(std::lround(255 * level)); };
       // Each channel is cut to its own eight bits before they are joined, green by masking after
       // its shift. Levels of 0.2, 0.4 and 1 round to 51, 102 and 255 and give 0xFF6633, or
       // 16737843.
       return Reply(t, line).Result(
           int((byte(rgb.x) & 255) | ((byte(rgb.y) << 8) & 0xFFFF) | ((byte(rgb.z) & 255) << 16)));
     },
     [](MrvMeshThing& t, const TslPtr& value) {
       const std::optional<double> packed = NumberOf(value);
       if (!packed) return false;
       // Takes the packed form that the getter returns: 0xFF6633 becomes a key with levels 0.2,
       // 0.4 and 1.
       const PackedColor color = PackedColor(TslInteger(*packed));
       SetMeshIlluminationKey(SceneOf(t), t.first, t.Frame(),
                              {PackedRed(color) / 255.0, PackedGreen(color) / 255.0, PackedBlue(color) / 255.0});
       return true;
     }},
    {"isIlluminated",
     [](MrvMeshThing& t, int line) { return Reply(t, line).Result(IsMeshIlluminated(SceneOf(t), t.first)); }},
    {"hasOriginalVertexNumbers", HasOriginalNumbers<HasOriginalVertexNumbers>},
    {"hasOriginalNormalNumbers", HasOriginalNumbers<HasOriginalNormalNumbers>},
    {"hasOriginalTextureNumbers", HasOriginalNumbers<HasOriginalTextureNumbers>},
    {"nOriginalVertex", OriginalCount<CountOriginalVertices>},
    {"nOriginalNormal", OriginalCount<CountOriginalNormals>},
    {"nOriginalTexture", OriginalCount<CountOriginalTextures>},
};

}  // namespace

// The span points at a constant table that lasts as long as the program, so a caller may keep it.
std::span<const ThingAttribute<MrvMeshThing>> MeshMoreAttributes() { return kMoreAttributes; }
