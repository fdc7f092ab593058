// Anamorphic-distance compensation of points, prepared once for an object (or one of its meshes) at a frame.
#include <string>

#include "engine/lens/anamorphic.h"
#include "engine/mesh/mesh_access.h"
#include "script/lang/interp.h"
#include "script/objects/object_things.h"

namespace {

class MrvADCompensatorThing final : public TslRef {
 public:
  /// `transform` takes the script's points to where the set-up expects them; `mesh` -1 for the object's own points.
  MrvADCompensatorThing(TslInterp& interp, int object, int mesh, bool withScale, const Transform& transform, int frame,
                        int line)
      : TslRef(interp, line),
        object_(object),
        mesh_(mesh),
        withScale_(withScale),
        transform_(transform),
        frame_(frame) {
    const MrvI& scene = *interp.scene;
    record_ = mesh < 0 ? SetupADCompensationXform(scene, object, transform, frame)
                       : SetupADCompensation(scene, object, mesh, frame, withScale, transform);
  }
  const char* TypeName() const override { return "MrvADCompensator"; }
  std::string Description() override {
    return "MrvADCompensator " + std::to_string(object_) + " f" + std::to_string(frame_);
  }
  // The copy is prepared afresh from the scene as it now is.
  TslPtr Clone() override {
    return new MrvADCompensatorThing(interp, object_, mesh_, withScale_, transform_, frame_, line);
  }
  double Compare(TslRef& other) override {
    const auto* that = dynamic_cast<MrvADCompensatorThing*>(&other);
    if (!that) return 1;
    return object_ != that->object_ ? object_ - that->object_ : frame_ - that->frame_;
  }
  TslPtr FunEval(std::string_view name, const TslCall& call) override {
    if ((name != "Compensate" && name != "Decompensate") || !call.Matches("v")) return call.NoSuchMember();
    const Vector p = call.VectorAt(0);
    return call.Result(name == "Compensate" ? record_.Compensate(p) : record_.Decompensate(p));
  }

 private:
  int object_, mesh_;
  bool withScale_;
  Transform transform_;
  int frame_;
  ADCompensation record_;
};

}  // namespace

TslPtr NewADCompensator(TslInterp& interp, int object, int mesh, bool withScale, const Transform& transform, int frame,
                        int line) {
  return new MrvADCompensatorThing(interp, object, mesh, withScale, transform, frame, line);
}
