// Animated USD meshes to ".pc2" vertex caches: one sample a whole frame from the first point sample's frame to the
// last's, each frame's points read at its time code, straight between the stage's samples.
#include "engine/interchange/usd_mesh_cache.h"

#include <cmath>

#include "core/base/paths.h"
#include "engine/interchange/point_cache.h"

namespace {

using SharedScene::LogLevel;

void Say(const ImportLogCallback& log, const std::string& text, LogLevel level) {
  // Without a callback the text is dropped, so callers can report without testing for one.
  if (log) log(text, level);
}

/// The points at a time code, straight between the stage's samples.
std::vector<Vector> PointsAt(const UsdProperty& points, double time) {
  const std::vector<double> n = points.NumbersAt(time);
  std::vector<Vector> out;
  // Testing `i + 2` against the size drops an incomplete last triple: seven numbers give two
  // points, and an empty array gives none.
  for (size_t i = 0; i + 2 < n.size(); i += 3) out.push_back({n[i], n[i + 1], n[i + 2]});
  return out;
}

}  // namespace

void LogImportError(const ImportLogCallback& log, const std::string& text) { Say(log, text, LogLevel::Error); }

// ReadUSDMesh also gets this name, through MeshVertexCacheFilePath, to recognise a cache that an
// earlier import wrote. A change to the naming must keep both uses in step.
std::string VertexCacheFilePath(const std::string& folder, const std::string& base, const std::string& primPath) {
  std::string name = primPath;
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  if (base.empty() && !name.empty()) name.erase(0, 1);
  return MakePath(folder, base + name + ".pc2");
}

bool ArrayAttributeVaries(const UsdProperty& property) {
  // Fewer than two samples can't differ, and the test also makes it valid to read the first one
  // below.
  if (property.timeSamples.size() < 2) return false;
  const auto first = property.timeSamples.begin();
  if (first->second.IsBlock()) return false;
  const std::vector<double> values = first->second.Numbers();
  // Comparing with the first sample is enough: if any two differ, at least one of them differs
  // from it. Blocked samples are passed over.
  for (auto at = std::next(first); at != property.timeSamples.end(); ++at) {
    if (!at->second.IsBlock() && at->second.Numbers() != values) return true;
  }
  return false;
}

void WriteUSDVertexCache(const UsdPrim& prim, SharedScene::Mesh& mesh, const std::string& base,
                         const USDImportOptions& options, int upAxis, const ImportLogCallback& log,
                         double framesPerTimeCode) {
  if (!options.writeVertexCaches || mesh.vertices.empty()) return;
  const UsdProperty* counts = prim.Property("faceVertexCounts");
  const UsdProperty* indices = prim.Property("faceVertexIndices");
  if ((counts && ArrayAttributeVaries(*counts)) || (indices && ArrayAttributeVaries(*indices))) {
    Say(log,
        "The faces of " + mesh.primPath +
            " change over time, so its animation can't be stored in a vertex cache. Only the first frame has been "
            "imported.",
        LogLevel::Warning);
    return;
  }
  const std::string path = VertexCacheFilePath(options.vertexCacheFolder, base, mesh.primPath);
  const UsdProperty* points = prim.Property("points");
  // Written as a negation so that a NaN rate is refused along with zero and negative ones; the
  // rate is a divisor below.
  if (!points || points->timeSamples.size() < 2 || !(framesPerTimeCode > 0)) return;
  // At 0.5 frames per time code, samples at 0 and 48 give frames 0 to 24, and frame 12 is read
  // back at time code 24.
  const double firstFrame = std::round(points->timeSamples.begin()->first * framesPerTimeCode);
  const double lastFrame = std::round(points->timeSamples.rbegin()->first * framesPerTimeCode);
  // Longer than any shot: a span past this is damage, not animation.
  constexpr double kMostFrames = 1000000;
  // Samples that round to one frame, such as 10.1 and 10.4 at a rate of 1, leave nothing to
  // animate. The two limits also keep both frame numbers within a 32-bit int for the casts below.
  if (!(lastFrame > firstFrame) || lastFrame - firstFrame > kMostFrames || std::abs(firstFrame) > 1e9) return;
  const size_t vertexCount = mesh.vertices.size();
  const CacheWrite written = WritePc2Cache(path, int(firstFrame), int(lastFrame), [&](int frame) {
    std::vector<Vector> at = PointsAt(*points, frame / framesPerTimeCode);
    // Another count abandons the file; an empty frame is one.
    if (at.size() != vertexCount) at.clear();
    return at;
  });
  switch (written) {
    case CacheWrite::kWritten:
      // Both end frames are written, hence the one added: frames 1 to 24 are 24 samples.
      Say(log,
          "Wrote " + std::to_string(int(lastFrame - firstFrame) + 1) + " frames of animated vertices for " +
              mesh.primPath + " to " + path,
          LogLevel::Information);
      // Set on this outcome alone. ReadUSDMesh takes an empty path to mean that the mesh has no
      // new cache, and may then detach the old one.
      mesh.vertexCachePath = path;
      mesh.vertexCacheAxis = upAxis;
      break;
    case CacheWrite::kNotOpened:
      Say(log, "Couldn't create vertex cache file " + path + " for " + mesh.primPath, LogLevel::Error);
      break;
    case CacheWrite::kNotSaved: LogImportError(log, "Couldn't write vertex cache file " + path); break;
    case CacheWrite::kCountChanged:
      Say(log, "Vertex count of " + mesh.primPath + " changes over time, so it can't be stored in a vertex cache",
          LogLevel::Warning);
      break;
  }
}
