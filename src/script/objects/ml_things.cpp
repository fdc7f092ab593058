/*
 * Gives scripts three values, for object segmentation, optical flow and mask propagation, and two
 * single calls that turn mask files into a spline or into mattes. Each value holds a shared
 * context with the feature's operator, and its clones use the same one. A call is offered to the
 * common members first and then to the feature's own. Scripts run Setup to give the operator its
 * model, shot and image size, then analyse frames, and later reads take the masks from the
 * operator's results.
 */
#include "script/objects/ml_things.h"

#include <cstdio>
#include <filesystem>
#include <functional>

#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/image/filters.h"
#include "engine/formats/image_file.h"
#include "engine/formats/movie_output.h"
#include "engine/frames/shot_cache.h"
#include "engine/ml/feature_contexts.h"
#include "engine/ml/feature_hosts.h"
#include "engine/ml/flow_field.h"
#include "engine/ml/matting.h"
#include "engine/ml/roto_splines.h"
#include "scene/items/attributes/spline.h"
#include "scene/items/object_access.h"
#include "scene/items/scene_db.h"
#include "scene/project/project_hooks.h"
#include "script/lang/host.h"
#include "script/lang/interp.h"
#include "script/lang/list.h"
#include "script/objects/image_thing.h"
#include "script/objects/object_things.h"

namespace {

/// The object that a creation call names, or -1.
int ObjectArgument(const TslCall& call) {
  const auto* object = call[0].As<MrvObjThing>();
  return object ? object->first : -1;
}

bool IsNumber(const TslPtr& value) { return value.Is(KIND_NUMBER); }
bool IsString(const TslPtr& value) { return value.Is(KIND_STRING); }

// These overloads let the shared template reach the operator without knowing which context it
// holds; a new context type needs its own here and in ModelLoadedFlag.
MLOperator& OperatorOf(ObjectSegmentationContext& context) { return *context.op; }
MLOperator& OperatorOf(OpticalFlowContext& context) { return *context.op; }
MLOperator& OperatorOf(MaskPropagationContext& context) { return *context.op; }

// The flag belongs to the host type, not to a context, so all values of one feature report the
// same state.
std::atomic<bool>& ModelLoadedFlag(ObjectSegmentationContext&) {
  return VOZiviziHost::modelLoaded<ObjectSegmentationHost>;
}
std::atomic<bool>& ModelLoadedFlag(OpticalFlowContext&) { return VOZiviziHost::modelLoaded<OpticalFlowHost>; }
std::atomic<bool>& ModelLoadedFlag(MaskPropagationContext&) { return VOZiviziHost::modelLoaded<MaskPropagationHost>; }

// The index is checked against the present object count on each call, and one outside the table
// gives -1.
int ShotOf(const MrvI& scene, int object) {
  return object >= 0 && object < Db(scene).CountOrZero(OBJECT) ? Objects(scene).GetObjShot(object) : -1;
}

// Takes the -1 of ShotOf as it comes: a shot outside the table gives a default size and the shot
// cache is not touched.
ShotImageSize ShotSize(MrvI& scene, int shot) {
  return shot >= 0 && shot < Db(scene).CountOrZero(SHOT) ? GetShotCache(scene, shot).GetImageSize() : ShotImageSize{};
}

/// Calls the script's global function `name` with one argument; nothing while the name is empty.
void CallScriptFunction(TslInterp& interp, const std::string& name, TslPtr argument) {
  // Setting a callback to the empty string therefore switches it off: the operator still calls the
  // lambda, which ends here.
  if (name.empty()) return;
  TslRef& function = interp.GetGlobal(name);
  // A name that resolves to nothing is passed over silently, so a callback may be set before its
  // function is defined.
  if (!function.Resolve()) return;
  const TslPtr args[] = {std::move(argument)};
  function.FunEval(name, {interp, args, 0});
}

/// The attributes the three values share; nothing when `name` is none of them.
std::optional<TslPtr> CommonAttribute(TslInterp& interp, MLOperator& op, std::string_view name, int line) {
  if (name == "exportColorized") return NewDoubleThing(interp, op.exportColorized ? 1 : 0, line);
  if (name == "filename") return NewStringThing(interp, op.filename, line);
  if (name == "colorizedFilename") return NewStringThing(interp, op.colorizedFilename, line);
  return std::nullopt;
}

// Three answers: true when the value was stored, false when the name is known but the value
// refused, and nothing when the name is not a shared one. The callers turn the last into false.
std::optional<bool> SetCommonAttribute(TslInterp& interp, MLOperator& op, std::string_view name, const TslPtr& value) {
  if (name == "exportColorized") {
    if (!IsNumber(value)) return false;
    op.exportColorized = TslInteger(value->ToDouble()) != 0;
    return true;
  }
  // An empty string needs no permission, because it names no file; AnalyzeSegmentationFrame skips
  // the save for a name that is empty.
  if (name == "filename" || name == "colorizedFilename") {
    // The operator writes there as it runs.
    if (!IsString(value) || (!value->ToString().empty() && !MayWriteFile(interp, value->ToString()))) return false;
    (name == "filename" ? op.filename : op.colorizedFilename) = value->ToString();
    return true;
  }
  return std::nullopt;
}

TslPtr ImageValue(TslInterp& interp, const ImgPtr& image, int line) {
  return image ? TslPtr(new MrvImageThing(interp, image, line)) : TslPtr();
}

// The list runs in ascending frame order, as the map does, and leaves out frames without an image.
// Masks at frames 5 and 9 become elements 1 and 2, so a position is not a frame number; each image
// has to tell its own.
TslPtr MaskList(TslInterp& interp, const std::map<int, ImgPtr>& masks, int line) {
  std::vector<TslPtr> elements;
  for (const auto& [frame, image] : masks)
    if (image) elements.push_back(ImageValue(interp, image, line));
  return NewListFromChildren(interp, elements, line);
}

// The hook is optional; without one the record is dropped.
void WriteAnalytics(const std::string& name, ProjectHooks::Properties properties) {
  if (GetProjectHooks().writeUsageRecord) GetProjectHooks().writeUsageRecord(name, properties);
}

/// Sets the feature's operator up for the object's shot at the shot's image size.
void SetUpForShot(MLOperator& op, MrvI& scene, int object, int modelIndex) {
  const int shot = ShotOf(scene, object);
  const ShotImageSize size = ShotSize(scene, shot);
  SetUpOperator(op, scene, shot, object, modelIndex, size.width, size.height);
}

}  // namespace

