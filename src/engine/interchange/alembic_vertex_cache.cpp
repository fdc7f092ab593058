/*
 * Fills a caller's buffer with one mesh's vertex positions at a given frame of an Alembic archive.
 * A successful open leaves the archive in the holder, and the two public getters pass it to one
 * template that differs only in the output precision. The template goes from object name to mesh
 * to positions, picks a sample, then remaps, turns and scales each vertex.
 */
#include "engine/interchange/alembic_vertex_cache.h"

#include <cmath>
#include <cstring>

#include "core/base/log.h"
#include "engine/interchange/alembic/archive_reader.h"
#include "engine/interchange/vertex_cache.h"

struct AbcVtxCacheArchive {
  abc::IArchive archive;
};

namespace {

constexpr char kPolyMeshSchema[] = "AbcGeom_PolyMesh_v1";

/// The object of that name, parents before their children, children in order.
const abc::IObject* AbcFindObjectByName(const abc::IObject& start, std::string_view name) {
  // Compares the bare name, not a path, so of several objects with the same name the first one
  // reached wins.
  if (start.name == name) return &start;
  for (const abc::IObject& child : start.children)
    if (const abc::IObject* found = AbcFindObjectByName(child, name)) return found;
  return nullptr;
}

const abc::IObject* AbcFindPolyMesh(const abc::IObject& start) {
  const auto schema = start.metaData.find("schema");
  if (schema != start.metaData.end() && schema->second == kPolyMeshSchema) return &start;
  for (const abc::IObject& child : start.children)
    if (const abc::IObject* found = AbcFindPolyMesh(child)) return found;
  return nullptr;
}

/// The positions' own time sampling, or the archive's default when they have none.
const abc::TimeSampling& AbcPositionsTimeSampling(const abc::IArchive& archive, const abc::IProperty* positions) {
  return archive.Sampling(positions ? positions->timeSampling : 0);
}

// Every early return comes before the first write, so `out` keeps what the caller had in it.
template <class Out>
void GetPositions(const AbcVtxCacheArchive& holder, int frame, std::string_view objectName, std::span<Out> out,
                  std::span<const int> vertexMap, const Vector& scale, bool swapAxes) {
  const abc::IArchive& archive = holder.archive;
  const abc::IObject* named = AbcFindObjectByName(archive.Top(), objectName);
  const abc::IObject* mesh = named ? AbcFindPolyMesh(*named) : nullptr;
  const abc::IProperty* geometry = mesh ? mesh->properties.Find(".geom") : nullptr;
  const abc::IProperty* positions = geometry ? geometry->Find("P") : nullptr;
  // The 12-byte steps below rely on this check: three 4-byte floats per vertex.
  if (!positions || positions->kind != abc::PropertyKind::Array || positions->pod != abc::Pod::Float32 ||
      positions->extent != 3)
    return;
  // A mesh that doesn't change has nothing to read.
  if (positions->samples <= 1 || (positions->firstChanged == 0 && positions->lastChanged == 0)) return;
  const abc::TimeSampling& sampling = AbcPositionsTimeSampling(archive, positions);
  // Written as a negated `>` so that NaN is turned away as well as zero, before the division.
  if (!sampling.Uniform() || !(sampling.timePerCycle > 0)) return;
  // The start time in whole frames, rounded because a step such as 1/24 isn't exact: a start at
  // 1.0 s gives 24.
  const double first = std::nearbyint(sampling.storedTimes[0] / sampling.timePerCycle);
  // Frames outside the range hold the end samples. With 10 samples and first = 24, frame 30 reads
  // sample 6, frame 20 sample 0 and frame 40 sample 9.
  const double index = std::clamp(double(frame) - first, 0.0, double(positions->samples - 1));
  const std::optional<std::string> sample = positions->Sample(archive, uint32_t(index));
  if (!sample) return;
  const size_t vertices = sample->size() / 12;
  const bool unscaled = scale.x == 1 && scale.y == 1 && scale.z == 1;
  using Component = decltype(Out{}.x);
  for (size_t i = 0; i < out.size(); ++i) {
    // An empty map means the same order as the file; entries past the end of a short map count as
    // -1.
    const int64_t j = vertexMap.empty() ? int64_t(i) : i < vertexMap.size() ? vertexMap[i] : -1;
    if (j < 0 || size_t(j) >= vertices) {
      out[i] = {};
      continue;
    }
    float xyz[3];
    std::memcpy(xyz, sample->data() + 12 * size_t(j), 12);
    Component x = xyz[0], y = xyz[1], z = xyz[2];
    // (1, 2, 3) becomes (1, -3, 2). Scaling comes afterwards, so scale.y acts on the turned y.
    if (swapAxes) {
      const Component up = y;
      y = -z;
      z = up;
    }
    out[i] = unscaled ? Out{x, y, z} : Out{x * Component(scale.x), y * Component(scale.y), z * Component(scale.z)};
  }
}

}  // namespace

// `delete` needs the complete type, which is defined only in this file.
void AbcVtxCacheArchiveDeleter::operator()(AbcVtxCacheArchive* archive) const { delete archive; }

void AbcVtxCacheOpen(const VertexCache& reader, AbcArchiveHolder& holder) {
  holder.reset(new AbcVtxCacheArchive);
  if (holder->archive.Open(reader.Path())) return;
  // A damaged archive is said once, when it is first opened; the mesh keeps its own positions.
  LogInfof("vtxcache: %s: %s", reader.Path().c_str(), holder->archive.Error().c_str());
  // Reset only after logging, since the error text belongs to the archive; an empty holder then
  // marks the failure.
  holder.reset();
}

void AbcVtxCacheGetPositions(const AbcVtxCacheArchive& archive, int frame, std::string_view objectName,
                             std::span<Vector3f> out, std::span<const int> vertexMap, const Vector& scale,
                             bool swapAxes) {
  GetPositions(archive, frame, objectName, out, vertexMap, scale, swapAxes);
}

void AbcVtxCacheGetPositionsD(const AbcVtxCacheArchive& archive, int frame, std::string_view objectName,
                              std::span<Vector> out, std::span<const int> vertexMap, const Vector& scale,
                              bool swapAxes) {
  GetPositions(archive, frame, objectName, out, vertexMap, scale, swapAxes);
}
