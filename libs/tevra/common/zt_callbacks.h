// The process's table of host hooks for the GPU imaging code: drawing services a host may give the engine, and
// the number of processors. A host that installs no hook gets the defaults: polygons draw nothing and answer all
// zeros, the alpha is ignored, and the processor count is 1.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ZT {

struct Vertex2 {
  double x = 0, y = 0;
};
using Polygon2 = std::vector<Vertex2>;

class Callbacks {
 public:
  using ProcessorCount = int32_t (*)(void* user);

  static Callbacks& instance();
  bool valid() const { return true; }
  int32_t getNumberOfProcessors() const { return ObGetNumberOfProcessors(processorUser); }

  /// Draws polygons with the host's drawing layer; the 16-byte answer's meaning lies with the host.
  using GeneralPolygon = std::array<uint32_t, 4> (*)(const std::vector<Polygon2>& polygons);
  /// Sets the alpha the host draws with.
  using SetAlpha = void (*)(float alpha);

  GeneralPolygon vGLGeneralPolygon = _defaultvGLGeneralPolygon;
  SetAlpha vGLSetAlpha = _defaultvGLSetAlpha;
  /// The host's processor count, called with `processorUser`.
  ProcessorCount ObGetNumberOfProcessors = _defaultObGetNumberOfProcessors;
  void* processorUser = nullptr;

 private:
  static std::array<uint32_t, 4> _defaultvGLGeneralPolygon(const std::vector<Polygon2>&) { return {}; }
  static void _defaultvGLSetAlpha(float) {}
  static int32_t _defaultObGetNumberOfProcessors(void*) { return 1; }
};

}  // namespace ZT