// The shared frame.

template <class Context>
MrvMLThing<Context>::MrvMLThing(TslInterp& interp, std::shared_ptr<Context> context, int line)
    : TslRef(interp, line), context(std::move(context)) {}

// The operator's callbacks point at the value that registered them; they go with it, unless another value of the
// context has registered its own since.
template <class Context>
MrvMLThing<Context>::~MrvMLThing() {
  MLOperator& op = OperatorOf(*context);
  if (op.stageCallbackOwner == this) {
    op.stageCallback = nullptr;
    op.stageCallbackOwner = nullptr;
  }
  if (op.progressCallbackOwner == this) {
    op.progressCallback = nullptr;
    op.progressCallbackOwner = nullptr;
  }
}

// Two values are equal exactly when they share a context, so a clone equals its original. Anything
// of another type compares as -1. std::less is used because it orders unrelated pointers
// consistently, which the plain < operator does not promise.
template <class Context>
double MrvMLThing<Context>::Compare(TslRef& other) {
  const auto* that = dynamic_cast<MrvMLThing<Context>*>(&other);
  if (!that) return -1;
  const std::less<const void*> before;
  return context == that->context ? 0 : before(context.get(), that->context.get()) ? -1 : 1;
}

// The address is that of the context, so a value and its clones print the same text.
template <class Context>
std::optional<std::string> MrvMLThing<Context>::ToCString() {
  char text[64];
  std::snprintf(text, sizeof text, "%s %p", TypeName(), static_cast<const void*>(context.get()));
  return text;
}

// An empty optional means that the name or the argument count did not fit, and the caller goes on
// to its own members. A null TslPtr inside the optional means the call was handled and has no
// value to give. Mixing up the two would make a callback setter fall through to the feature's
// members.
template <class Context>
std::optional<TslPtr> MrvMLThing<Context>::CommonMember(std::string_view name, const TslCall& call) {
  MLOperator& op = OperatorOf(*context);
  const int line = call.line;
  if (name == "SubModels" && call.Count() == 0) {
    std::vector<TslPtr> names;
    for (const std::string& model : ListMLModels(op.GetHost())) names.push_back(NewStringThing(interp, model, line));
    return NewListFromChildren(interp, names, line);
  }
  if (name == "defaultMaskDir" && call.Count() == 0) return call.Result(ApplicationFolder() + "/ExportOut/");
  if (name == "ModelLoaded" && call.Count() == 0) return call.Result(ModelLoadedFlag(*context) ? 1.0 : 0.0);
  if (name == "SetModelLoadingCallback" && call.Count() == 1) {
    modelLoadingCallback = call.Text(0);
    // The lambda holds a bare pointer to this value, so the owner has to be recorded with it: that
    // is how the destructor knows to clear it. The function name is kept in the value and not in
    // the context, so a clone does not take it over, and a clone that sets its own callback
    // replaces this one.
    op.stageCallback = [this](bool loaded) {
      CallScriptFunction(interp, modelLoadingCallback, NewBooleanThing(interp, loaded));
    };
    op.stageCallbackOwner = this;
    return TslPtr();
  }
  if (name == "SetProgressCallback" && call.Count() == 1) {
    progressCallback = call.Text(0);
    // The same ownership rule as for the loading callback, with an owner of its own, since the two
    // may be registered by different values of one context.
    op.progressCallback = [this](float percent) {
      CallScriptFunction(interp, progressCallback, NewDoubleThing(interp, percent));
    };
    op.progressCallbackOwner = this;
    return TslPtr();
  }
  return std::nullopt;
}

