/*
 * Builds small TorchScript networks with plain, repeatable arithmetic, so that a test can work out
 * by hand what a model path should return. The methods put together a source string, splicing in
 * sizes where a shape must be fixed, and hand it to write, which compiles it with a resolver that
 * knows the backend's qln names. Compiling happens while the file is written, so an unknown name
 * throws there, while a wrong tensor shape shows only when the network runs. Nothing is shared
 * between calls except the files: the same path is simply written again.
 */
#include "libs/neural/kit/torch/restore_models.h"

#include <torch/csrc/jit/frontend/resolver.h>
#include <torch/csrc/jit/frontend/sugared_value.h>
#include <torch/script.h>
#include <torch/torch.h>

#include "libs/neural/kit/torch/script_module.h"

namespace restore_models {
namespace {

/// The standard names, and "qln" for the backend's own layers.
struct LayerResolver : torch::jit::Resolver {
  // A resolver given to the compiler replaces TorchScript's own, so every other name, torch among
  // them, must be passed on to the native one or the sources would not compile. For qln the
  // builtin module makes qln.warp_flow a lookup among the registered operators.
  std::shared_ptr<torch::jit::SugaredValue> resolveValue(const std::string& name, torch::jit::GraphFunction& function,
                                                         const torch::jit::SourceRange& location) override {
    if (name == "qln") return std::make_shared<torch::jit::BuiltinModule>("qln");
    return torch::jit::nativeResolver()->resolveValue(name, function, location);
  }
};

void write(const std::filesystem::path& file, const std::string& source) {
  torch_test_models::saveScriptModule(file, source, std::make_shared<LayerResolver>());
}

// The closing lines of a forward body: the source before them must name the input x. The 3 groups
// need exactly three channels and keep them apart. Padding of 1 keeps the size but counts zeros
// outside the picture, so a constant 0.9 stays 0.9 inside, falls to 0.6 on an edge and to 0.4 in a
// corner.
const char* const kBoxBlur =
    "  w = torch.ones(3, 1, 3, 3) / 9.0\n"
    "  return torch.conv2d(x, w, None, [1, 1], [1, 1], [1, 1], 3)\n";

}  // namespace

// Needs at least one input, as the body names x0. Shapes are unknown when compiling, so the file
// saves and loads, and the error comes from forward: only 7 · 11 · 13 · 17 · 19 = 323323 elements
// would pass.
void writeFailing(const std::filesystem::path& file, int inputs) {
  std::string arguments;
  for (int i = 0; i < inputs; ++i) arguments += ", x" + std::to_string(i);
  write(file, "def forward(self" + arguments + "):\n  return x0.reshape(7, 11, 13, 17, 19)\n");
}

void writeFloatHelpers(const std::filesystem::path& folder) {
  write(folder / "imgcvt/HWC-F32-RGB_TO_CHW-F32-RGB.pt",
        "def forward(self, x):\n  return x.permute(0, 3, 1, 2).contiguous()\n");
  write(folder / "imgcvt/CHW-F32-RGB_TO_HWC-F32-RGB.pt",
        "def forward(self, x):\n  return x.permute(0, 2, 3, 1).contiguous()\n");
  write(folder / "imgcvt/HWC-F32-R_TO_CHW-F32-R.pt",
        "def forward(self, x):\n  return x.permute(0, 3, 1, 2).contiguous()\n");
  // Negative values are raised to 0 first, since their fractional power is NaN. The exponent is
  // the quotient a / b: with a = 1 and b = 2, 0.25 becomes 0.5.
  write(folder / "imgcvt/CONVERT_GAMMA_F32.pt",
        "def forward(self, x, a, b):\n  return torch.pow(torch.clamp(x, 0.0, 1e30), a / b)\n");
}

// The result depends on b and noise alone. A noise of 1 leaves b as it is; 0.5 halves it.
void writeFastDVDNetStage(const std::filesystem::path& file, bool blur) {
  write(file, blur ? std::string("def forward(self, a, b, c, noise):\n  x = b * noise\n") + kBoxBlur
                   : "def forward(self, a, b, c, noise):\n  return b * noise\n");
}

// The slice keeps the batch dimension that a plain index would drop: 5 frames give frame 2 as a
// batch of one, and so do 4. The flows are taken but do not affect the result.
void writeFlowAligned(const std::filesystem::path& file, bool blur) {
  const std::string head =
      "def forward(self, frames, unit, flows):\n"
      "  n = frames.size(0)\n"
      "  x = frames[n // 2 : n // 2 + 1] * unit\n";
  write(file, blur ? head + kBoxBlur : head + "  return x\n");
  // Sides are rounded down, so a width of 18 gives 4. The name is fixed, so denoisers in one
  // folder share this file.
  write(file.parent_path() / "spynet.pt",
        "def forward(self, x):\n  return torch.avg_pool2d(x[:, 0:2], [4, 4], [4, 4])\n");
}

void writeRife(const std::filesystem::path& file) {
  write(file,
        "def forward(self, a, b, t):\n"
        "  flow = torch.zeros(a.size(0), 2, a.size(2), a.size(3))\n"
        "  wa = qln.warp_flow(a, flow, 1, True)\n"
        "  wb = qln.warp_flow(b, flow, 1, True)\n"
        "  s = t.flatten()[0]\n"
        "  return wa * (1.0 - s) + wb * s\n");
}

void writeUnknownPaddingSampler(const std::filesystem::path& file) {
  write(file,
        "def forward(self, x, grid):\n"
        "  a = qln.grid_sample(x, grid, 2, False)\n"
        "  b = qln.grid_sample(x, grid, 2, True)\n"
        "  return a + b + qln.grid_sample(x, grid, 1, False)\n");
}

// Broadcasting the column of row weights against the row of column weights gives each pixel its
// product: 0.5 and 0.5 add a quarter of the tile. Nothing divides by the weight sum, so
// overlapping weights must add up to 1 to give the picture back.
void writeBlend(const std::filesystem::path& file) {
  write(file,
        "def forward(self, current, tile, rows, columns):\n"
        "  r = rows.reshape(1, 1, rows.numel(), 1)\n"
        "  c = columns.reshape(1, 1, 1, columns.numel())\n"
        "  return current + tile * r * c\n");
}

void writeFlowEstimation(const std::filesystem::path& flowFile, const std::filesystem::path& maxFile) {
  write(flowFile, "def forward(self, a, b, scale):\n  return torch.zeros(1, 2, a.size(2), a.size(3))\n");
  write(maxFile,
        "def forward(self, flow):\n"
        "  m = torch.stack([flow[:, 0].abs().max(), flow[:, 1].abs().max()])\n"
        "  return m.reshape(1, 1, 1, 2)\n");
}

void writeVsr(const std::filesystem::path& file, bool blur) {
  write(file, blur ? std::string("def forward(self, x, scale):\n") + kBoxBlur
                   : "def forward(self, x, scale):\n  return x * 1.0\n");
}

void writeUpresSampler(const std::filesystem::path& file) {
  write(file, "def forward(self, x, placement):\n  return qln.upsample_for_upres(x, placement)\n");
}

// An element size of 4 bytes means single precision; the assertion looks at the first frame only.
// With a = 0.5, b = 0.25 and rescale 0 the flow is 1.
void writeHalfFlow(const std::filesystem::path& file, const std::filesystem::path& vizFile) {
  write(file,
        "def forward(self, a, b, c, rescale):\n"
        "  assert a.element_size() == 4\n"
        "  return ((a[:, 0:2] - b[:, 0:2]) * 4.0 + rescale, (c[:, 0:2] - b[:, 0:2]) * 4.0 + rescale)\n");
  write(vizFile, "def forward(self, flow):\n  return torch.cat([flow, torch.zeros_like(flow[:, 0:1])], 1)\n");
}

void writeHalfHelpers(const std::filesystem::path& folder) {
  write(folder / "imgcvt/HWC-F32-RGB_TO_CHW-F16-RGB.pt",
        "def forward(self, x):\n  return x.permute(0, 3, 1, 2).contiguous()\n");
  write(folder / "imgcvt/CHW-F16-RG_TO_HWC-F32-RG.pt",
        "def forward(self, x):\n  return x.permute(0, 2, 3, 1).contiguous()\n");
}

// The test is strict, so exactly 0.5 stays outside. A radius of 2 gives a 5 × 5 window with
// padding 2, which keeps the size; a fraction is cut off, so 1.9 grows by 1. The bytes are 0 and
// 1, not 255.
void writeMaskGrow(const std::filesystem::path& file) {
  write(file,
        "def forward(self, mask, radius):\n"
        "  r = int(radius.flatten()[0].item())\n"
        "  b = (mask > 0.5).float()\n"
        "  if r > 0:\n"
        "    b = torch.max_pool2d(b, [2 * r + 1, 2 * r + 1], [1, 1], [r, r])\n"
        "  return b.byte()\n");
}

void writeLama(const std::filesystem::path& file) {
  write(file,
        "def forward(self, image, mask):\n"
        "  fill = torch.tensor([0.2, 0.6, 0.9]).reshape(1, 3, 1, 1)\n"
        "  return image * (1.0 - mask) + fill * mask\n");
}

void writeMiGan(const std::filesystem::path& file) {
  write(file,
        "def forward(self, image, mask, noise):\n"
        "  return image * (1.0 - mask) + torch.sigmoid(noise[0]) * mask\n");
}

// The sizes are written into the source as numbers, so the files fit only this E, L and R.
void writeMoebius(const std::filesystem::path& folder, const std::string& stem, int E, int L, int R) {
  const std::string e = std::to_string(E), l = std::to_string(L), r = std::to_string(R);
  write(folder / (stem + "_vae_encoder.pt"),
        "def forward(self, image, mask):\n"
        "  small = torch.adaptive_avg_pool2d(mask, [" +
            l + ", " + l +
            "])\n"
            "  return (torch.zeros(1, " +
            e + ", " + l + ", " + l + "), torch.zeros(1, " + e + ", " + l + ", " + l +
            ") + 0.5, small, torch.tensor([1.0, 2.0, 3.0, 4.0]))\n");
  // The first E channels of x only lend their shape. The batch must hold two entries: with one,
  // the second slice is empty and a single zero entry comes back.
  write(folder / (stem + "_removal_unet.pt"),
        "def forward(self, x, t, indices):\n"
        "  z = x[:, 0:" +
            e +
            "] * 0.0\n"
            "  return torch.cat([z[0:1], z[1:2] + 1.0], 0)\n");
  write(folder / (stem + "_scheduler.pt"),
        "def forward(self, guided, sample, step):\n  return (sample + 0.1 * guided, torch.zeros_like(sample))\n");
  write(folder / (stem + "_vae_decoder.pt"),
        "def forward(self, z):\n  return torch.zeros(1, 3, " + r + ", " + r + ") + z.mean()\n");
  // The encoder's first aux value is 1, so passing its aux on unchanged paints the plain mean.
  write(folder / (stem + "_blend.pt"),
        "def forward(self, image, decoded, mask, aux):\n"
        "  return image * (1.0 - mask) + mask * decoded.mean() * aux[0]\n");
}

void writeMiniMax(const std::filesystem::path& folder, const std::string& stem) {
  // The list starts with a comma so that it can follow the first argument or result: caches(2) is
  // ", c0, c1".
  const auto caches = [](int count) {
    std::string list;
    for (int i = 0; i < count; ++i) list += ", c" + std::to_string(i);
    return list;
  };
  // Indexing the last frame drops the time dimension for the 2-D pooling, and unsqueeze puts it
  // back with length 1.
  const std::string encode =
      "  h = x.size(3)\n"
      "  w = x.size(4)\n"
      "  z = torch.avg_pool2d(x[:, 0:2, x.size(2) - 1], [2, 2], [2, 2]).unsqueeze(2)\n";
  // The first call makes the six caches that the step network takes and returns unchanged, so both
  // counts must stay equal.
  write(folder / (stem + "_vae_encoder_first.pt"), "def forward(self, x):\n" + encode +
                                                       "  c = torch.zeros(1, 4, 2, h, w)\n"
                                                       "  return (z, torch.zeros(1, 3, 2, h, w), c, c, c, c, c)\n");
  write(folder / (stem + "_vae_encoder_step.pt"),
        "def forward(self, x" + caches(6) + "):\n" + encode + "  return (z" + caches(6) + ")\n");
  // The middle third of the channels is returned: of 6 channels, numbers 2 and 3.
  write(folder / (stem + "_transformer.pt"),
        "def forward(self, x, t):\n  z = x.size(1) // 3\n  return x[:, z:2 * z]\n");
  write(folder / (stem + "_sched.pt"),
        "def forward(self, out, sample, h1, h2, h3, k):\n  return (out * 1.0, h1 * 1.0, h3 * 1.0)\n");
  // Each latent value becomes a 2 × 2 block and moves from 0..1 to −1..1: 0.75 gives 0.5.
  const std::string decode =
      "  p = z[:, 0:1, 0]\n"
      "  up = p.repeat_interleave(2, 2).repeat_interleave(2, 3)\n"
      "  out = (up * 2.0 - 1.0).repeat(1, 3, 1, 1).unsqueeze(2)\n";
  write(folder / (stem + "_vae_decoder_first.pt"),
        "def forward(self, z):\n" + decode +
            "  c = torch.zeros(1, 4, 2, z.size(3), z.size(4))\n"
            "  return (out, torch.zeros(1, 2, 2, z.size(3), z.size(4)), c, c, c, c, c, c, c)\n");
  // A step gives two equal frames for its latent, where the first call gives one.
  write(folder / (stem + "_vae_decoder_step.pt"), "def forward(self, z" + caches(8) + "):\n" + decode +
                                                      "  return (out.repeat(1, 1, 2, 1, 1)" + caches(8) + ")\n");
}

}  // namespace restore_models
