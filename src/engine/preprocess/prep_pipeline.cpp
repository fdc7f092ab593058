/*
 * Takes a frame, or its interlaced fields one after the other, through filters, geometry and
 * colour stages. Run chooses the fields, and RunPass builds the mapper from which the stages of
 * that pass read their sizes and windows. Without `apply` the filters work on the camera image
 * before the geometry; with it the geometry comes first, because the filter rectangle is in camera
 * pixels. Both paths end in FinishColour. Since some stages write in place, the code keeps asking
 * whether an image is still the pass's input. The mapper is a member, so one pipeline object can
 * run only one pass at a time.
 */
#include "engine/preprocess/prep_pipeline.h"

#include <memory>

#include "core/base/log.h"
#include "core/image/filters.h"
#include "engine/preprocess/prep_mapper.h"
#include "engine/preprocess/prep_stage_rows.h"
#include "engine/preprocess/prep_stages.h"
#include "scene/items/attributes/shot.h"

namespace {

// The comparison is exact, so even an exposure of 0.001 counts as a correction. IsNeutralRequest
// and FinishColour both ask here, which keeps the early way out and the stage in agreement.
bool ColorFixIsNeutral(const FetchRequest& r) {
  return r.levels == PrepLevels{} && r.color == 1 && r.hue == 0 && r.exposure == 0;
}

/// Whether the image is the pass's input, which the caller still holds, or a view of it: no stage writes over it.
bool IsPassInput(const ImgPtr& image, const ImgBuffer* source) {
  return image.get() == source || image->Inner() == source;
}

/// Denoising, mirroring, the colour map and the luma and chroma blurs, which come before the geometry.
ImgPtr FilterStages(const FetchRequest& request, ImgPtr image, const ImgBuffer* source, const PrepMapper& mapper,
                    bool parallel, bool colour) {
  if (colour && request.denoise > 0) {
    // A null result leaves the image as it was, and the later stages go on with it.
    if (ImgPtr smooth = DenoiseImage(image, false, parallel, request.denoise)) image = std::move(smooth);
  }
  if (colour && request.mirror) image = MirrorInRect(request.mirror, *image, mapper.filterRect);
  if (colour && request.colorMap) {
    // Asked before the move: the evaluation order of a call's arguments is unspecified, so inside
    // the call `image` might already be empty.
    bool shared = IsPassInput(image, source);
    image = ApplyColorMapStage(std::move(image), shared, *request.colorMap, mapper.filterRect, parallel);
  }
  if (request.lumaBlur > 0 || request.chromaBlur > 0)
    image = LumaChromaBlur(image, true, request.lumaBlur, request.chromaBlur, mapper.pixelAspect, parallel);
  return image;
}

/// The colour stages that follow the geometry, and the storage depth. `source` is the pass's input, which the caller
/// still holds: the stages that work in place never run on those pixels.
ImgPtr FinishColour(const FetchRequest& request, ImgPtr image, const ImgBuffer* source, bool parallel,
                    PrepPassFlags passFlags) {
  const bool colour = !(passFlags & kPassGeometryOnly);
  if (colour && !ColorFixIsNeutral(request)) {
    bool shared = IsPassInput(image, source);
    image = ApplyColorFix(request, std::move(image), shared, parallel);
  }
  // Leaving here also skips the depth conversion, so the result may differ from `outputDepth`.
  if (passFlags & kPassBeforeRivada) return image;
  if (colour && request.rivadaFlags) {
    bool shared = IsPassInput(image, source);
    image = ApplyRivada(request, std::move(image), shared, parallel);
  }
  if (colour && request.channel != PRECHAN_RGB && !image->IsMono()) image = SelectChannel(*image, request.channel);
  if (colour && request.invert) {
    // The inversion writes in place, so the pass's input is cloned first; an image made by an
    // earlier stage is inverted directly.
    if (IsPassInput(image, source)) image = image->Clone();
    InvertImage(*image);
  }
  // An `outputDepth` below kDepth8 means that the depth stays, as in IsNeutralRequest.
  if (image->Depth() != request.outputDepth && request.outputDepth >= kDepth8)
    image = ConvertDepth(*image, request.outputDepth);
  return image;
}

// Settings that would make a frame larger than any footage are refused rather than allocated.
constexpr int64_t kMostSide = 65536, kMostPixels = int64_t(1) << 28;

// The product is widened because two sides of 65536 give 2^32, more than a 32-bit int holds. 65536
// x 4096 is exactly 2^28 and passes; 65536 x 4097 is refused.
bool AbsurdSize(int width, int height) {
  return width <= 0 || height <= 0 || width > kMostSide || height > kMostSide || int64_t(width) * height > kMostPixels;
}

}  // namespace