// The template's members are defined in this source file, so each context type must be
// instantiated here for other sources to link against them.
template class MrvMLThing<ObjectSegmentationContext>;
template class MrvMLThing<OpticalFlowContext>;
template class MrvMLThing<MaskPropagationContext>;

// Object segmentation.

TslPtr NewObjectSegmentationThing(const TslCall& call) {
  const int object = ObjectArgument(call);
  if (call.Count() != 1 || object < 0 || !call.interp.scene) return call.NoSuchMember();
  // Every creation call builds a new context, so two values made for the same object share no
  // prompts, settings or results.
  auto context = std::make_shared<ObjectSegmentationContext>(*call.interp.scene, object);
  return new MrvMLObjectSegmentationThing(call.interp, std::move(context), call.line);
}

// The clone shares the context: a prompt or file name set through one is seen through the other.
TslPtr MrvMLObjectSegmentationThing::Clone() { return new MrvMLObjectSegmentationThing(interp, context, line); }

// The mask list is built anew from the operator's results on every read, so a list fetched earlier
// does not gain the frames analysed since. An unknown name reads as null.
TslPtr MrvMLObjectSegmentationThing::GetAttribute(std::string_view name, int line) {
  MLObjectSegmentationOperator& op = *context->op;
  if (name == "dilation") return NewDoubleThing(interp, context->dilation, line);
  if (name == "outputMasks") return MaskList(interp, op.GetResults().perFrame, line);
  return CommonAttribute(interp, op, name, line).value_or(nullptr);
}

bool MrvMLObjectSegmentationThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  if (name == "dilation") {
    if (!IsNumber(value)) return false;
    context->dilation = TslInteger(value->ToDouble());
    return true;
  }
  return SetCommonAttribute(interp, *context->op, name, value).value_or(false);
}

namespace {

/// Runs the model for the frame and writes the frame's mask; 1 when the run produced one.
int AnalyzeSegmentationFrame(ObjectSegmentationContext& context, int frame) {
  MLObjectSegmentationOperator& op = *context.op;
  // A failed Prepare is logged, but the run goes on, so that the results are still collected and
  // tagged below. The second message needs a successful Prepare, which keeps one failure from
  // being logged twice.
  const bool prepared = op.Prepare(frame);
  if (!prepared) LogError("Mask ML: failed to prepare the model for analysis");
  const MLRenderResult result = op.Render(frame);
  const bool produced = result.Succeeded() && result.mask;
  if (prepared && !produced) LogError("Mask ML: the model did not produce a mask for this frame");
  // The results can hold an image for the frame even when the run failed. It is then marked
  // mlInvalid and still saved, so the tag, not the presence of a file, tells whether the mask is
  // good.
  const MLOperatorResults outputs = op.GetResults();
  if (const auto found = outputs.perFrame.find(frame); found != outputs.perFrame.end() && found->second) {
    ImgBuffer& mask = *found->second;
    // The image is changed in place through its pointer, and before the save, so the written mask
    // has the growth applied.
    mask.SetFrame(frame);
    mask.SetMeta("mlStatus", produced ? "mlValid" : "mlInvalid");
    if (context.dilation != 0) grow(mask, context.dilation, context.dilation, false);
    if (!op.filename.empty()) SaveImageFile(op.filename, mask);
  }
  // The colourised picture is saved whether or not the frame produced a mask.
  if (outputs.single && !op.colorizedFilename.empty()) SaveImageFile(op.colorizedFilename, *outputs.single);
  return produced ? 1 : 0;
}

}  // namespace

