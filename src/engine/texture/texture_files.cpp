/*
 * Turns a mesh's stored texture into an image file, and an image file back into a stored texture.
 * A texture has one of two forms, floats or bytes, and storing one form empties the other. Writing
 * takes the form that is there, builds an image from it and saves it with the writer for the
 * file's extension. Both directions place texels through OrientTexel, so a file read under the
 * flip setting it was written with puts them back where they were.
 */
#include "engine/texture/texture_files.h"

#include <cmath>
#include <string>

#include "core/base/paths.h"
#include "core/image/depth_names.h"
#include "engine/formats/fetch_options.h"
#include "engine/formats/image_file.h"
#include "engine/formats/movie_output.h"
#include "engine/mesh/mesh_access.h"
#include "engine/mesh/mesh_animation.h"
#include "scene/items/attributes/mesh.h"
#include "scene/items/scene_db.h"
#include "scene/project/project_hooks.h"

namespace {

// Half of one 8-bit step, 0.5 / 255. An alpha nearer to 1 than this rounds to 255 in ToByte, so
// TextureHasAlpha takes it for opaque: 0.999 passes as opaque, 0.998 does not.
constexpr float kHalfByte = 0.0019607844f;

int Orientation(const MrvI& scene, int mesh) { return Db(scene).Get<int>(MESH, mesh, MESH_TXTR_FLIP) & 7; }

int OutputDepth(int format) {
  switch (format) {
    case 1: return kDepth16;
    case 2:
    case 100: return kDepthHalf;
    case 3: return kDepthFloat;
    default: return kDepth8;
  }
}

// Clamps before the cast, so values outside 0 to 1 saturate and do not wrap: 1.2 gives 306 and is
// stored as 255, -0.1 is stored as 0.
uint8_t ToByte(double value) { return uint8_t(std::clamp(std::nearbyint(255 * value), 0.0, 255.0)); }

/// Rows of 3 bytes a texel are padded to a multiple of 4.
int PaddedRow(int xres) { return (3 * xres + 3) / 4 * 4; }

/// The texture's size for an image under an orientation.
std::pair<int, int> TextureSize(int orientation, const ImgBuffer& image) {
  // Odd orientations hold a quarter turn, which swaps the sides: a 1920 x 1080 image under
  // orientation 1 makes a texture 1080 wide and 1920 high.
  return orientation & 1 ? std::pair(image.Height(), image.Width()) : std::pair(image.Width(), image.Height());
}

}  // namespace

// Serves both directions: the image makers put texel (i, j) at the returned pixel, the Store
// functions fetch it from there. Under orientation 1, texel (3, 0) of a 4 x 2 texture lands on
// pixel (0, 3) of an image 2 wide and 4 high. Each case has to stay one-to-one, or some pixels
// would be left unset on writing.
TexelPlace OrientTexel(int orientation, int i, int j, int xres, int yres) {
  switch (orientation & 7) {
    case 0: return {i, yres - 1 - j};
    case 1: return {j, i};
    case 2: return {xres - 1 - i, j};
    case 3: return {yres - 1 - j, xres - 1 - i};
    case 4: return {xres - 1 - i, yres - 1 - j};
    case 5: return {j, xres - 1 - i};
    case 6: return {i, j};
    default: return {yres - 1 - j, i};
  }
}

bool TextureHasAlpha(const MrvI& scene, int mesh) {
  const std::span<const float> texture = Db(scene).Array<float>(DT_TEXTURE, MESH, mesh, MESH_TXTR_DATA);
  if (texture.size() >= 4) {
    for (size_t i = 3; i < texture.size(); i += 4) {
      if (std::abs(texture[i] - 1) > kHalfByte) return true;
    }
    return false;
  }
  const std::span<const uint8_t> bytes = GetCompactBlob(Db(scene), mesh);
  const size_t texels =
      size_t(Db(scene).Get<int>(MESH, mesh, MESH_TXTR_XRES)) * size_t(Db(scene).Get<int>(MESH, mesh, MESH_TXTR_YRES));
  // Only a size of four bytes a texel is searched for alpha. StoreByteTexture pads its RGB rows,
  // so 5 x 2 texels take 2 * 16 = 32 bytes without alpha, against 40 with it.
  if (texels == 0 || bytes.size() != texels * 4) return false;
  for (size_t i = 3; i < bytes.size(); i += 4) {
    if (bytes[i] != 255) return true;
  }
  return false;
}

