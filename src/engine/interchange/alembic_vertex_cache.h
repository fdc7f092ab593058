// The Alembic branch of the vertex-cache reader: an `.abc` archive opened once, and the positions of a named mesh
// sampled at a frame.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "core/math/vector.h"

class VertexCache;

/// An opened Alembic archive and its top object.
struct AbcVtxCacheArchive;

/// Frees an archive; defined beside the reader so that the holder's owners need not see it.
struct AbcVtxCacheArchiveDeleter {
  void operator()(AbcVtxCacheArchive* archive) const;
};
using AbcArchiveHolder = std::unique_ptr<AbcVtxCacheArchive, AbcVtxCacheArchiveDeleter>;

/// Opens the reader's file as an Alembic archive; `holder` stays null when it isn't a valid one.
void AbcVtxCacheOpen(const VertexCache& reader, AbcArchiveHolder& holder);
/// The positions of the first poly mesh at or below the object named `objectName`, at the sample of `frame`. A
/// missing object, a mesh whose topology is constant or a time sampling that is not uniform leaves `out` as it was.
void AbcVtxCacheGetPositions(const AbcVtxCacheArchive& archive, int frame, std::string_view objectName,
                             std::span<Vector3f> out, std::span<const int> vertexMap, const Vector& scale,
                             bool swapAxes);
void AbcVtxCacheGetPositionsD(const AbcVtxCacheArchive& archive, int frame, std::string_view objectName,
                              std::span<Vector> out, std::span<const int> vertexMap, const Vector& scale,
                              bool swapAxes);