// A name that is unknown, or known but called with the wrong number or kind of arguments, reaches
// the end and answers null rather than an error.
TslPtr MrvMLObjectSegmentationThing::FunEval(std::string_view name, const TslCall& call) {
  if (auto common = CommonMember(name, call)) return *common;
  MLObjectSegmentationOperator& op = *context->op;
  const int count = call.Count();
  // The result is tested for presence and not for value, so frame 0 passes the checks below; a
  // plain int would read as false there.
  const auto frameAt = [&](int i) { return IsNumber(call[i]) ? std::optional<int>(call.Int(i)) : std::nullopt; };
  if (name == "Setup" && count == 1 && IsNumber(call[0])) {
    SetUpForShot(op, context->scene, context->object, call.Int(0));
    return nullptr;
  }
  if (name == "AnalyzeFrame" && count == 1 && frameAt(0))
    return call.Result(AnalyzeSegmentationFrame(*context, *frameAt(0)));
  if (name == "StoreAnalytics" && count == 0) {
    // Keys are the frames that have an entry in the prompts, whatever the entry holds.
    const double keys = double(op.prompts.size());
    double positive = 0, negative = 0, rects = 0;
    for (const auto& [frame, prompts] : op.prompts) {
      positive += double(prompts.positivePoints.size());
      negative += double(prompts.negativePoints.size());
      rects += double(prompts.positiveRects.size());
    }
    // The average per key, or the bare sum when there are no keys, which avoids dividing by zero.
    // Ten points on 4 keys give "2.5", and on 3 keys "3.333333333", at ten significant digits.
    const auto perKey = [&](double sum) {
      char text[32];
      std::snprintf(text, sizeof text, "%.10g", keys > 0 ? sum / keys : sum);
      return std::string(text);
    };
    WriteAnalytics("MaskML-Segmentation", {{"KeyCount", std::to_string(op.prompts.size())},
                                           {"PositivePointsPerKey", perKey(positive)},
                                           {"NegativePointsPerKey", perKey(negative)},
                                           {"PositiveRectanglesPerKey", perKey(rects)}});
    return nullptr;
  }
  // The count is tested first, so arguments 1 and 2 are looked at only when all three are there.
  // Scripts pass name, point, frame, while the operator takes the frame before the coordinates.
  const bool namedPoint = count == 3 && IsString(call[0]) && call[1].Is(KIND_POINT) && frameAt(2);
  if (name == "AddPositivePoint" && namedPoint) {
    const MvPoint at = call.PointAt(1);
    op.AddPositivePoint(call.Text(0), *frameAt(2), at.x, at.y);
    return nullptr;
  }
  if (name == "AddNegativePoint" && namedPoint) {
    const MvPoint at = call.PointAt(1);
    op.AddNegativePoint(call.Text(0), *frameAt(2), at.x, at.y);
    return nullptr;
  }
  if (name == "AddPositiveRect" && count == 4 && IsString(call[0]) && call[1].Is(KIND_POINT) &&
      call[2].Is(KIND_POINT) && frameAt(3)) {
    // The two corners may come in any order. Corners (30, 10) and (10, 40) are passed on as left
    // 10, top 10, right 30, bottom 40 through the smaller and larger of each coordinate.
    const MvPoint a = call.PointAt(1), b = call.PointAt(2);
    op.AddPositiveRect(call.Text(0), *frameAt(3), std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                       std::max(a.y, b.y));
    return nullptr;
  }
  if (name == "PositivePointCount" && count == 1 && frameAt(0)) {
    // Looked up with find, because indexing the map would add an empty entry for the frame and
    // raise the key count in the analytics.
    const auto found = op.prompts.find(*frameAt(0));
    return call.Result(found == op.prompts.end() ? 0.0 : double(found->second.positivePoints.size()));
  }
  if (name == "DeletePointOrRect" && count == 2 && IsString(call[0]) && frameAt(1)) {
    op.DeletePointOrRect(call.Text(0), *frameAt(1));
    return nullptr;
  }
  if (name == "DeleteAllPointsAndRects" && count == 1 && frameAt(0)) {
    op.DeleteAllPointsAndRects(*frameAt(0));
    return nullptr;
  }
  // The script gives the text first and the operator takes the frame first, so the arguments
  // change places here.
  if (name == "SetTextPrompt" && count == 2 && IsString(call[0]) && frameAt(1)) {
    op.SetTextPrompt(*frameAt(1), call.Text(0));
    return nullptr;
  }
  if (name == "DeleteTextPrompt" && count == 1 && frameAt(0)) {
    op.DeleteTextPrompt(*frameAt(0));
    return nullptr;
  }
  // Clears only the prompts; masks already in the results stay readable.
  if (name == "DeleteAllPointsAndRectsAllFrames" && count == 0) {
    op.prompts.clear();
    return nullptr;
  }
  // Null both for a frame without an entry and for an entry without an image.
  if (name == "outputMaskForFrame" && count == 1 && frameAt(0)) {
    const MLOperatorResults outputs = op.GetResults();
    const auto found = outputs.perFrame.find(*frameAt(0));
    return found == outputs.perFrame.end() ? nullptr : ImageValue(interp, found->second, call.line);
  }
  return nullptr;
}

// Optical flow.

TslPtr NewOpticalFlowThing(const TslCall& call) {
  const int object = ObjectArgument(call);
  if (call.Count() != 1 || object < 0 || !call.interp.scene) return call.NoSuchMember();
  auto context = std::make_shared<OpticalFlowContext>(*call.interp.scene, object);
  return new MrvMLOpticalFlowThing(call.interp, std::move(context), call.line);
}

