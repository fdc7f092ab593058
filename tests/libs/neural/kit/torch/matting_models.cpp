/*
 * Writes small TorchScript modules with simple, predictable arithmetic into a model folder, so
 * that tests can work out the expected pixels by hand. Each public function fills a folder tree:
 * image converters go to "imgcvt", the parts of a matting model to "matting", with the model id as
 * file name prefix. All sources pass through write, which hands them to saveScriptModule. The
 * functions share no state and can be called in any order.
 */
#include "libs/neural/kit/torch/matting_models.h"

#include <torch/script.h>
#include <torch/torch.h>

#include "libs/neural/kit/torch/script_module.h"

namespace matting_models {
namespace {

void write(const std::filesystem::path& file, const std::string& source) {
  torch_test_models::saveScriptModule(file, source);
}

/// (running mean, weight sum, value, row weights, column weights) → (new running mean, new weight sum).
const char* const kBlend =
    "def forward(self, acc, weight, value, rows, cols):\n"
    "  w = rows * cols\n"
    "  total = weight + w\n"
    "  mean = torch.where(total > 0.0, (acc * weight + value * w) / torch.clamp(total, 1e-12), acc)\n"
    "  return (mean, total)\n";

}  // namespace

void writeConverters(const std::filesystem::path& folder) {
  const auto cvt = folder / "imgcvt";
  // Clamping comes before rounding: 0.5 becomes 127.5 and then 128, while 1.2 becomes 306 and is
  // cut to 255. The result holds whole numbers but keeps the floating type of x.
  write(cvt / "CHW-F32-RGB_TO_HWC-U8-RGB.pt",
        "def forward(self, x):\n  return torch.round(torch.clamp(x * 255.0, 0.0, 255.0)).permute(0, 2, 3, 1)\n");
  // The flip reverses dimension 1, which holds the channels only after the permute; flipping first
  // would mirror the rows.
  write(cvt / "HWC-U8-BGR_TO_CHW-F32-RGB.pt",
        "def forward(self, x):\n  return x.permute(0, 3, 1, 2).flip([1]).float() / 255.0\n");
  write(cvt / "HWC-U8-RGB_TO_CHW-F32-RGB.pt",
        "def forward(self, x):\n  return x.permute(0, 3, 1, 2).float() / 255.0\n");
  write(cvt / "HWC-U8-R_TO_CHW-F32-R.pt", "def forward(self, x):\n  return x.permute(0, 3, 1, 2).float() / 255.0\n");
  write(cvt / "CHW-F32-R_TO_HWC-U8-R.pt",
        "def forward(self, x):\n  return torch.round(torch.clamp(x * 255.0, 0.0, 255.0)).permute(0, 2, 3, 1)\n");
  write(cvt / "HWC-U8-R_TO_HWC-F32-R.pt", "def forward(self, x):\n  return x.float() / 255.0\n");
  write(cvt / "HWC-U8-BGR_TO_CHW-U8-RGB.pt",
        "def forward(self, x):\n  return x.permute(0, 3, 1, 2).flip([1]).contiguous()\n");
  // permute only changes the strides of a view; contiguous packs the data in the new order for
  // readers that walk the memory directly.
  write(cvt / "HWC-U8-RGB_TO_CHW-U8-RGB.pt", "def forward(self, x):\n  return x.permute(0, 3, 1, 2).contiguous()\n");
  write(cvt / "HWC-U8-R_TO_CHW-U8-R.pt", "def forward(self, x):\n  return x.permute(0, 3, 1, 2).contiguous()\n");
  write(cvt / "CHW-U8-R_TO_HWC-U8-R.pt", "def forward(self, x):\n  return x.permute(0, 2, 3, 1).contiguous()\n");
  write(cvt / "CHW-U8-RGB_TO_HWC-U8-RGB.pt", "def forward(self, x):\n  return x.permute(0, 2, 3, 1).contiguous()\n");
  write(cvt / "CHW-U8-RGBA_TO_HWC-U8-RGBA.pt", "def forward(self, x):\n  return x.permute(0, 2, 3, 1).contiguous()\n");
  write(cvt / "CHW-U8-R_TO_CHW-F32-R.pt", "def forward(self, x):\n  return x.float() / 255.0\n");
  write(cvt / "CHW-F32-R_TO_CHW-U8-R.pt",
        "def forward(self, x):\n  return torch.round(torch.clamp(x * 255.0, 0.0, 255.0))\n");
}

// The alpha of these modules is the first image channel. Decode puts it into channel 2 of its
// three-channel logits, and logits_to_trimap takes that channel out again, so the value can be
// followed through the chain.
void writeTgn(const std::filesystem::path& folder, const std::string& id, int height, int width, int growOptions) {
  const auto m = folder / "matting";
  // The tile size is part of the blend file names: height 64 and width 96 give "1x1x64x96" and
  // "1x3x64x96".
  const std::string tile = std::to_string(height) + "x" + std::to_string(width);
  write(folder / "imgcvt" / ("blend_normalizeinplace_F32_1x1x" + tile + ".pt"), kBlend);
  write(folder / "imgcvt" / ("blend_normalizeinplace_F32_1x3x" + tile + ".pt"), kBlend);
  write(m / (id + "-colorize.pt"), "def forward(self, x, a):\n  return x * a\n");
  write(m / (id + "-logits_to_trimap.pt"), "def forward(self, x):\n  return x[:, 2:3].contiguous()\n");
  write(m / (id + "-mask_downsample.pt"), "def forward(self, x):\n  return torch.avg_pool2d(x, [8, 8], [8, 8])\n");
  write(m / (id + "-f.pt"), "def forward(self, x, m):\n  return (x[:, 0:1].contiguous(), m.clone())\n");
  const std::string grow = std::to_string(growOptions);
  // With two or more options decode returns one alpha per option along the batch, each 1/8 above
  // the last and capped at 1. For growOptions 3, an f of 0.5 gives 0.5, 0.625 and 0.75. This
  // relies on f having batch size 1, which broadcasts against the offsets.
  if (growOptions < 2)
    write(m / (id + "-decode.pt"),
          "def forward(self, f, m):\n"
          "  return (f.clone(), torch.cat([1.0 - f, f * 0.0, f], 1))\n");
  else
    write(m / (id + "-decode.pt"),
          "def forward(self, f, m):\n"
          "  g = torch.arange(" +
              grow + ").float().reshape(" + grow +
              ", 1, 1, 1) / 8.0\n"
              "  a = torch.clamp(f + g, 0.0, 1.0)\n"
              "  return (a, torch.cat([1.0 - a, a * 0.0, a], 1))\n");
  // Picks the middle batch entry, index 2 of 5; the slice c:c + 1 keeps the batch dimension.
  write(m / (id + "-merge.pt"),
        "def forward(self, f, m, flows):\n"
        "  c = f.size(0) // 2\n"
        "  return (f[c:c + 1].contiguous(), m[c:c + 1].contiguous())\n");
  // The flow is the frame difference averaged over 4x4 blocks, and its negative is stacked behind
  // it: N pairs give 2N entries, and equal frames give zero flow.
  write(m / (id + "-spynet.pt"),
        "def forward(self, a, b):\n"
        "  d = torch.avg_pool2d(a - b, [4, 4], [4, 4])[:, 0:2]\n"
        "  return torch.cat([d, -d], 0)\n");
}

// The first channel survives the round trip: enc divides it by 255, decode multiplies and rounds,
// so byte 100 comes back as 100.
void writeDinomatte(const std::filesystem::path& folder, const std::string& id) {
  const auto m = folder / "matting";
  write(folder / "imgcvt" / "CHW-U8-RGBA_TO_CHW-U8-RGB.pt", "def forward(self, x):\n  return x[:, 0:3].contiguous()\n");
  write(m / (id + "-enc.pt"),
        "def forward(self, x, m):\n"
        "  d1 = x[:, 0:1].float() / 255.0\n"
        "  return (d1, torch.avg_pool2d(d1, [2, 2], [2, 2]), m.float() / 255.0)\n");
  // Each decode adds 1 to the three state tensors, so a state that starts at 0 and is fed back
  // reads 3 after three calls. This shows whether state was carried over or reset.
  write(m / (id + "-decode.pt"),
        "def forward(self, d1, d2, d4, h4, h2, h1):\n"
        "  a = torch.round(d1 * 255.0)\n"
        "  return (a, h4 + 1.0, h2 + 1.0, h1 + 1.0, d1.clone(), a.clone())\n");
  // The box holds inclusive corners, hence the + 1: 8, 0, 15, 7 cuts out 8 by 8 pixels. Only the
  // first box is read.
  write(m / (id + "-dgf.pt"),
        "def forward(self, x, low, feature, box):\n"
        "  x0 = int(box[0, 0].item())\n"
        "  y0 = int(box[0, 1].item())\n"
        "  x1 = int(box[0, 2].item()) + 1\n"
        "  y1 = int(box[0, 3].item()) + 1\n"
        "  a = low[:, 0:1, y0:y1, x0:x1].contiguous()\n"
        "  return (a, a.clone(), torch.cat([x[:, :, y0:y1, x0:x1], a], 1))\n");
  write(m / (id + "-fga-initialize.pt"), "def forward(self, x, a):\n  return torch.cat([x, a], 1)\n");
  // Converts to float before multiplying, as a byte product would wrap: 200 * 128 / 255 rounds to
  // 100.
  write(m / (id + "-colorize.pt"), "def forward(self, x, a):\n  return torch.round(x.float() * a.float() / 255.0)\n");
  // Takes one weight per stack entry: 100 and 200 with weights 0.25 and 0.75 give 175. The weights
  // are not normalized here, so their sum scales the result.
  const char* const blend =
      "def forward(self, stack, w):\n"
      "  return torch.round((stack.float() * w.reshape(-1, 1, 1, 1)).sum(0, keepdim=True))\n";
  write(m / (id + "-blend-1ch.pt"), blend);
  write(m / (id + "-blend-4ch.pt"), blend);
}

// Flow, colors and gate do not affect the deflickered matte; only valid decides which neighbours
// count. A matte of 0.2 with neighbours 0.5 (valid 1) and 0.8 (valid 0) gives (0.2 + 0.5) / 2 =
// 0.35, and with no valid neighbour the matte is unchanged. The range and flow mode are part of
// the file name: range 2 with halfFlow ends in "-deflicker-tr2-halfflow.pt".
void writeOfmd(const std::filesystem::path& folder, const std::string& id, int temporalRange, bool halfFlow,
               const std::string& flowId, const std::string& globalFlowId) {
  const auto m = folder / "matting";
  // Deriving the zeros from a - b gives the flow the size of the input frames without naming it.
  const char* const zeroFlow =
      "def forward(self, a, b, init, scale):\n"
      "  f = (a - b)[:, 0:2] * 0.0\n"
      "  return (f, f.clone())\n";
  write(m / (flowId + ".pt"), zeroFlow);
  write(m / (globalFlowId + ".pt"), zeroFlow);
  write(m / (id + "-globalgate.pt"),
        "def forward(self, f0, f1, inv, gap):\n"
        "  return torch.ones(2, 1, f0.size(2), f0.size(3))\n");
  // The refined matte: the mean of the tile's matte and the mattes of the neighbours that share it.
  write(m / (id + "-deflicker-tr" + std::to_string(temporalRange) + (halfFlow ? "-halfflow" : "") + ".pt"),
        "def forward(self, matte, nmatte, f0, f1, valid, color, ncolor, gate):\n"
        "  v = valid.reshape(valid.size(0), valid.size(1), 1, 1, 1)\n"
        "  total = matte + (nmatte * v).sum(1)\n"
        "  return total / (1.0 + v.sum(1))\n");
}

}  // namespace matting_models
