// Binary mesh files: a 64-byte header, then each of a mesh's lists as it lies in memory, so that a file is mapped and
// each list copied or compared as one block.

#include <bit>
#include <cstring>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/image/kernels.h"
#include "core/os/assertion.h"
#include "core/os/mapped_file.h"
#include "engine/mesh/mesh_files.h"
#include "engine/mesh/mesh_geometry.h"
#include "scene/db/node.h"
#include "scene/items/attributes/scene.h"
#include "scene/items/scene_db.h"

namespace {

// Headers and lists are copied between memory and file with no conversion, so the byte order and
// these element sizes are part of the file format; a change to either type would stop existing
// files from reading back.
static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(Vector) == 24 && sizeof(Face) == 16 && sizeof(MvPoint) == 16);

/// The sections in file order: the list each comes from and the bytes of one element.
struct Section {
  int attribute;
  size_t elementSize;
};
// A section's place here is also its place in the header's counts, so reordering the rows changes
// the format.
constexpr Section kSections[8] = {{MESH_VTX, 24},     {MESH_FACE, 16},    {MESH_NORMAL, 24},     {MESH_TEXC, 16},
                                  {MESH_VTXCOLOR, 4}, {MESH_ORIG_VTX, 4}, {MESH_ORIG_NORMAL, 4}, {MESH_ORIG_TEXC, 4}};
constexpr int kVertices = 0, kFaces = 1, kFirstPerVertex = 2, kFirstOriginalNumbers = 5;

// Gives false so that a bool caller can return the call itself.
bool LogFailure(const MappedFile& file, const std::string& path) {
  LogInfof("mbmfile: %s of '%s' failed: %s", file.FailedStep(), path.c_str(), file.Error().c_str());
  return false;
}

const ListHdr* ListOf(const Scene& scene, int mesh, int attribute) {
  const NodeHdr* node = scene.Lookup(MESH, mesh, attribute);
  return node && node->Type() == DT_LIS ? static_cast<const ListHdr*>(node) : nullptr;
}

/// A section's bytes as the mesh holds them: its list in place or, for a list that doesn't have one entry for each
/// vertex, a copy in `spare` cut or padded with the list's default element.
std::span<const std::byte> SectionBytes(const Scene& scene, int mesh, int section, int count,
                                        std::vector<std::byte>& spare) {
  // Callers must skip sections whose header count is zero, because the list is dereferenced
  // unchecked. The result may point into the scene or into `spare`, so it holds only until the
  // list changes or `spare` is used again.
  const ListHdr& list = *ListOf(scene, mesh, kSections[section].attribute);
  const size_t size = kSections[section].elementSize * size_t(count);
  MV_ASSERT(size_t(list.Elem_Len()) == kSections[section].elementSize);
  if (list.Count() == count) return {list.Elem(0), size};
  spare.resize(size);
  // With 8 vertices and 5 normals, size is 192 and 120 bytes are kept, then the default fills the
  // places at 120, 144 and 168. With 10 normals the first 192 bytes are kept and the loop doesn't
  // run.
  const size_t kept = std::min(size, size_t(list.Count()) * kSections[section].elementSize);
  std::memcpy(spare.data(), list.Elem(0), kept);
  for (size_t at = kept; at < size; at += kSections[section].elementSize)
    std::memcpy(spare.data() + at, list.Default().data(), kSections[section].elementSize);
  return spare;
}

// Counts are checked before the length, since a negative one could cancel out in the sum. The
// exact length match is what lets ReadMBM cut its sections from the mapping without running past
// the end.
bool Acceptable(const MBMHeader& header, size_t length) {
  if (header.magic != MBMHeader::kMagic || header.version != MBMHeader::kVersion) return false;
  for (int section = 0; section < 8; ++section) {
    const int32_t count = header.counts[section];
    if (count < 0 || (section >= kFirstPerVertex && count != 0 && count != header.counts[kVertices])) return false;
  }
  return int64_t(length) == MBMFileSize(header);
}

/// A damaged file may name vertices that aren't there; no face of the scene does.
bool FacesWithin(std::span<const uint8_t> faces, int32_t vertices) {
  for (size_t at = 0; at < faces.size(); at += sizeof(Face)) {
    Face face;
    // Copied out rather than cast, so the mapped bytes need no particular alignment.
    std::memcpy(&face, faces.data() + at, sizeof face);
    if (!FaceWithin(face, size_t(vertices))) return false;
  }
  return true;
}

}  // namespace

int64_t MBMFileSize(const MBMHeader& header) {
  int64_t size = sizeof(MBMHeader);
  // Widened before multiplying: 100 million vertices take 2.4 billion bytes, more than 32 bits
  // hold signed. A mesh of 8 vertices and 12 faces alone gives 64 + 192 + 192 = 448.
  for (int section = 0; section < 8; ++section)
    size += int64_t(kSections[section].elementSize) * int64_t(header.counts[section]);
  return size;
}