// Shares the context, as with segmentation, so both values read the same results.
TslPtr MrvMLOpticalFlowThing::Clone() { return new MrvMLOpticalFlowThing(interp, context, line); }

TslPtr MrvMLOpticalFlowThing::GetAttribute(std::string_view name, int line) {
  if (name == "outputMasks") return MaskList(interp, context->op->GetResults().perFrame, line);
  return CommonAttribute(interp, *context->op, name, line).value_or(nullptr);
}

bool MrvMLOpticalFlowThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  return SetCommonAttribute(interp, *context->op, name, value).value_or(false);
}

TslPtr MrvMLOpticalFlowThing::FunEval(std::string_view name, const TslCall& call) {
  if (auto common = CommonMember(name, call)) return *common;
  const int count = call.Count();
  // Here the context has a Setup of its own, so SetUpForShot is not used.
  if (name == "Setup" && count == 1 && IsNumber(call[0])) {
    context->Setup(call.Int(0));
    return nullptr;
  }
  if (name == "StoreAnalytics" && count == 0) {
    WriteAnalytics("MaskML-OpticalFlow", {});
    return nullptr;
  }
  if (name == "outputMaskForFrame" && count == 1 && IsNumber(call[0])) {
    const MLOperatorResults outputs = context->op->GetResults();
    const auto found = outputs.perFrame.find(call.Int(0));
    return found == outputs.perFrame.end() ? nullptr : ImageValue(interp, found->second, call.line);
  }
  // The test builds its own context from this one's scene and object, so the operator, file names
  // and results of this value stay as they were.
  if (name == "Test" && count == 0) {
    RunOpticalFlowTest(context->scene, context->object);
    return nullptr;
  }
  return nullptr;
}

// The flow of the first tile-sized region of frame 0 to frame 1, as red (x) and green (y) displacement in pixels of
// a float picture of the whole frame; a failed run is logged by the host and leaves the picture black.
int RunOpticalFlowTest(MrvI& scene, int object) {
  OpticalFlowContext context(scene, object);
  MLOpticalFlowOperator& op = *context.op;
  op.exportColorized = true;
  op.colorizedFilename = "FlowXYColourised.png";
  const ShotImageSize size = ShotSize(scene, ShotOf(scene, object));
  // Sized to the whole frame and shared with the operator, which gets it before Prepare and
  // ComputeFlow run; the loop below reads the same field.
  auto flow = std::make_shared<FlowField>(size.width, size.height);
  // This is the answer when Setup fails. The picture is written in that case too, from the field
  // as it was created.
  int status = ML::INTERNAL_ERROR;
  if (context.Setup(0)) {
    op.flow = flow;
    op.Prepare(0);
    status = op.ComputeFlow(0, 1);
  }
  const ImgPtr image = ImgBuffer::Create(size.width, size.height, kDepthFloat);
  // The width is held at zero or more before the conversion, since a negative one would turn into
  // a huge unsigned size.
  std::vector<float> row(size_t(std::max(size.width, 0)) * 3);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      const float* d = flow->At(x, y);
      // Three floats a pixel: the pixel at x = 2 fills elements 6, 7 and 8, with the last, blue,
      // kept at 0.
      row[size_t(x) * 3] = d[0];
      row[size_t(x) * 3 + 1] = d[1];
      row[size_t(x) * 3 + 2] = 0;
    }
    image->PutRowFloat(0, y, size.width, row.data());
  }
  // A bare file name, so the picture lands in the current directory of the process.
  SaveImageFile("FlowField.png", *image);
  return status;
}

// Mask propagation.

TslPtr NewMaskPropagationThing(const TslCall& call) {
  const int object = ObjectArgument(call);
  if (call.Count() != 2 || object < 0 || !IsNumber(call[1]) || !call.interp.scene) return call.NoSuchMember();
  // Each writer is a thread started at once; a count past this would fail to start them and end the program.
  constexpr int kMostMaskWriters = 64;
  // A count of 64 still passes and 65 answers the error. The test has to come before the context
  // is made, because the context receives the count on construction.
  if (call.Int(1) > kMostMaskWriters) return call.Error("at most 64 mask writer threads");
  auto context = std::make_shared<MaskPropagationContext>(*call.interp.scene, object, call.Int(1));
  return new MrvMLMaskPropagationThing(call.interp, std::move(context), call.line);
}

// The clone shares the context, and with it the key masks, the last mask and the count of failed
// writes.
TslPtr MrvMLMaskPropagationThing::Clone() { return new MrvMLMaskPropagationThing(interp, context, line); }

