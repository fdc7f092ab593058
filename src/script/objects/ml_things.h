// The learned features as script values: object segmentation, mask propagation and optical flow for one scene
// object's shot. Every value made by one creation call, and its clones, shares one context.
#pragma once

#include <memory>
#include <string>

#include "script/lang/value.h"

class MrvI;

struct MaskPropagationContext;
struct ObjectSegmentationContext;
struct OpticalFlowContext;

/// What the three values share: the context, and the names of the global functions that the plug-in's model-loading
/// and progress reports call.
template <class Context>
class MrvMLThing : public TslRef {
 public:
  MrvMLThing(TslInterp& interp, std::shared_ptr<Context> context, int line);
  ~MrvMLThing() override;
  double Compare(TslRef& other) override;
  std::optional<std::string> ToCString() override;

  const std::shared_ptr<Context> context;
  std::string modelLoadingCallback, progressCallback;

 protected:
  /// The members the three share; nothing when `name` is none of them.
  std::optional<TslPtr> CommonMember(std::string_view name, const TslCall& call);
};

class MrvMLObjectSegmentationThing : public MrvMLThing<ObjectSegmentationContext> {
 public:
  using MrvMLThing::MrvMLThing;
  const char* TypeName() const override { return "MrvObjectSegmentation"; }
  TslPtr Clone() override;
  MV_TSL_OWN_MEMBERS;
};

class MrvMLOpticalFlowThing : public MrvMLThing<OpticalFlowContext> {
 public:
  using MrvMLThing::MrvMLThing;
  const char* TypeName() const override { return "MrvOpticalFlow"; }
  TslPtr Clone() override;
  MV_TSL_OWN_MEMBERS;
};

class MrvMLMaskPropagationThing : public MrvMLThing<MaskPropagationContext> {
 public:
  using MrvMLThing::MrvMLThing;
  const char* TypeName() const override { return "MrvMaskPropagation"; }
  TslPtr Clone() override;
  MV_TSL_OWN_MEMBERS;
};

/// The scene's member calls MLObjectSegmentation(obj), MLOpticalFlow(obj) and MLMaskPropagation(obj, threads).
TslPtr NewObjectSegmentationThing(const TslCall& call);
TslPtr NewOpticalFlowThing(const TslCall& call);
TslPtr NewMaskPropagationThing(const TslCall& call);
/// Scene.MLRotoFromMasks(object, first frame, last frame, mask file pattern): the masks (one file a frame, the run of
/// "#" in the pattern standing for the frame number) become a keyed roto spline of the object's shot; its name.
TslPtr NewRotoSplineFromMasks(const TslCall& call);
/// Scene.MLMatting(obj, first, last, "mask.####.png", "alpha.####.png"[, model]): the alpha matte of each frame of the
/// object's shot from its rough mask file, written to the second pattern; answers the frames written.
TslPtr NewMattesFromMasks(const TslCall& call);

/// The self-test of the optical-flow value: the flow from frame 0 to frame 1 of the object's shot, written as
/// "FlowField.png" in the working folder. Answers the plug-in's status.
int RunOpticalFlowTest(MrvI& scene, int object);
