#include <bit>
#include <cstring>

#include "engine/mesh/files/mesh_parsers.h"

namespace {

static_assert(std::endian::native == std::endian::little);

struct MBMHeader {
  int32_t magic = 0x4D76424D;  // "MvBM"
  int32_t version = 1;
  /// In the order of MeshGeometry's lists, which follow in that order.
  int32_t counts[8] = {};
  int32_t reserved[6] = {};
};
static_assert(sizeof(MBMHeader) == 64);

}  // namespace

ParsedMesh ParseMBM(std::string_view bytes) {
  const auto require = [](bool condition) {
    if (!condition) throw MeshFileError("Not a binary mesh file, or a damaged one");
  };
  const auto take = [&](void* destination, size_t size) {
    std::copy_n(bytes.data(), size, static_cast<char*>(destination));
    bytes.remove_prefix(size);
  };
  MBMHeader header;
  require(bytes.size() >= sizeof header);
  take(&header, sizeof header);
  require(header.magic == MBMHeader().magic && header.version == MBMHeader().version);

  ParsedMesh mesh;
  const int32_t* count = header.counts;
  MeshGeometry::ForEachList(mesh.geometry, [&]<class T>(int attribute, std::vector<T>& list) {
    require(*count >= 0 && size_t(*count) <= bytes.size() / sizeof(T));
    require(attribute == MESH_FACE || *count == 0 || *count == header.counts[0]);
    list.resize(*count++);
    take(list.data(), list.size() * sizeof(T));
  });
  require(bytes.empty() && mesh.geometry.FacesAreValid());
  return mesh;
}

std::string EncodeMBM(const MeshGeometry& geometry) {
  MBMHeader header;
  std::string bytes(sizeof header, 0);
  int32_t* count = header.counts;
  MeshGeometry::ForEachList(geometry, [&](int, const auto& list) {
    *count++ = int32_t(list.size());
    if (!list.empty()) bytes.append(reinterpret_cast<const char*>(list.data()), std::span(list).size_bytes());
  });
  std::memcpy(bytes.data(), &header, sizeof header);
  return bytes;
}

int64_t MBMFileSize(const Scene& scene, int mesh) {
  const int vertices = scene.Count(MESH, mesh, MESH_VTX);
  int64_t size = sizeof(MBMHeader);
  const MeshGeometry kinds;
  MeshGeometry::ForEachList(kinds, [&]<class T>(int attribute, const std::vector<T>&) {
    const int count = scene.Count(MESH, mesh, attribute);
    if (count && (attribute < MESH_ORIG_VTX || count == vertices))
      size += sizeof(T) * (attribute == MESH_FACE ? count : vertices);
  });
  return size;
}
