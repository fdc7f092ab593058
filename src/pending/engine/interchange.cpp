#include "engine/interchange/alembic_vertex_cache.h"

// No Alembic archive can be read yet: an `.abc` vertex cache stays unusable and the mesh keeps its own positions.
void AbcVtxCacheOpen(const VertexCache&, AbcArchiveHolder& holder) { holder.reset(); }
void AbcVtxCacheGetPositions(const AbcVtxCacheArchive&, int, std::string_view, std::span<Vector3f>,
                             std::span<const int>, const Vector&, bool) {}
void AbcVtxCacheGetPositionsD(const AbcVtxCacheArchive&, int, std::string_view, std::span<Vector>, std::span<const int>,
                              const Vector&, bool) {}
void AbcVtxCacheArchiveDeleter::operator()(AbcVtxCacheArchive*) const {}