TslPtr MrvMLMaskPropagationThing::GetAttribute(std::string_view name, int line) {
  MaskPropagationContext& c = *context;
  if (name == "dilation") return NewDoubleThing(interp, c.dilation, line);
  if (name == "pixelAspect") return NewDoubleThing(interp, c.pixelAspect, line);
  if (name == "compression") return NewStringThing(interp, c.compression, line);
  if (name == "threads") return NewDoubleThing(interp, c.threads, line);
  return CommonAttribute(interp, *c.op, name, line).value_or(nullptr);
}

bool MrvMLMaskPropagationThing::SetAttribute(std::string_view name, const TslPtr& value, TslRef&) {
  MaskPropagationContext& c = *context;
  // The three numeric settings share one type check. The first two are kept in the context, while
  // propagationBaseFrame goes to the operator as its startFrame.
  if (name == "dilation" || name == "pixelAspect" || name == "propagationBaseFrame") {
    if (!IsNumber(value)) return false;
    if (name == "dilation") c.dilation = TslInteger(value->ToDouble());
    if (name == "pixelAspect") c.pixelAspect = value->ToDouble();
    if (name == "propagationBaseFrame") c.op->startFrame = TslInteger(value->ToDouble());
    return true;
  }
  // Both can be read but not assigned. The compression is changed through SetCompression instead.
  if (name == "compression" || name == "threads") return false;
  return SetCommonAttribute(interp, *c.op, name, value).value_or(false);
}

namespace {

/// Propagates the key masks to the frame and writes its mask; whether it was written (or queued).
bool AnalyzePropagationFrame(MaskPropagationContext& c, int frame) {
  MLMaskPropagationOperator& op = *c.op;
  op.Prepare(frame);
  const MLRenderResult result = op.Render(frame);
  // A mask with its pool is the successful case; lacking either, the frame is handled from the
  // indexed outputs further down.
  if (result.mask && result.pool) {
    result.mask->SetFrame(frame);
    result.mask->SetMeta("mlStatus", "mlValid");
    // Kept for outputMask, which prefers it to the operator's indexed outputs.
    c.lastMask = result.mask;
    // A negative frame is run without writing a file. The buffer is handed back to the pool here,
    // because WriteMask, which otherwise receives the pool along with the mask, is not called.
    if (frame < 0) {
      result.pool->Give(result.mask.get());
      return true;
    }
    return c.WriteMask(op.filename, result.mask, result.pool, c.compression, c.pixelAspect, c.dilation, true);
  }
  // No mask of this frame: the indexed outputs are what the plug-in wrote instead, if anything. A frame that got no
  // mask at all is a failure, however the colourised image fared.
  const MLOperatorResults outputs = op.GetResults();
  // All the images are tagged before any is written, so no file goes out without its frame number
  // and the mlInvalid mark.
  for (const ImgPtr& image : outputs.indexed) {
    if (!image) continue;
    image->SetFrame(frame);
    image->SetMeta("mlStatus", "mlInvalid");
  }
  if (outputs.single && !op.colorizedFilename.empty()) SaveImageFile(op.colorizedFilename, *outputs.single);
  bool written = false;
  for (const ImgPtr& image : outputs.indexed) {
    if (!image) continue;
    // As above, a negative frame writes nothing: the first image present is enough to answer true.
    if (frame < 0) return true;
    written = c.WriteMask(op.filename, image, nullptr, c.compression, c.pixelAspect, c.dilation, false);
  }
  return written;
}

/// The key mask frame nearest the middle of the range, else the one nearest either end of it.
int SuggestBaseFrame(const std::map<int, ImgPtr>& keys, int first, int last) {
  // With no key masks the suggestion is frame 0, whatever the range.
  if (keys.empty()) return 0;
  std::vector<int> inside;
  for (const auto& [frame, mask] : keys)
    if (frame >= first && frame <= last) inside.push_back(frame);
  // The middle is taken by count among the keys inside the range, not by distance, and the lower
  // one is used for an even number. Keys 10, 20, 30 and 40 give index 1, frame 20; keys 1, 2, 3
  // and 100 in the range 1 to 100 give 2.
  if (!inside.empty()) return inside[(inside.size() - 1) / 2];
  // The search starts from the lowest key and its distance to the first frame only; the loop
  // visits that key again and brings in the other end. For the range 50 to 60, keys 10, 45 and 70
  // start at distance 40, then 45 wins with 5, and 70 loses with 10. A tie keeps the lower frame,
  // as only a smaller distance replaces the best.
  int best = keys.begin()->first, distance = std::abs(best - first);
  for (const auto& [frame, mask] : keys) {
    const int toFirst = std::abs(frame - first), toLast = std::abs(frame - last);
    if (toFirst < distance || toLast < distance) {
      best = frame;
      distance = std::min({distance, toFirst, toLast});
    }
  }
  return best;
}

}  // namespace