// Showing one field doubles its rows, so modes 3 and 4 change even an otherwise untouched frame.
bool IsNeutralRequest(const FetchRequest& r, int depth) {
  // A new setting with a stage of its own has to be tested here too, else Run hands back the input
  // before that stage is reached.
  return r.interlace != INTERLACE_FIRST_ONLY && r.interlace != INTERLACE_SECOND_ONLY && !r.needsWarp &&
         r.subsample <= 1 && r.padding == PrepPadding{} && r.roi == PrepROI{} && r.outHRes == 0 && r.outVRes == 0 &&
         r.mirror == 0 && !r.colorMap && r.hipass == 0 && r.blur == 0 && r.denoise == 0 && r.lumaBlur == 0 &&
         r.chromaBlur == 0 && ColorFixIsNeutral(r) && r.rivadaFlags == 0 && r.channel == PRECHAN_RGB && !r.invert &&
         (r.outputDepth == depth || r.outputDepth < kDepth8);
}

PrepPipeline::PrepPipeline(const FetchRequest& settings) : settings_(settings) {}
// Defined here, where PrepMapper is complete: the unique_ptr can't delete a type that the header
// only declares.
PrepPipeline::~PrepPipeline() = default;

ImgPtr PrepPipeline::Run(bool parallel, ImgPtr image, PrepPassFlags passFlags) {
  if (!image) return nullptr;
  if (IsNeutralRequest(settings_, image->Depth())) return image;
  switch (settings_.interlace) {
    case INTERLACE_FIRST_ONLY:
    case INTERLACE_SECOND_ONLY: {
      // Extraction, mapper and doubling must all get the same parity.
      const int parity = settings_.interlace == INTERLACE_SECOND_ONLY ? 1 : 0;
      ImgPtr result = RunPass(ExtractField(*image, parity), parity, parallel, passFlags);
      return DoubleField(std::move(result), parity);
    }
    case INTERLACE_EVEN:
    case INTERLACE_ODD: {
      // Each pass replaces `mapper_`, so the fields can't run side by side. Both modes split and
      // merge alike; the mapper sees only the field number and the settings.
      ImgPtr even = RunPass(ExtractField(*image, 0), 0, parallel, passFlags);
      ImgPtr odd = RunPass(ExtractField(*image, 1), 1, parallel, passFlags);
      return MergeFields(*even, *odd);
    }
    default: return RunPass(std::move(image), 0, parallel, passFlags);
  }
}

ImgPtr PrepPipeline::RunPass(ImgPtr image, int field, bool parallel, PrepPassFlags passFlags) {
  // For a field this is the field's own height, 540 rows for a frame of 1080. RunRemove and
  // RunApply use the mapper without a null test, so it has to exist before they start.
  mapper_ = std::make_unique<PrepMapper>(settings_, field, image->Width(), image->Height(), passFlags);
  const PrepMapper& sizes = *mapper_;
  if (AbsurdSize(sizes.outputWidth, sizes.outputHeight) || AbsurdSize(sizes.paddedWidth, sizes.paddedHeight) ||
      AbsurdSize(sizes.workWidth, sizes.workHeight)) {
    LogErrorf(
        "The preprocessor's settings ask for a frame of %d x %d pixels, which is too large; the frame is left as "
        "it was read",
        sizes.outputWidth, sizes.outputHeight);
    mapper_.reset();
    // This is the pass's input: in a one-field mode a single field, which Run still doubles.
    return image;
  }
  ImgPtr result = settings_.apply ? RunApply(std::move(image), parallel, passFlags)
                                  : RunRemove(std::move(image), parallel, passFlags);
  mapper_.reset();
  return result;
}