int64_t MakeMBMHeader(const Scene& scene, int mesh, MBMHeader& header) {
  // Starts from a fresh header because VerifyMBM compares all of its bytes, including any field
  // not set below.
  header = MBMHeader();
  header.magic = MBMHeader::kMagic;
  header.version = MBMHeader::kVersion;
  const int vertices = scene.CountOrZero(MESH, mesh, MESH_VTX);
  header.counts[kVertices] = vertices;
  header.counts[kFaces] = scene.CountOrZero(MESH, mesh, MESH_FACE);
  for (int section = kFirstPerVertex; section < 8; ++section) {
    const int count = scene.CountOrZero(MESH, mesh, kSections[section].attribute);
    // With 8 vertices, 5 normals are counted as 8, as SectionBytes will pad them, but 5 original
    // numbers are counted as 0 and left out of the file.
    header.counts[section] = (section < kFirstOriginalNumbers ? count != 0 : count == vertices) ? vertices : 0;
  }
  return MBMFileSize(header);
}

std::optional<int> ReadMBM(MrvI& scene, const std::string& path, int mesh, bool) {
  // A file too short for a header is turned away before PrepareImportMesh is called.
  if (FileLength(path) < int64_t(sizeof(MBMHeader))) return std::nullopt;
  mesh = PrepareImportMesh(scene, path, mesh);
  MappedFile file;
  if (!file.Open(path, MappedFile::Access::Read)) {
    LogFailure(file, path);
    return std::nullopt;
  }
  std::span<const uint8_t> rest = file.Bytes();
  MBMHeader header;
  // Measured again on the mapping itself, as the length above was taken before the file was
  // opened.
  if (rest.size() < sizeof header) return std::nullopt;
  std::memcpy(&header, rest.data(), sizeof header);
  if (!Acceptable(header, rest.size())) return std::nullopt;
  rest = rest.subspan(sizeof header);
  const size_t vertexBytes = sizeof(Vector) * size_t(header.counts[kVertices]);
  // Faces are checked before the first list is stored, so a bad index never reaches the scene from
  // here.
  if (!FacesWithin(rest.subspan(vertexBytes, sizeof(Face) * size_t(header.counts[kFaces])), header.counts[kVertices]))
    return std::nullopt;

  Scene& db = Db(scene);
  for (int section = 0; section < 8; ++section) {
    const int count = header.counts[section];
    // An empty section takes no bytes in the file, so `rest` stays where it is.
    if (count == 0) continue;
    const size_t size = kSections[section].elementSize * size_t(count);
    MV_ASSERT(size <= rest.size());
    PutMeshListBytes(db, mesh, kSections[section].attribute, rest.data(), count);
    rest = rest.subspan(size);
  }
  MV_ASSERT(rest.empty());
  // The file holds no bounds, so they are computed once the lists are in place.
  ComputeVtxBounds(db, mesh);
  ComputeTexCoBounds(db, mesh);
  return mesh;
}

bool WriteMBM(const Scene& scene, int mesh, const std::string& path) {
  MBMHeader header;
  // The header comes first because its counts fix the size the file is created with; the sections
  // then fill it exactly.
  const int64_t size = MakeMBMHeader(scene, mesh, header);
  MappedFile file;
  if (!file.Create(path, size_t(size), 0775)) return LogFailure(file, path);
  std::span<uint8_t> rest = file.Bytes();
  std::memcpy(rest.data(), &header, sizeof header);
  rest = rest.subspan(sizeof header);
  std::vector<std::byte> spare;
  for (int section = 0; section < 8; ++section) {
    if (header.counts[section] == 0) continue;
    const std::span<const std::byte> bytes = SectionBytes(scene, mesh, section, header.counts[section], spare);
    MV_ASSERT(bytes.size() <= rest.size());
    std::memcpy(rest.data(), bytes.data(), bytes.size());
    rest = rest.subspan(bytes.size());
  }
  MV_ASSERT(rest.empty());
  return true;
}

// Builds the header and sections just as WriteMBM does, so a list that was padded or cut when
// written still compares equal.
bool VerifyMBM(const Scene& scene, int mesh, const std::string& path) {
  MBMHeader header;
  const int64_t size = MakeMBMHeader(scene, mesh, header);
  if (FileLength(path) != size) return false;
  MappedFile file;
  if (!file.Open(path, MappedFile::Access::Read)) return LogFailure(file, path);
  std::span<const uint8_t> rest = file.Bytes();
  // The file may have changed since its length was taken.
  if (int64_t(rest.size()) != size || !BytesEqual(rest.data(), &header, sizeof header)) return false;
  rest = rest.subspan(sizeof header);
  std::vector<std::byte> spare;
  for (int section = 0; section < 8; ++section) {
    if (header.counts[section] == 0) continue;
    const std::span<const std::byte> bytes = SectionBytes(scene, mesh, section, header.counts[section], spare);
    // Needs no check against `rest`, whose length already equals the size worked out from these
    // same counts.
    if (!BytesEqual(rest.data(), bytes.data(), bytes.size())) return false;
    rest = rest.subspan(bytes.size());
  }
  return true;
}