ImgPtr MakeTextureImage(const MrvI& scene, int mesh) {
  const Scene& db = Db(scene);
  const int xres = db.Get<int>(MESH, mesh, MESH_TXTR_XRES), yres = db.Get<int>(MESH, mesh, MESH_TXTR_YRES);
  const std::span<const float> texture = db.Array<float>(DT_TEXTURE, MESH, mesh, MESH_TXTR_DATA);
  // The exact size is required because the loop below indexes the array by xres and yres without
  // further checks.
  if (texture.empty() || xres <= 0 || yres <= 0 || texture.size() != size_t(xres) * yres * 4) return nullptr;
  const int orientation = Orientation(scene, mesh);
  const bool odd = orientation & 1;
  ImgPtr image =
      ImgBuffer::Create(odd ? yres : xres, odd ? xres : yres, OutputDepth(db.Get<int>(MESH, mesh, MESH_TXTR_FORMAT)));
  const bool alpha = TextureHasAlpha(scene, mesh);
  // An opaque texture gets no alpha plane; StoreFloatTexture fills in 1 when an image has none.
  if (alpha) image->AllocateAlpha();
  for (int j = 0; j < yres; ++j) {
    for (int i = 0; i < xres; ++i) {
      const float* texel = &texture[(size_t(j) * xres + i) * 4];
      const TexelPlace at = OrientTexel(orientation, i, j, xres, yres);
      image->PutRowFloat(at.x, at.y, 1, texel);
      if (alpha) {
        const uint8_t a = ToByte(texel[3]);
        image->WriteAlphaSpan(at.x, at.y, 1, &a);
      }
    }
  }
  return image;
}

ImgPtr MakeByteTextureImage(const MrvI& scene, int mesh) {
  const int xres = Db(scene).Get<int>(MESH, mesh, MESH_TXTR_XRES),
            yres = Db(scene).Get<int>(MESH, mesh, MESH_TXTR_YRES);
  const std::span<const uint8_t> bytes = GetCompactBlob(Db(scene), mesh);
  if (bytes.empty() || xres <= 0 || yres <= 0) return nullptr;
  const bool withAlpha = bytes.size() == size_t(xres) * yres * 4;
  if (!withAlpha && bytes.size() != size_t(PaddedRow(xres)) * yres) return nullptr;
  const int orientation = Orientation(scene, mesh);
  const bool odd = orientation & 1;
  ImgPtr image = ImgBuffer::Create(odd ? yres : xres, odd ? xres : yres, kDepth8);
  if (withAlpha) image->AllocateAlpha();
  for (int j = 0; j < yres; ++j) {
    for (int i = 0; i < xres; ++i) {
      // Only the RGB form has padded rows: with xres 5, texel (2, 1) starts at 1 * 16 + 3 * 2 =
      // 22.
      const uint8_t* texel =
          withAlpha ? &bytes[(size_t(j) * xres + i) * 4] : &bytes[size_t(j) * PaddedRow(xres) + 3 * i];
      // The stored bytes are in R, G, B order, as StoreByteTexture lays them down, and PutRow8 is
      // given them reversed.
      const uint8_t bgr[3] = {texel[2], texel[1], texel[0]};
      const TexelPlace at = OrientTexel(orientation, i, j, xres, yres);
      image->PutRow8(at.x, at.y, 1, bgr);
      if (withAlpha) image->WriteAlphaSpan(at.x, at.y, 1, &texel[3]);
    }
  }
  return image;
}

void StoreFloatTexture(MrvI& scene, int mesh, const ImgBuffer& image) {
  Scene& db = Db(scene);
  const int orientation = Orientation(scene, mesh);
  const auto [xres, yres] = TextureSize(orientation, image);
  db.Put(xres, MESH, mesh, MESH_TXTR_XRES);
  db.Put(yres, MESH, mesh, MESH_TXTR_YRES);
  std::vector<float> texture(size_t(xres) * yres * 4);
  for (int j = 0; j < yres; ++j) {
    for (int i = 0; i < xres; ++i) {
      const TexelPlace at = OrientTexel(orientation, i, j, xres, yres);
      float* texel = &texture[(size_t(j) * xres + i) * 4];
      image.GetRowFloat(at.x, at.y, 1, texel);
      texel[3] = image.HasAlpha() ? float(image.AlphaAt(at.x, at.y)) : 1.0f;
    }
  }
  db.PutArray(DT_TEXTURE, texture, MESH, mesh, MESH_TXTR_DATA);
  db.PutArray(DT_TEXTURE, std::span<const uint8_t>(), MESH, mesh, MESH_TXTR_COMPACT);
}