// One field or frame through every stage, in the order that removes distortion.
ImgPtr PrepPipeline::RunRemove(ImgPtr image, bool parallel, PrepPassFlags passFlags) {
  const FetchRequest& request = settings_;
  PrepMapper& mapper = *mapper_;
  const ImgBuffer* source = image.get();
  // ComputeWindows must come first, as it fills the `filterRect` and `cropRect` read below. An
  // empty window gives a black frame, not null, so callers still get an image.
  if (mapper.ComputeWindows())
    return (passFlags & kPassPaddedFrame) ? BlackFrame(mapper.paddedWidth, mapper.paddedHeight)
                                          : BlackFrame(mapper.outputWidth, mapper.outputHeight);
  const bool geometryOnly = passFlags & kPassGeometryOnly;
  const bool colour = !geometryOnly;

  image = FilterStages(request, std::move(image), source, mapper, parallel, colour);
  const ImgRect& area = mapper.filterRect;
  // A filter rectangle that covers the frame filters the whole image, with the whole-image kernels.
  const bool whole = Intersect(area, FrameRect(*image)) == FrameRect(*image);
  if (colour && request.hipass > 0) {
    image = whole ? HighPassImage(*image, request.hipass, mapper.pixelAspect, parallel)
                  : HighPassRect(*image, area, request.hipass, mapper.pixelAspect, parallel);
  }
  if (colour && request.blur > 0) {
    image = whole ? GaussBlurImage(*image, request.blur, mapper.pixelAspect, parallel)
                  : GaussBlurRect(*image, area, request.blur, mapper.pixelAspect, parallel);
  }

  if (mapper.needsWarp) {
    image = WarpImage(mapper, *image, parallel);
  } else {
    ImgRect halved = area;
    // A subsampling of 2 halves once, one of 4 twice (4 / 2 = 2). The rectangle shrinks along with
    // the image, so that each round's is in the pixels of its own input.
    for (int step = mapper.subsample / 2; step > 0; --step) {
      image = HalveImage(*image, halved);
      halved = HalveRect(halved);
    }
    const ImgRect& pads = mapper.padInsets;
    if (pads.left || pads.top || pads.right || pads.bottom)
      image = PadImage(std::move(image), mapper.paddedWidth, mapper.paddedHeight, pads.left, pads.top);
  }
  const bool cropped =
      !(passFlags & kPassPaddedFrame) && mapper.cropRect != ImgRect{0, 0, mapper.outputWidth, mapper.outputHeight};
  // Geometry-only passes keep the whole frame, and an image that was halved rather than warped
  // isn't cropped here either.
  if (cropped && !geometryOnly && (mapper.needsWarp || mapper.subsample < 2))
    image = CropToRect(std::move(image), mapper.cropRect);

  return FinishColour(request, std::move(image), source, parallel, passFlags);
}

// In apply mode the input is a corrected image, and the result is the camera's.
ImgPtr PrepPipeline::RunApply(ImgPtr image, bool parallel, PrepPassFlags passFlags) {
  const FetchRequest& request = settings_;
  PrepMapper& mapper = *mapper_;
  const ImgBuffer* source = image.get();
  if (mapper.ComputeWindows()) return BlackFrame(mapper.workWidth, mapper.workHeight);
  const bool colour = !(passFlags & kPassGeometryOnly);
  if (mapper.needsWarp) {
    image = WarpImage(mapper, *image, parallel);
  } else {
    // In apply mode `padInsets` is a rectangle inside the padded image, not four margins, so
    // "nothing to cut" means the full padded frame rather than four zeros.
    const ImgRect& inner = mapper.padInsets;
    if (inner != ImgRect{0, 0, mapper.paddedWidth, mapper.paddedHeight}) image = CropImage(*image, inner);
    // Only the camera pixels that the region of interest needs are kept; a blur keeps its own rectangle below.
    if (colour && request.blur == 0 && mapper.filterRect != ImgRect{0, 0, mapper.workWidth, mapper.workHeight})
      image = CropToRect(std::move(image), mapper.filterRect);
  }
  image = FilterStages(request, std::move(image), source, mapper, parallel, colour);
  if (colour && request.blur > 0)
    image = GaussBlurRect(*image, mapper.filterRect, request.blur, mapper.pixelAspect, parallel);
  return FinishColour(request, std::move(image), source, parallel, passFlags);
}

// Every call has its own pipeline and so its own `mapper_`; concurrent calls don't replace each
// other's.
ImgPtr PreprocessWithRequest(const FetchRequest& request, ImgPtr image, bool parallel, PrepPassFlags passFlags) {
  return PrepPipeline(request).Run(parallel, std::move(image), passFlags);
}

ImgPtr PreprocessImage(MrvI& scene, int shot, int frame, ImgPtr image, bool parallel, PrepPassFlags passFlags) {
  // Tested before the request is built, so no settings are gathered for a missing image.
  if (!image) return nullptr;
  return PreprocessWithRequest(FetchRequest(scene, shot, frame, FULL_STAGE), std::move(image), parallel, passFlags);
}
