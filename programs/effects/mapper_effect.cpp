/*
 * Answers the host's commands for the mapper and renders its output row by row. Pre-render checks
 * the map and the image out under ids 0 and 2, and the smart render must fetch their pixels by
 * those same ids. RenderMapper then takes the suites, fills one context with the filter, the
 * worlds and the scaling from map values to image pixels, and has the host call MapperRow for the
 * rows, which only read that context. Failures raised on the way are turned into error codes
 * before they reach the host.
 */
#include "programs/effects/mapper_effect.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/image/resample_kernels.h"
#include "programs/effects/lens_effect.h"
#include "programs/effects/registration.h"
#include "programs/effects/suite_handler.h"

namespace fx {

namespace {

// Lives on RenderMapper's stack and points at worlds it doesn't own, so it is valid only while
// host.Iterate runs. The rows see it as const and keep their working state in locals.
struct MapperRenderContext {
  FilterType filter = FilterType::Lanczos2;
  // Image position = map value × scale + offset, with red giving x and green giving y.
  // RenderMapper sets them for the pixel depth.
  float scaleX = 0, scaleY = 0, offsetX = 0, offsetY = 0;
  EffectHost* host = nullptr;
  PF_EffectWorld* mapWorld = nullptr;
  PF_EffectWorld* imageWorld = nullptr;
  PF_EffectWorld* outputWorld = nullptr;
  PF_SampPB sampParams;
};

PF_Err About(PF_OutData* out) {
  std::snprintf(out->return_msg, sizeof out->return_msg, "%s %d.%d\r\r%s", LookupString(EffectKind::Mapper, 1),
                kMajorVersion, kMinorVersion, LookupString(EffectKind::Mapper, 2));
  return PF_Err_NONE;
}

PF_Err GlobalSetup(PF_OutData* out) {
  DetectProcessorFeatures();
  out->my_version = kEffectVersion;
  out->out_flags |= kMapperOutFlags;
  out->out_flags2 = kOutFlags2;
  return PF_Err_NONE;
}

// The layer the effect is applied to is parameter 0 and isn't added here, but num_params counts
// it, hence 3 for two additions. The order of the AddParam calls makes the image parameter 1 and
// the filter parameter 2, the numbers that PreRender and RenderMapper use.
PF_Err ParamsSetup(PF_InData* in, PF_OutData* out) {
  PF_ParamDef layer;
  layer.param_type = PF_Param_LAYER;
  layer.uu_id = 'i' << 24 | 'm' << 16 | 'a' << 8 | 'g';
  std::snprintf(layer.name, sizeof layer.name, "%s", LookupString(EffectKind::Mapper, 5));
  PF_ParamDef filter;
  filter.param_type = PF_Param_POPUP;
  filter.uu_id = 'f' << 24 | 'i' << 16 | 'l' << 8 | 't';
  std::snprintf(filter.name, sizeof filter.name, "%s", LookupString(EffectKind::Mapper, 6));
  filter.num_choices = 6;
  filter.choices = LookupString(EffectKind::Mapper, 7);
  // Choice 4 is Lanczos2, also the fallback in RenderMapper.
  filter.popup_default = filter.popup_value = 4;
  PF_Err error = in->host->AddParam(layer);
  if (!error) error = in->host->AddParam(filter);
  out->num_params = 3;
  return error;
}

PF_Err PreRender(PF_InData* in, PF_PreRenderExtra* extra) {
  EffectHost& host = *in->host;
  // Cleared first, so a failed checkout of the map leaves an empty result.
  extra->output = {};
  PF_RenderRequest request = extra->output_request;
  request.field = 0;
  request.channel_mask = 15;
  PF_CheckoutResult map, image;
  PF_Err error = host.CheckoutLayer(0, 0, request, map);
  if (!error) {
    // The output covers what the map covers; the size of the image has no part in it.
    extra->output.result_rect = map.result_rect;
    extra->output.max_result_rect = {0, 0, map.ref_width, map.ref_height};
    // The image's full size is known only from a checkout's result, so this first one, under id 1,
    // serves just to learn ref_width and ref_height. SmartRender never fetches pixels for id 1.
    PF_RenderRequest sizeOnly;
    sizeOnly.channel_mask = request.channel_mask;
    error = host.CheckoutLayer(1, 1, sizeOnly, image);
  }
  if (!error) {
    // The map may point anywhere in the image, so all of it is needed.
    request.rect = {0, 0, image.ref_width, image.ref_height};
    error = host.CheckoutLayer(1, 2, request, image);
  }
  return error;
}

// Renders one output row: reads the map pixels in blocks, turns red and green into image positions
// and alpha into a weight, then samples. Format must be the true format of all three worlds, as it
// fixes the pixel size and how the bytes are read.
template <PF_PixelFormat Format>
PF_Err MapperRow(void* refcon, int32_t, int32_t y, void* destinationRow) {
  const auto& context = *static_cast<const MapperRenderContext*>(refcon);
  const PF_EffectWorld& map = *context.mapWorld;
  const PF_EffectWorld& output = *context.outputWorld;
  void* mapPixels = nullptr;
  if (PF_Err error = context.host->PixelData(map, &mapPixels)) return error;
  if (!mapPixels) return PF_Err_INVALID_INDEX;
  constexpr bool kFloat = Format == PF_PixelFormat::ARGB128;
  constexpr int kPixelBytes = kFloat ? 16 : 8;
  // The map and the output share their rectangle: output row y reads map row y.
  const uint8_t* mapRow = static_cast<const uint8_t*>(mapPixels) + std::ptrdiff_t(y) * map.rowbytes;
  auto* destination = static_cast<uint8_t*>(destinationRow);
  const bool own = context.filter != FilterType::BuiltIn;
  SpanSampler sampler;
  if (own) {
    void* imagePixels = nullptr;
    if (PF_Err error = context.host->PixelData(*context.imageWorld, &imagePixels)) return error;
    if (!imagePixels) return PF_Err_INVALID_INDEX;
    sampler = MakeSampler(*context.imageWorld, imagePixels, Format, context.filter);
  }
  // The last block may hold fewer pixels than the capacity; count keeps the reads below within the
  // row.
  for (int x0 = 0; x0 < output.width; x0 += FloatSpan64::kCapacity, mapRow += kPixelBytes * FloatSpan64::kCapacity) {
    SpanTriple at;
    InitSpanTriple(at);
    const int count = SpanSetCount(output.width, x0);
    SetSpanTripleCount(at, count);
    // Pixels are stored alpha, red, green, blue. Blue is read but not used.
    for (int i = 0; i < count; ++i) {
      float argb[4];
      if constexpr (kFloat) {
        std::memcpy(argb, mapRow + i * 16, 16);
      } else {
        uint16_t values[4];
        std::memcpy(values, mapRow + i * 8, 8);
        for (int c = 0; c < 4; ++c) argb[c] = float(values[c]);
      }
      *SpanElement(at.x, i) = argb[1], *SpanElement(at.y, i) = argb[2], *SpanElement(at.w, i) = argb[0];
    }
    SpanAffine(at.x, at.x, context.scaleX, context.offsetX);
    SpanAffine(at.y, at.y, context.scaleY, context.offsetY);
    // Brings 16-bit alpha to a weight in which 32768 is 1. Float alpha is used as it is.
    if constexpr (!kFloat) SpanMulScalarIn(at.w, 1.0f / 32768);
    // The host's sampler takes one position at a time in 16.16 fixed point: x = 10.5 becomes
    // 688128. The destination advances pixel by pixel here, so the block advance at the end of the
    // loop must be skipped.
    if (!own) {
      for (int i = 0; i < count; ++i, destination += kPixelBytes)
        if (PF_Err error =
                context.host->SubpixelSample(int32_t(std::nearbyint(at.x[i] * 65536)),
                                             int32_t(std::nearbyint(at.y[i] * 65536)), context.sampParams, destination))
          return error;
      continue;
    }
    // Lanczos2, Lanczos3 and Mitchell all take the default branch; MakeSampler has already been
    // given the filter.
    switch (context.filter) {
      case FilterType::Nearest: SampleNearest(sampler, at, destination); break;
      case FilterType::Bilinear: SampleBilinear(sampler, at, destination); break;
      default: SampleKernel(sampler, at, destination); break;
    }
    destination += kPixelBytes * FloatSpan64::kCapacity;
  }
  return PF_Err_NONE;
}

PF_Err RenderMapper(PF_InData* in, PF_OutData* out, PF_EffectWorld* map, PF_EffectWorld* image,
                    PF_EffectWorld* output) {
  EffectHost& host = *in->host;
  static constexpr std::pair<const char*, int> kSuites[] = {
      {"PF World Suite", 2}, {"PF ANSI Suite", 1}, {"PF Pixel Data Suite", 1}};
  // Errors are carried along instead of returned early, so that the release loop at the end is
  // reached on every path.
  PF_Err error = PF_Err_NONE;
  for (const auto& [name, version] : kSuites)
    if (!error) error = AcquireHostSuite(host, out, name, version, "Couldn't load suite.");
  MapperRenderContext context;
  if (!error && (!map || !image || !output)) error = PF_Err_INVALID_INDEX;
  if (!error) {
    PF_ParamDef filter;
    error = host.CheckoutParam(2, filter);
    // The check-in is made even when the checkout failed, and the checkout's error takes
    // precedence over its own.
    const PF_Err checkin = host.CheckinParam(filter);
    if (!error) error = checkin;
    context.filter =
        filter.popup_value >= 1 && filter.popup_value <= 6 ? FilterType(filter.popup_value) : FilterType::Lanczos2;
  }
  if (!error) {
    context.host = &host;
    context.mapWorld = map;
    context.imageWorld = image;
    context.outputWorld = output;
    context.sampParams.src = image;
    // The tables are built at the first render of the process, once, whichever render gets there first.
    static std::once_flag tables;
    std::call_once(tables, BuildResampleKernelTables);
    const float width = float(image->width), height = float(image->height);
    // Anything raised inside comes back as an error code, so control still reaches the releases
    // below. The SuiteHandler's scope ends before them too.
    error = CatchRaised([&] {
      SuiteHandler suites(host);
      for (const char* sampling : kSamplingSuites) suites.Acquire(sampling, 1);
      const PF_PixelFormat format = host.PixelFormat(*output);
      if (format == PF_PixelFormat::ARGB64 || format == PF_PixelFormat::ARGB128)
        suites.Acquire(IterateSuiteOf(format), 1);
      switch (format) {
        case PF_PixelFormat::ARGB128:
          // Pixel centres are at integers, so the image spans -0.5 to width - 0.5. With a width of
          // 100, red 0.5 gives x = 49.5. Green runs upwards: with a height of 100, green 1 gives y
          // = -0.5, the top edge, and green 0 gives 99.5, the bottom.
          context.scaleX = width, context.offsetX = -0.5f;
          context.scaleY = -height, context.offsetY = height - 0.5f;
          return host.Iterate(output->height, &context, MapperRow<PF_PixelFormat::ARGB128>, output);
        case PF_PixelFormat::ARGB64:
          // The same mapping with 32768 as full scale: red 16384 on a width of 100 again gives x =
          // 49.5.
          context.scaleX = width / 32768, context.offsetX = -0.5f;
          context.scaleY = -height / 32768, context.offsetY = height - 0.5f;
          return host.Iterate(output->height, &context, MapperRow<PF_PixelFormat::ARGB64>, output);
        case PF_PixelFormat::ARGB32:
          // An 8-bit project gets the message but no error code, and no row is rendered.
          out->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
          std::snprintf(out->return_msg, sizeof out->return_msg, "%s", kMapperDepthMessage);
          return PF_Err_NONE;
        default: return PF_Err_BAD_CALLBACK_PARAM;
      }
    });
  }
  // Once there is an error, suites are released directly, without out, so the first error and its
  // message stand. Without one, a failed release is itself reported.
  for (const auto& [name, version] : kSuites)
    if (error)
      host.ReleaseSuite(name, version);
    else
      error = ReleaseHostSuite(host, out, name, version, "Couldn't release suite.");
  return error;
}

PF_Err SmartRender(PF_InData* in, PF_OutData* out) {
  PF_EffectWorld *map = nullptr, *image = nullptr, *output = nullptr;
  PF_Err error = in->host->CheckoutLayerPixels(0, &map);
  if (!error) error = in->host->CheckoutLayerPixels(2, &image);
  if (!error) error = in->host->CheckoutOutput(&output);
  if (!error) error = RenderMapper(in, out, map, image, output);
  return error;
}

// Commands the effect has no use for succeed without doing anything.
PF_Err Command(PF_Cmd command, PF_InData* in, PF_OutData* out, void* extra) {
  switch (command) {
    case PF_Cmd_ABOUT: return About(out);
    case PF_Cmd_GLOBAL_SETUP: return GlobalSetup(out);
    case PF_Cmd_PARAMS_SETUP: return ParamsSetup(in, out);
    case PF_Cmd_QUERY_DYNAMIC_FLAGS: return PF_Err_NONE;
    case PF_Cmd_SMART_PRE_RENDER: return PreRender(in, static_cast<PF_PreRenderExtra*>(extra));
    case PF_Cmd_SMART_RENDER: return SmartRender(in, out);
    default: return PF_Err_NONE;
  }
}

}  // namespace

// The outermost guard, so that nothing raised by a command crosses into the host. The output
// argument is unused because SmartRender checks its output out itself.
PF_Err MapperEntryPoint(PF_Cmd command, PF_InData* in, PF_OutData* out, PF_EffectWorld*, void* extra) {
  return CatchRaised([&] { return Command(command, in, out, extra); });
}

}  // namespace fx