void StoreByteTexture(MrvI& scene, int mesh, const ImgBuffer& image) {
  Scene& db = Db(scene);
  const int orientation = Orientation(scene, mesh);
  const auto [xres, yres] = TextureSize(orientation, image);
  db.Put(xres, MESH, mesh, MESH_TXTR_XRES);
  db.Put(yres, MESH, mesh, MESH_TXTR_YRES);
  const bool withAlpha = image.HasAlpha();
  const int row = withAlpha ? 4 * xres : PaddedRow(xres);
  std::vector<uint8_t> bytes(size_t(row) * yres);
  for (int j = 0; j < yres; ++j) {
    for (int i = 0; i < xres; ++i) {
      const TexelPlace at = OrientTexel(orientation, i, j, xres, yres);
      float rgb[3];
      image.GetRowFloat(at.x, at.y, 1, rgb);
      uint8_t* texel = &bytes[size_t(j) * row + (withAlpha ? 4 : 3) * i];
      for (int c = 0; c < 3; ++c) texel[c] = ToByte(rgb[c]);
      if (withAlpha) texel[3] = ToByte(image.AlphaAt(at.x, at.y));
    }
  }
  db.PutArray(DT_TEXTURE, bytes, MESH, mesh, MESH_TXTR_COMPACT);
  // WriteMeshTexture and TextureHasAlpha look at the float array first, so a stale one left here
  // would be used instead of the bytes just stored.
  db.PutArray(DT_TEXTURE, std::span<const uint8_t>(), MESH, mesh, MESH_TXTR_DATA);
}

TextureWrite WriteMeshTexture(const MrvI& scene, int mesh) {
  const Scene& db = Db(scene);
  TextureWrite result;
  const std::string file = db.GetS(MESH, mesh, MESH_TXTR_FNAME);
  // A mesh without a file name or without a texture returns with neither `written` nor `problem`
  // set, so the caller has nothing to report for it.
  if (file.empty()) return result;
  const ImgPtr image = !db.Array<uint8_t>(DT_TEXTURE, MESH, mesh, MESH_TXTR_DATA).empty()
                           ? MakeTextureImage(scene, mesh)
                       : !GetCompactBlob(db, mesh).empty() ? MakeByteTextureImage(scene, mesh)
                                                           : nullptr;
  if (!image) return result;
  const std::string name = db.GetS(MESH, mesh, MESH_NAME);
  const std::unique_ptr<BaseMovieOutput> writer = NewImageOutput(GetExtension(file));
  if (!writer) {
    result.problem = name + ": no image writer for the texture file " + file;
    return result;
  }
  const PathParts parts = SplitPath(file);
  result.path = MakePath(parts.folder, parts.name, writer->Extension());
  if (!SaveImageFile(result.path, *image, db.GetS(MESH, mesh, MESH_TXTR_CMPRS))) {
    result.problem = name + ": the texture file " + result.path + " could not be written";
    return result;
  }
  result.written = true;
  return result;
}

bool ReadMeshTexture(MrvI& scene, int mesh, bool report) {
  const std::string file = Db(scene).GetS(MESH, mesh, MESH_TXTR_FNAME);
  if (file.empty()) return false;
  FetchOptions options;
  options.wantAlpha = 1;
  // The file's own depth decides the form: an 8-bit file becomes the byte texture, a deeper one the float texture.
  options.depth = kDepthOfSource;
  const ImgPtr image = ReadImageFile(file, options);
  // Nothing has been stored up to here, so a file that can't be read leaves the old texture and
  // its size as they were.
  if (!image || image->Width() <= 0 || image->Height() <= 0) return false;
  if (const auto& record = GetProjectHooks().writeUsageRecord; record && report) {
    record("ReadTexture", {{"TxWidth", std::to_string(image->Width())},
                           {"TxHeight", std::to_string(image->Height())},
                           {"HasAlpha", image->HasAlpha() ? "yes" : "no"},
                           {"Format", DepthName(image->Depth())}});
  }
  if (image->Depth() == kDepth8) {
    StoreByteTexture(scene, mesh, *image);
  } else {
    StoreFloatTexture(scene, mesh, *image);
  }
  return true;
}