// Follows the same pattern as segmentation: common members first, then these, and null for
// whatever does not fit.
TslPtr MrvMLMaskPropagationThing::FunEval(std::string_view name, const TslCall& call) {
  if (auto common = CommonMember(name, call)) return *common;
  MaskPropagationContext& c = *context;
  MLMaskPropagationOperator& op = *c.op;
  const int count = call.Count();
  if (name == "Setup" && count == 1 && IsNumber(call[0])) {
    SetUpForShot(op, c.scene, c.object, call.Int(0));
    return nullptr;
  }
  if (name == "AnalyzeFrame" && count == 1 && IsNumber(call[0]))
    return call.Result(AnalyzePropagationFrame(c, call.Int(0)) ? 1.0 : 0.0);
  if (name == "StoreAnalytics" && count == 2 && IsNumber(call[0]) && IsNumber(call[1])) {
    // The base frame and dilation are reported as they stand at this call, and the masking range
    // comes from the two arguments.
    WriteAnalytics("MaskML-Propagation", {{"KeyCount", std::to_string(op.keyframeMasks.size())},
                                          {"BaseFrame", std::to_string(op.startFrame)},
                                          {"Dilation", std::to_string(c.dilation)},
                                          {"FirstMaskingFrame", std::to_string(call.Int(0))},
                                          {"LastMaskingFrame", std::to_string(call.Int(1))}});
    return nullptr;
  }
  if (name == "SetMaskKeyframes" && count == 1 && call[0] && std::string_view(call[0]->TypeName()) == "List") {
    std::map<int, ImgPtr> keys;
    TslRef& list = *call[0];
    // List elements are counted from 1. The key is the image's own frame number and not its place
    // in the list, so of two images with the same frame the later one stays. Elements that are not
    // images are skipped.
    for (int i = 1; i <= list.ElementCount(); ++i) {
      const TslPtr element = list.Element(i, call.line);
      const auto* image = element.As<MrvImageThing>();
      // The key masks are the script's own images, shared: a later change to one is what propagation starts from. The
      // plug-in only reads its input images, a read-only one included.
      if (image && image->image) keys[image->image->Frame()] = std::const_pointer_cast<ImgBuffer>(image->image);
    }
    // The new set replaces the old one whole, so an empty list removes every key mask. firstRun is
    // raised again together with it, and a change of keys made elsewhere has to keep the two in
    // step.
    op.keyframeMasks = std::move(keys);
    op.firstRun = true;
    return nullptr;
  }
  // Only a suggestion: the operator's startFrame stays as it is until the script assigns
  // propagationBaseFrame.
  if (name == "Baseframe" && count == 2 && IsNumber(call[0]) && IsNumber(call[1]))
    return call.Result(double(SuggestBaseFrame(op.keyframeMasks, call.Int(0), call.Int(1))));
  if (name == "outputMask" && count == 0) {
    // The mask of the last successful analysis comes first; the first indexed output serves only
    // while there has been none.
    if (c.lastMask) return ImageValue(interp, c.lastMask, call.line);
    const MLOperatorResults outputs = op.GetResults();
    return outputs.indexed.empty() ? nullptr : ImageValue(interp, outputs.indexed.front(), call.line);
  }
  if (name == "FileExists" && count == 1 && IsString(call[0])) {
    // The overload with an error code is used so that a bad path gives 0 instead of an exception.
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing.
    std::error_code error;
    return call.Result(
        std::filesystem::symlink_status(call.Text(0), error).type() != std::filesystem::file_type::not_found && !error
            ? 1.0
            : 0.0);
  }
  // The permission is asked first, and a refusal answers 0 without trying the write.
  if (name == "WriteDummyFrame" && count == 1 && IsString(call[0]))
    return call.Result(MayWriteFile(call.interp, call.Text(0)) && WriteBlankMask(c, call.Text(0)) ? 1.0 : 0.0);
  if (name == "MaskFilenameForFrame" && count == 4 && IsString(call[0]) && IsString(call[1]) && IsNumber(call[2]) &&
      IsNumber(call[3]))
    return call.Result(BuildMaskFilename(c, call.Text(0), call.Text(1), call.Int(2), call.Int(3)));
  if (name == "SetCompression" && count == 1 && IsString(call[0])) {
    c.compression = call.Text(0);
    return nullptr;
  }
  if (name == "QueuedImageWrite" && count >= 3 && IsString(call[0]) && IsNumber(call[2])) {
    const auto* image = call[1].As<MrvImageThing>();
    // A value that is not an image, an empty image and a refused path all answer null, and nothing
    // is queued.
    if (!image || !image->image || !MayWriteFile(call.interp, call.Text(0))) return nullptr;
    // The last two arguments are optional and fall back to the context's settings. With three
    // arguments both defaults apply; with five, the script's own aspect is used if it is a number.
    const std::string options = count >= 4 && call.Has(3) ? call.Text(3) : c.compression;
    const double aspect = count >= 5 && IsNumber(call[4]) ? call.Number(4) : c.pixelAspect;
    // A copy: a writer thread must not read an image that the script may go on changing.
    c.QueueMaskWrite(call.Text(0), image->image->Clone(), call.Int(2), &options, aspect);
    return nullptr;
  }
  // A queued write has no result to give when it is queued, so scripts learn of failures from this
  // count and reset it before a new batch.
  if (name == "FailedMaskWriteCount" && count == 0) return call.Result(double(c.FailedWrites()));
  if (name == "ResetFailedMaskWriteCount" && count == 0) {
    c.failedWrites = 0;
    return nullptr;
  }
  return nullptr;
}

