// The effect-host interface that the two effects are written against: the commands a host sends, the worlds of
// pixels it lends, the parameters it keeps and the services it offers while rendering. The effects ask nothing of
// a host but what is declared here.
#pragma once

#include <cstdint>
#include <string>

#include "programs/effects/float_span.h"

namespace fx {

using PF_Err = int32_t;
inline constexpr PF_Err PF_Err_NONE = 0;
inline constexpr PF_Err PF_Err_INTERNAL_STRUCT_DAMAGED = 512;
inline constexpr PF_Err PF_Err_INVALID_INDEX = 513;
inline constexpr PF_Err PF_Err_BAD_CALLBACK_PARAM = 516;

enum PF_Cmd : int32_t {
  PF_Cmd_ABOUT = 0,
  PF_Cmd_GLOBAL_SETUP = 1,
  PF_Cmd_PARAMS_SETUP = 4,
  PF_Cmd_QUERY_DYNAMIC_FLAGS = 18,
  PF_Cmd_SMART_PRE_RENDER = 23,
  PF_Cmd_SMART_RENDER = 24,
};

inline constexpr uint32_t PF_OutFlag_USE_OUTPUT_EXTENT = 0x40;
inline constexpr uint32_t PF_OutFlag_DISPLAY_ERROR_MESSAGE = 0x100;
inline constexpr uint32_t PF_OutFlag_I_AM_OBSOLETE = 0x200000;
inline constexpr uint32_t PF_OutFlag_DEEP_COLOR_AWARE = 0x2000000;
inline constexpr uint32_t PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG = 0x8;
inline constexpr uint32_t PF_OutFlag2_SUPPORTS_SMART_RENDER = 0x400;
inline constexpr uint32_t PF_OutFlag2_FLOAT_COLOR_AWARE = 0x1000;
inline constexpr uint32_t PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 0x8000000;

/// ARGB pixels of 8 bits, of 16 bits (0 to 32768) or of floats.
enum class PF_PixelFormat { INVALID, ARGB32, ARGB64, ARGB128 };
inline int PixelBytesOf(PF_PixelFormat format) {
  return format == PF_PixelFormat::ARGB32 ? 4 : format == PF_PixelFormat::ARGB64 ? 8 : 16;
}

/// A rectangle of pixels lent by the host; origin is the layer position of its first pixel.
struct PF_EffectWorld {
  int32_t width = 0, height = 0;
  int32_t rowbytes = 0;
  void* data = nullptr;
  int32_t origin_x = 0, origin_y = 0;
  PF_PixelFormat format = PF_PixelFormat::INVALID;
};

enum PF_ParamType : int32_t { PF_Param_LAYER = 0, PF_Param_POINT = 6, PF_Param_POPUP = 7, PF_Param_FLOAT_SLIDER = 10 };
inline constexpr int32_t PF_ParamFlag_CANNOT_INTERP = 4;

struct PF_ParamDef {
  PF_ParamType param_type = PF_Param_LAYER;
  int32_t uu_id = 0;  // a four-character code
  char name[32] = {};
  int32_t flags = 0;
  // popup
  int32_t popup_value = 0, popup_default = 0, num_choices = 0;
  std::string choices;  // "|" between the items
  // float slider
  double float_value = 0, float_default = 0, valid_min = 0, valid_max = 0, slider_min = 0, slider_max = 0;
  int32_t precision = 0;
  // point, 16.16 fixed point: a percentage of the layer until the host turns it into pixels
  int32_t x_value = 0, y_value = 0, x_default = 0, y_default = 0;
};

struct PF_RenderRequest {
  IntRect rect;
  int32_t field = 0;
  int32_t channel_mask = 15;
  bool preserve_rgb_of_zero_alpha = false;
};
struct PF_CheckoutResult {
  IntRect result_rect, max_result_rect;
  int32_t ref_width = 0, ref_height = 0;
};
struct PF_PreRenderOutput {
  IntRect result_rect, max_result_rect;
  void* pre_render_data = nullptr;
  void (*delete_pre_render_data_func)(void*) = nullptr;
};
struct PF_PreRenderExtra {
  PF_RenderRequest output_request;
  PF_PreRenderOutput output;
};
struct PF_SmartRenderExtra {
  void* pre_render_data = nullptr;
};
/// Settings of the host's own sampler; edge behaviour 0 is transparent black outside the source.
struct PF_SampPB {
  const PF_EffectWorld* src = nullptr;
  int32_t edge_behaviour = 0;
};

/// Called once for each row of an iteration, maybe on several threads at once.
using PF_RowCallback = PF_Err (*)(void* refcon, int32_t x, int32_t y, void* destinationRow);

/// The services of the host. Every call answers PF_Err_NONE or the host's error.
class EffectHost {
 public:
  virtual ~EffectHost() = default;
  virtual PF_Err AddParam(const PF_ParamDef& def) = 0;
  /// The parameter's value at the current time. Index 0 is the layer the effect is applied to.
  virtual PF_Err CheckoutParam(int index, PF_ParamDef& def) = 0;
  virtual PF_Err CheckinParam(PF_ParamDef& def) = 0;
  /// Pre-render: asks for a rectangle of a layer (0 the effect's own, else a layer parameter) under an id.
  virtual PF_Err CheckoutLayer(int index, int checkoutId, const PF_RenderRequest& request,
                               PF_CheckoutResult& result) = 0;
  /// Render: the pixels checked out under the id, and the output world.
  virtual PF_Err CheckoutLayerPixels(int checkoutId, PF_EffectWorld** world) = 0;
  virtual PF_Err CheckoutOutput(PF_EffectWorld** world) = 0;
  /// Whether a named suite of that version can be had; each effect acquires what it uses.
  virtual PF_Err AcquireSuite(const char* name, int version) = 0;
  virtual PF_Err ReleaseSuite(const char* name, int version) = 0;
  virtual PF_PixelFormat PixelFormat(const PF_EffectWorld& world) = 0;
  /// The address of the first pixel of a world the host lent; an error for any other world.
  virtual PF_Err PixelData(const PF_EffectWorld& world, void** pixels) = 0;
  /// Calls back for the rows [0, rows) of the output.
  virtual PF_Err Iterate(int rows, void* refcon, PF_RowCallback callback, PF_EffectWorld* output) = 0;
  /// The host's own sampler at a 16.16 fixed-point position of `params.src`.
  virtual PF_Err SubpixelSample(int32_t x, int32_t y, const PF_SampPB& params, void* destinationPixel) = 0;
};

struct PF_InData {
  EffectHost* host = nullptr;
};
struct PF_OutData {
  uint32_t my_version = 0;
  uint32_t out_flags = 0, out_flags2 = 0;
  int32_t num_params = 0;
  char return_msg[256] = {};
};

using EntryPoint = PF_Err (*)(PF_Cmd command, PF_InData* in, PF_OutData* out, PF_EffectWorld* output, void* extra);

}  // namespace fx
