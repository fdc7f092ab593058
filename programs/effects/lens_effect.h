// The lens-distortion effect: removes or applies a radial distortion (quadratic, cubic and quartic terms, a zoom and
// a pixel aspect) on its layer, resampling with the host's sampler or one of five filters of its own.
#pragma once

#include "programs/effects/effect_host.h"
#include "programs/effects/radial_model.h"
#include "programs/effects/span_sampler.h"

namespace fx {

enum class FilterType : int { BuiltIn = 1, Nearest = 2, Bilinear = 3, Lanczos2 = 4, Lanczos3 = 5, Mitchell = 6 };

/// Filled by pre-render, read by every row of the render. The host owns it between the two.
struct LensRenderContext {
  LensSettings settings;
  FilterType filter = FilterType::Lanczos2;
  RadialModel model;
  EffectHost* host = nullptr;
  PF_EffectWorld* inputWorld = nullptr;
  PF_EffectWorld* outputWorld = nullptr;
  PF_SampPB sampParams;
};

/// Reads parameters 1 to 9 at the current time and sets the model up.
PF_Err ReadLensParams(EffectHost& host, LensRenderContext& context);

PF_Err LensEntryPoint(PF_Cmd command, PF_InData* in, PF_OutData* out, PF_EffectWorld* output, void* extra);

/// The filters of both effects: nearest, bilinear or a kernel, set up for the world's depth, reading the pixels the
/// host gave as the world's first.
SpanSampler MakeSampler(const PF_EffectWorld& world, const void* pixels, PF_PixelFormat format, FilterType filter);
/// The message, the flag that shows it and the error, for a suite that can't be had.
PF_Err SuiteFailure(PF_OutData* out, const char* message);
/// The acquire and release routines of the suites taken from the host's basic suite: a suite that can't be had or
/// given back is a `SuiteFailure` with the caller's message, or, when none is given, "Not able to acquire AEFX Suite."
/// or "Not able to release AEFX Suite.".
PF_Err AcquireHostSuite(EffectHost& host, PF_OutData* out, const char* name, int version,
                        const char* message = nullptr);
PF_Err ReleaseHostSuite(EffectHost& host, PF_OutData* out, const char* name, int version,
                        const char* message = nullptr);

}  // namespace fx