TslPtr NewRotoSplineFromMasks(const TslCall& call) {
  const int object = ObjectArgument(call);
  if (call.Count() != 4 || object < 0 || !call.interp.scene || !IsNumber(call[1]) || !IsNumber(call[2]) ||
      !IsString(call[3]))
    return call.NoSuchMember();
  MrvI& scene = *call.interp.scene;
  // The spline is added to the scene database, which needs a change already open; the caller opens
  // it, and this call neither opens nor closes one. Testing it here comes before any mask is read.
  if (!Db(scene).IsHolding()) return call.Error("MLRotoFromMasks: no change is open to add the spline to");
  RotoFromMasksOptions options;
  options.shot = Objects(scene).GetObjShot(object);
  options.object = object;
  // Rounds to the nearest whole frame, and in the default rounding mode a half goes to the even
  // neighbour: 10.5 gives 10 and 11.5 gives 12.
  options.firstFrame = int(std::nearbyint(call.Number(1)));
  options.lastFrame = int(std::nearbyint(call.Number(2)));
  // Both ends are included. A frame whose mask file cannot be read gets no entry, so gaps in the
  // sequence are allowed at this point.
  for (int frame = options.firstFrame; frame <= options.lastFrame; ++frame)
    if (ImgPtr mask = ReadMaskFile(MaskFileOfFrame(call.Text(3), frame))) options.masks[frame] = std::move(mask);
  const RotoFromMasksResult result = RotoSplineFromMasks(scene, options);
  if (result.spline < 0) return call.Error("MLRotoFromMasks: " + result.error);
  // The answer is the name of the new spline as the database holds it, not its index.
  return call.Result(Db(scene).GetS(SPLINE, result.spline, SPLINE_NAME));
}

TslPtr NewMattesFromMasks(const TslCall& call) {
  const int object = ObjectArgument(call);
  // The arguments are the object, first and last frame, mask pattern, output pattern and an
  // optional model index. The count is tested first, so the later ones are looked at only when
  // they exist.
  if ((call.Count() != 5 && call.Count() != 6) || object < 0 || !call.interp.scene || !IsNumber(call[1]) ||
      !IsNumber(call[2]) || !IsString(call[3]) || !IsString(call[4]) || (call.Count() == 6 && !IsNumber(call[5])))
    return call.NoSuchMember();
  MrvI& scene = *call.interp.scene;
  MattingOptions options;
  options.shot = Objects(scene).GetObjShot(object);
  options.firstFrame = int(std::nearbyint(call.Number(1)));
  options.lastFrame = int(std::nearbyint(call.Number(2)));
  // With five arguments the model index keeps the default of MattingOptions.
  if (call.Count() == 6) options.modelIndex = int(std::nearbyint(call.Number(5)));
  for (int frame = options.firstFrame; frame <= options.lastFrame; ++frame)
    if (ImgPtr mask = ReadMaskFile(MaskFileOfFrame(call.Text(3), frame))) options.masks[frame] = std::move(mask);
  const std::string outputs = call.Text(4);
  // Asked before the matting starts, so a refusal answers null without any model work.
  if (!MayWriteFile(call.interp, outputs)) return nullptr;
  std::string failedWrite;
  // Each matte is saved as it is delivered, to the output pattern with its frame filled in. A
  // missing alpha counts as a failed write. Once a path is recorded it is not cleared, so every
  // later delivery answers false as well. The lambda refers to locals of this function, so it must
  // not be called after the function returns.
  options.deliver = [&](int frame, const MattingFrame& results) {
    const std::string path = MaskFileOfFrame(outputs, frame);
    if (!results.alpha || !SaveImageFile(path, *results.alpha)) failedWrite = path;
    return failedWrite.empty();
  };
  const MattingResult result = MatteFrames(scene, options);
  // Tested ahead of the run's own error, so that a failed save is reported with its path even if
  // the run ended with an error too.
  if (!failedWrite.empty()) return call.Error("MLMatting: could not write " + failedWrite);
  if (!result.error.empty()) return call.Error("MLMatting: " + result.error);
  return call.Result(double(result.frames));
}
