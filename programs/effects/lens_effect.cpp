/*
 * Answers a host's commands for the lens effect, from setup to the rendering of a frame. The setup
 * commands report version and flags and register nine parameters. Pre-render then reads those into
 * a context, works out which output can be made and which input it needs, and hands the context to
 * the host. Render gets that context back, acquires the suites and lets the host iterate over the
 * output rows. Each row maps runs of 64 positions back to the input and samples there, through the
 * host or with a filter of its own.
 */
#include "programs/effects/lens_effect.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/image/resample_kernels.h"
#include "programs/effects/registration.h"
#include "programs/effects/suite_handler.h"

namespace fx {

namespace {

// Packs four characters with the first in the highest byte: "mode" gives 0x6D6F6465. The array
// length of five turns a text of another length into a compile error, and the unsigned casts keep
// a character's sign from spreading into the higher bytes.
constexpr int32_t Code(const char (&text)[5]) {
  return int32_t(uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
                 uint32_t(uint8_t(text[3])));
}

/// Half an effect's definitions: the popup or slider or point, named from the string table.
PF_ParamDef Popup(int32_t id, int nameString, int itemsString, int items, int value, int32_t flags) {
  // Popup items count from 1, so a value of 4 is the fourth item. The item count has to match the
  // list in the string table.
  PF_ParamDef def;
  def.param_type = PF_Param_POPUP;
  def.uu_id = id;
  std::snprintf(def.name, sizeof def.name, "%s", LookupString(EffectKind::Lens, nameString));
  def.num_choices = items;
  def.choices = LookupString(EffectKind::Lens, itemsString);
  def.popup_default = def.popup_value = value;
  def.flags = flags;
  return def;
}

PF_ParamDef Slider(int32_t id, int nameString, double low, double high, double value, int precision,
                   int32_t flags = 0) {
  PF_ParamDef def;
  def.param_type = PF_Param_FLOAT_SLIDER;
  def.uu_id = id;
  std::snprintf(def.name, sizeof def.name, "%s", LookupString(EffectKind::Lens, nameString));
  // The valid range and the range the slider shows are set alike.
  def.valid_min = def.slider_min = low;
  def.valid_max = def.slider_max = high;
  def.float_default = def.float_value = value;
  def.precision = precision;
  def.flags = flags;
  return def;
}

PF_ParamDef Point(int32_t id, int nameString) {
  PF_ParamDef def;
  def.param_type = PF_Param_POINT;
  def.uu_id = id;
  std::snprintf(def.name, sizeof def.name, "%s", LookupString(EffectKind::Lens, nameString));
  // The coordinates are 16.16 fixed point: 0x64 is 100, shifted up by 16 bits.
  def.x_default = def.y_default = 0x640000;  // 100 % of the layer
  return def;
}

PF_Err About(PF_OutData* out) {
  // snprintf cuts the text to the size of return_msg and always ends it with a zero.
  std::snprintf(out->return_msg, sizeof out->return_msg, "%s %d.%d\r\r%s", LookupString(EffectKind::Lens, 1),
                kMajorVersion, kMinorVersion, LookupString(EffectKind::Lens, 2));
  return PF_Err_NONE;
}

PF_Err GlobalSetup(PF_InData* in, PF_OutData* out) {
  // Without the suite the tables wait for a later setup; the version and the flags are told all the same.
  PF_Err error = PF_Err_NONE;
  // A failed acquire skips both the tables and the release, since there is then no suite to give
  // back.
  error = AcquireHostSuite(*in->host, out, "PF ANSI Suite", 1, "Couldn't load suite.");
  if (!error) {
    BuildResampleKernelTables();
    error = ReleaseHostSuite(*in->host, out, "PF ANSI Suite", 1, "Couldn't release suite.");
  }
  out->my_version = kEffectVersion;
  // Added with an or, because a suite failure above has already set the flag that makes the host
  // show its message; a plain assignment would lose it.
  out->out_flags |= kLensOutFlags;
  out->out_flags2 = kOutFlags2;
  return error;
}

PF_Err ParamsSetup(PF_InData* in, PF_OutData* out) {
  // The order here fixes the indices by which ReadLensParams fetches the values: the first entry
  // is 1 and "pdsz" is 9. Moving or inserting an entry means changing the indices there too.
  const PF_ParamDef defs[] = {
      Popup(Code("mode"), 5, 6, 2, 1, PF_ParamFlag_CANNOT_INTERP),
      Popup(Code("filt"), 7, 8, 6, 4, 0),
      Slider(Code("quad"), 9, -20000, 20000, 0, 2),
      Slider(Code("cube"), 10, -20000, 20000, 0, 2),
      Slider(Code("quar"), 11, -20000, 20000, 0, 2),
      Slider(Code("zoom"), 12, 0.01, 10, 1, 3),
      Point(Code("imsz"), 13),
      Slider(Code("pasp"), 15, 0.1, 10, 1, 3, PF_ParamFlag_CANNOT_INTERP),
      Point(Code("pdsz"), 14),
  };
  PF_Err error = PF_Err_NONE;
  // The first definition the host refuses ends the registration, and its error is returned.
  for (const PF_ParamDef& def : defs)
    if (!error) error = in->host->AddParam(def);
  // One more than the nine definitions, because index 0 is the layer the effect is applied to.
  out->num_params = 10;
  return error;
}

// Converts 16.16 fixed point to the nearest whole pixel: 0x18000 is 1.5 and gives 2. In the
// default rounding mode ties go to the even number, so 2.5 gives 2 as well.
int Pixels(int32_t fixed) { return int(std::nearbyint(double(fixed) / 65536)); }

// The host holds the context as a plain pointer, so the cast must name the very type PreRender
// allocated.
void DeleteContext(void* context) { delete static_cast<LensRenderContext*>(context); }

PF_Err PreRender(PF_InData* in, PF_PreRenderExtra* extra) {
  // The unique_ptr frees the context on each early return below. The nothrow form reports a lack
  // of memory as null, which becomes an error code.
  auto context = std::unique_ptr<LensRenderContext>(new (std::nothrow) LensRenderContext);
  if (!context) return PF_Err_INTERNAL_STRUCT_DAMAGED;
  if (PF_Err error = ReadLensParams(*in->host, *context)) return error;
  const RadialModel& model = context->model;
  // Cleared before anything can fail further on, so that the host finds no leftover context or
  // delete function.
  extra->output = {};
  // The input asked for is what the part of the request inside the output bounds needs.
  PF_RenderRequest request = extra->output_request;
  IntersectRectInto(model.outBounds, request.rect);
  // Kept before request.rect is overwritten with the input rectangle; from here on, result is in
  // output terms and request in input terms.
  IntRect result = request.rect;
  model.InputRectForOutput(request.rect, request.rect);
  request.field = 0;
  PF_CheckoutResult checkout;
  const PF_Err error = in->host->CheckoutLayer(0, 0, request, checkout);
  // The host may hand back another rectangle than the one asked for, for instance where the layer
  // ends. The result is then cut to the output that the returned input can reach.
  if (!error && !(checkout.result_rect == request.rect)) {
    IntRect reachable = result;
    model.OutputRectForInput(checkout.result_rect, reachable);
    IntersectRectInto(reachable, result);
  }
  extra->output.result_rect = result;
  extra->output.max_result_rect = model.outBounds;
  // A failed checkout frees the context here: the host is handed no data to free.
  if (error) return error;
  // Ownership passes to the host here, together with the function that frees the context. After
  // release() the unique_ptr no longer deletes it.
  extra->output.pre_render_data = context.release();
  extra->output.delete_pre_render_data_func = DeleteContext;
  return PF_Err_NONE;
}

/// Renders one output row in runs of 64.
template <PF_PixelFormat Format>
PF_Err LensRow(void* refcon, int32_t, int32_t y, void* destinationRow) {
  // The rows share one context and only read it here; what changes from pixel to pixel is local to
  // the call.
  const auto& context = *static_cast<const LensRenderContext*>(refcon);
  const PF_EffectWorld& output = *context.outputWorld;
  const PF_EffectWorld& input = *context.inputWorld;
  const int pixelBytes = PixelBytesOf(Format);
  auto* destination = static_cast<uint8_t*>(destinationRow);
  const bool own = context.filter != FilterType::BuiltIn;
  SpanSampler sampler;
  // The host's own sampler needs no pixel address, so the pixels are asked for only when one of
  // the effect's filters runs. A refusal ends the row with the host's error.
  if (own) {
    void* pixels = nullptr;
    if (PF_Err error = context.host->PixelData(input, &pixels)) return error;
    sampler = MakeSampler(input, pixels, Format, context.filter);
  }
  // A width of 100 takes two runs, at 0 with 64 pixels and at 64 with 36.
  for (int x0 = 0; x0 < output.width; x0 += FloatSpan64::kCapacity) {
    SpanPair layer, source;
    InitSpanPair(layer);
    InitSpanPair(source);
    SetSpanPairCount(layer, SpanSetCount(output.width, x0));
    // Pixel numbers become layer positions by adding the output world's origin: with an origin of
    // 10, the run at 64 starts at 74.
    SpanRamp(layer.x, float(x0 + output.origin_x), 1);
    SpanFill(layer.y, float(y + output.origin_y));
    context.model.MapOutputToInputSpan(source, layer);
    // The model answers in layer coordinates, so the input world's origin is taken off to get
    // pixels of that world: 80 with an origin of 16 gives 64.
    SpanAffine(source.x, source.x, 1, -float(input.origin_x));
    SpanAffine(source.y, source.y, 1, -float(input.origin_y));
    if (!own) {
      // The host takes positions in 16.16 fixed point, so 1.5 is passed as 98304. The destination
      // moves on pixel by pixel, which is why this branch skips the advance at the end of the
      // loop.
      for (int i = 0; i < SpanPairCount(source); ++i, destination += pixelBytes)
        if (PF_Err error = context.host->SubpixelSample(int32_t(std::nearbyint(*SpanElement(source.x, i) * 65536)),
                                                        int32_t(std::nearbyint(*SpanElement(source.y, i) * 65536)),
                                                        context.sampParams, destination))
          return error;
      continue;
    }
    switch (context.filter) {
      case FilterType::Nearest: SampleNearest(sampler, source, destination); break;
      case FilterType::Bilinear: SampleBilinear(sampler, source, destination); break;
      // Takes the filters that work with a kernel, which MakeSampler has put into the sampler.
      default: SampleKernel(sampler, source, destination); break;
    }
    // Moves on by a full run even after a shorter last one; the loop ends then and the pointer is
    // not used again.
    destination += pixelBytes * FloatSpan64::kCapacity;
  }
  return PF_Err_NONE;
}

PF_Err RenderLens(PF_InData* in, PF_OutData* out, PF_EffectWorld* input, PF_EffectWorld* output,
                  LensRenderContext& context) {
  EffectHost& host = *in->host;
  PF_Err error = PF_Err_NONE;
  // After the first failure the remaining suites are not asked for, and that failure's message
  // stays in place.
  for (const auto& [name, version] :
       {std::pair{"PF World Suite", 2}, {"PF Pixel Data Suite", 1}, {"PF Effect Sequence Data Suite", 1}})
    if (!error) error = AcquireHostSuite(host, out, name, version, "Couldn't load suite.");
  if (!error) {
    // These can be filled in only now, as pre-render has no worlds yet. They point at what this
    // render call was given and must not be used after it.
    context.host = &host;
    context.inputWorld = input;
    context.outputWorld = output;
    context.sampParams = {};
    context.sampParams.src = input;
    // The iterate and sampling suites are taken on first use and given back before the suites above; one the host
    // lacks is PF_Err_BAD_CALLBACK_PARAM with nothing rendered.
    error = CatchRaised([&] {
      SuiteHandler suites(host);
      for (const char* sampling : kSamplingSuites) suites.Acquire(sampling, 1);
      const PF_PixelFormat format = host.PixelFormat(*input);
      // An invalid format has no iterate suite to acquire; it falls through to the error in the
      // switch.
      if (format != PF_PixelFormat::INVALID) suites.Acquire(IterateSuiteOf(format), 1);
      switch (format) {
        case PF_PixelFormat::ARGB128:
          // The format becomes a template argument, so each row function is built for one pixel
          // size and the choice is made once a frame.
          return host.Iterate(output->height, &context, LensRow<PF_PixelFormat::ARGB128>, output);
        case PF_PixelFormat::ARGB64:
          return host.Iterate(output->height, &context, LensRow<PF_PixelFormat::ARGB64>, output);
        case PF_PixelFormat::ARGB32:
          return host.Iterate(output->height, &context, LensRow<PF_PixelFormat::ARGB32>, output);
        default: return PF_Err_BAD_CALLBACK_PARAM;
      }
    });
  }
  // After an error the suites are released with the answers ignored, so the first error and its
  // message are what the user sees. If a release itself fails, it becomes the error and the suites
  // after it go back the same quiet way.
  for (const auto& [name, version] :
       {std::pair{"PF World Suite", 2}, {"PF Pixel Data Suite", 1}, {"PF Effect Sequence Data Suite", 1}})
    if (error)
      host.ReleaseSuite(name, version);
    else
      error = ReleaseHostSuite(host, out, name, version, "Couldn't release suite.");
  return error;
}

PF_Err SmartRender(PF_InData* in, PF_OutData* out, PF_SmartRenderExtra* extra) {
  PF_EffectWorld* input = nullptr;
  PF_EffectWorld* output = nullptr;
  PF_Err error = in->host->CheckoutLayerPixels(0, &input);
  if (!error) error = in->host->CheckoutOutput(&output);
  // A host can report success and still give no world or no context, so the pointers are tested
  // before they are used.
  if (!error && (!input || !output || !extra->pre_render_data)) error = PF_Err_INVALID_INDEX;
  // The context is borrowed here and not deleted; that is left to the function PreRender gave the
  // host.
  if (!error) error = RenderLens(in, out, input, output, *static_cast<LensRenderContext*>(extra->pre_render_data));
  return error;
}

}  // namespace

// Writes the message and sets the flag that has the host display it, keeping the other flags. The
// error code is the same for acquiring and releasing.
PF_Err SuiteFailure(PF_OutData* out, const char* message) {
  std::snprintf(out->return_msg, sizeof out->return_msg, "%s", message);
  out->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
  return PF_Err_BAD_CALLBACK_PARAM;
}

PF_Err AcquireHostSuite(EffectHost& host, PF_OutData* out, const char* name, int version, const char* message) {
  if (host.AcquireSuite(name, version) == PF_Err_NONE) return PF_Err_NONE;
  // A null message selects a general text.
  return SuiteFailure(out, message ? message : "Not able to acquire AEFX Suite.");
}

PF_Err ReleaseHostSuite(EffectHost& host, PF_OutData* out, const char* name, int version, const char* message) {
  if (host.ReleaseSuite(name, version) == PF_Err_NONE) return PF_Err_NONE;
  return SuiteFailure(out, message ? message : "Not able to release AEFX Suite.");
}

SpanSampler MakeSampler(const PF_EffectWorld& world, const void* pixels, PF_PixelFormat format, FilterType filter) {
  SpanSampler sampler;
  // The sampler keeps this address and does not copy the pixels, so they must stay in place while
  // it is used.
  sampler.pixels = static_cast<const uint8_t*>(pixels);
  sampler.rowBytes = world.rowbytes;
  sampler.pixelBytes = PixelBytesOf(format);
  sampler.bitDepth = format == PF_PixelFormat::ARGB32 ? 8 : format == PF_PixelFormat::ARGB64 ? 16 : 32;
  sampler.width = world.width;
  sampler.height = world.height;
  // 16-bit channels end at 32768, not 65535. Float colour may go far above 1, so its limit is very
  // large, while float alpha still ends at 1.
  sampler.colourMax = format == PF_PixelFormat::ARGB32 ? 255 : format == PF_PixelFormat::ARGB64 ? 32768 : 1e10f;
  sampler.alphaMax = format == PF_PixelFormat::ARGB32 ? 255 : format == PF_PixelFormat::ARGB64 ? 32768 : 1;
  // Nearest and bilinear match none of these tests and leave the sampler without a kernel.
  if (filter == FilterType::Lanczos2) UseKernel(sampler, KernelKind::Lanczos2);
  if (filter == FilterType::Lanczos3) UseKernel(sampler, KernelKind::Lanczos3);
  if (filter == FilterType::Mitchell) UseKernel(sampler, KernelKind::Mitchell);
  return sampler;
}

PF_Err ReadLensParams(EffectHost& host, LensRenderContext& context) {
  PF_Err error = PF_Err_NONE;
  // Ten entries for nine parameters, so that the array index is the parameter index; entry 0 stays
  // unused.
  PF_ParamDef defs[10];
  for (int index = 1; index <= 9 && !error; ++index) {
    // The definition goes back after every checkout, also one that failed; a checkin error counts only alone.
    error = host.CheckoutParam(index, defs[index]);
    const PF_Err checkin = host.CheckinParam(defs[index]);
    if (!error) error = checkin;
  }
  if (error) return error;
  LensSettings& s = context.settings;
  // A value other than 2 selects removal, including one outside the popup's two items.
  s.mode = defs[1].popup_value == 2 ? DistortMode::Apply : DistortMode::Remove;
  // The range is tested before the cast, as a number outside 1 to 6 would give a filter the code
  // does not know; it becomes Lanczos2 instead.
  context.filter =
      defs[2].popup_value >= 1 && defs[2].popup_value <= 6 ? FilterType(defs[2].popup_value) : FilterType::Lanczos2;
  // The sliders show the coefficients a thousand times larger: 50 stands for 0.05.
  s.k2 = defs[3].float_value * 0.001;
  s.k3 = defs[4].float_value * 0.001;
  s.k4 = defs[5].float_value * 0.001;
  s.zoom = defs[6].float_value;
  s.distortedWidth = Pixels(defs[7].x_value);
  s.distortedHeight = Pixels(defs[7].y_value);
  s.pixelAspect = defs[8].float_value;
  s.undistortedWidth = Pixels(defs[9].x_value);
  s.undistortedHeight = Pixels(defs[9].y_value);
  // Sizes and scales that no slider allows would divide by zero.
  if (s.distortedWidth <= 0 || s.distortedHeight <= 0 || s.undistortedWidth <= 0 || s.undistortedHeight <= 0 ||
      !(s.zoom > 0) || !(s.pixelAspect > 0))
    return PF_Err_BAD_CALLBACK_PARAM;
  // The result is not needed here; the call has the features detected and cached before any row is
  // rendered.
  DetectProcessorFeatures();
  // Reached only with positive sizes and scales; the tests written as !(x > 0) refuse a NaN as
  // well. A refused setting makes PreRender return before it uses the model.
  context.model.SetUp(s);
  return PF_Err_NONE;
}

// What extra points to depends on the command, so each cast belongs to its own case. A command not
// listed here is answered with success, which lets the host send it without stopping the effect.
PF_Err LensEntryPoint(PF_Cmd command, PF_InData* in, PF_OutData* out, PF_EffectWorld*, void* extra) {
  return CatchRaised([&] {
    switch (command) {
      case PF_Cmd_ABOUT: return About(out);
      case PF_Cmd_GLOBAL_SETUP: return GlobalSetup(in, out);
      case PF_Cmd_PARAMS_SETUP: return ParamsSetup(in, out);
      case PF_Cmd_SMART_PRE_RENDER: return PreRender(in, static_cast<PF_PreRenderExtra*>(extra));
      case PF_Cmd_SMART_RENDER: return SmartRender(in, out, static_cast<PF_SmartRenderExtra*>(extra));
      default: return PF_Err_NONE;
    }
  });
}

}  // namespace fx
