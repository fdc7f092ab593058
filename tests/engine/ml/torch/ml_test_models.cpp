/*
 * Writes small TorchScript modules whose answers follow from simple arithmetic on brightness, so
 * that a test can predict them without trained weights. Callers pass a models folder and usually
 * an id; the id, the subfolders and the fixed names make up the paths, and the module sources go
 * to disk through one helper. Modules of one family feed each other, so their channel counts,
 * strides and layouts have to change together. Two writers replace a file that another one also
 * writes, which makes the order of calls matter.
 */
#include "engine/ml/torch/ml_test_models.h"

#include <torch/script.h>

#include <filesystem>
#include <fstream>

#include "libs/neural/kit/torch/script_module.h"
#include "libs/neural/kit/torch/test_models.h"

namespace ml_test_models {
namespace {

void Write(const std::filesystem::path& file, const std::string& source) {
  torch_test_models::saveScriptModule(file, source);
}

}  // namespace

void WriteSegmentationModel(const std::string& folder, const std::string& id) {
  // The three outputs are the grey image averaged over blocks of 4, 8 and 16 pixels, repeated to
  // 32, 64 and 256 channels. The reshape needs a batch of one and sides divisible by 16.
  Write(std::filesystem::path(folder) / (id + "_enc.pt"),
        "def forward(self, x):\n"
        "  g = x.mean(1, True)\n"
        "  h = g.size(2)\n"
        "  w = g.size(3)\n"
        "  f0 = g.reshape([1, 1, h // 4, 4, w // 4, 4]).mean([3, 5]).repeat(1, 32, 1, 1)\n"
        "  f1 = g.reshape([1, 1, h // 8, 8, w // 8, 8]).mean([3, 5]).repeat(1, 64, 1, 1)\n"
        "  e = g.reshape([1, 1, h // 16, 16, w // 16, 16]).mean([3, 5]).repeat(1, 256, 1, 1)\n"
        "  return (f0, f1, e)\n");
  // Prompt coordinates are pixels, so 130 falls in cell 32 of the stride-4 map. The valid points
  // labelled 1 give a mean brightness, and cells within 0.3 of it get a positive logit: with a
  // reference of 0.9, a cell of 0.7 gives 10 and one of 0.2 gives -40. The clamp on the count
  // makes the reference 0 when no point is chosen, instead of dividing by zero.
  Write(std::filesystem::path(folder) / (id + "_dec_single.pt"),
        "def forward(self, embed, f0, f1, coords, labels, valid, mask_in, has_mask):\n"
        "  q = f0[:, 0:1]\n"
        "  h = q.size(2)\n"
        "  w = q.size(3)\n"
        "  xs = torch.clamp(torch.floor(coords[0, :, 0] / 4.0).long(), 0, w - 1)\n"
        "  ys = torch.clamp(torch.floor(coords[0, :, 1] / 4.0).long(), 0, h - 1)\n"
        "  picked = q[0, 0][ys, xs]\n"
        "  chosen = (labels[0] == 1.0).float() * valid[0]\n"
        "  reference = (picked * chosen).sum() / torch.clamp(chosen.sum(), 1.0)\n"
        "  return (0.3 - torch.abs(q - reference)) * 100.0\n");
}

void WriteTextSegmentationModel(const std::string& folder, const std::string& id) {
  WriteSegmentationModel(folder, id);
  const std::filesystem::path root(folder);
  // Replaces the point decoder just written, so it has to come after that call. The first two
  // coordinates are the box's top left and bottom right corners, tested against cell centres with
  // the far edge excluded: x from 8 to 16 takes the centres 10 and 14. Cells inside that are
  // brighter than 0.5 get 10, the others -10.
  Write(root / (id + "_dec_single.pt"),
        "def forward(self, embed, f0, f1, coords, labels, valid, mask_in, has_mask):\n"
        "  q = f0[:, 0:1]\n"
        "  h = q.size(2)\n"
        "  w = q.size(3)\n"
        "  cx = torch.arange(w).float() * 4.0 + 2.0\n"
        "  cy = torch.arange(h).float() * 4.0 + 2.0\n"
        "  inx = (cx >= coords[0, 0, 0]) & (cx < coords[0, 1, 0])\n"
        "  iny = (cy >= coords[0, 0, 1]) & (cy < coords[0, 1, 1])\n"
        "  inside = iny.reshape([1, 1, h, 1]) & inx.reshape([1, 1, 1, w]) & (q > 0.5)\n"
        "  return inside.float() * 20.0 - 10.0\n");
  test_models::writeTextDetector(root, id + "_gd");
  // Box masks are made in 8 bits on the tensor side.
  std::filesystem::create_directories(root / "imgcvt");
  // Rounding comes before the cast because byte() drops the fraction: 0.999 becomes 254.7 and then
  // 255, not 254.
  Write(root / "imgcvt/CHW-F32-R_TO_CHW-U8-R.pt",
        "def forward(self, x):\n  return torch.clamp(torch.round(x * 255.0), 0.0, 255.0).byte()\n");
  // A token's id is its line's position from zero, so "bright disc ." reads as 6, 7, 4. Inserting
  // a line shifts the ids after it.
  std::ofstream(root / "vocab.txt") << "[PAD]\n[UNK]\n[CLS]\n[SEP]\n.\n?\nbright\ndisc\n";
}

// Finds one shift for the whole image by eight Gauss-Newton steps: sample the second image at the
// shifted positions, compare it with the first, and solve a 2x2 system for the correction. Content
// that moves 2 pixels right from image1 to image2 gives dx near 2. The pair needs brightness
// changes in both directions, or the determinant is zero. Each pixel gets the same flow,
// multiplied by the x and y scale.
void WriteFlowModel(const std::string& folder, const std::string& id) {
  Write(std::filesystem::path(folder) / (id + ".pt"),
        "def forward(self, image1, image2, scale):\n"
        "  a = image1.mean(1, True)\n"
        "  b = image2.mean(1, True)\n"
        "  h = a.size(2)\n"
        "  w = a.size(3)\n"
        "  ys = (torch.ones([h]).cumsum(0) - 1.0).reshape([1, h, 1]).expand([1, h, w])\n"
        "  xs = (torch.ones([w]).cumsum(0) - 1.0).reshape([1, 1, w]).expand([1, h, w])\n"
        "  dx = torch.zeros([1])\n"
        "  dy = torch.zeros([1])\n"
        "  for step in range(8):\n"
        "    gx = 2.0 * (xs + dx) / float(w - 1) - 1.0\n"
        "    gy = 2.0 * (ys + dy) / float(h - 1) - 1.0\n"
        "    grid = torch.stack([gx, gy], 3)\n"
        "    warped = torch.grid_sampler(b, grid, 0, 1, True)\n"
        "    ix = (warped[:, :, 1:-1, 2:] - warped[:, :, 1:-1, :-2]) * 0.5\n"
        "    iy = (warped[:, :, 2:, 1:-1] - warped[:, :, :-2, 1:-1]) * 0.5\n"
        "    e = warped[:, :, 1:-1, 1:-1] - a[:, :, 1:-1, 1:-1]\n"
        "    sxx = (ix * ix).sum()\n"
        "    sxy = (ix * iy).sum()\n"
        "    syy = (iy * iy).sum()\n"
        "    bx = (ix * e).sum()\n"
        "    by = (iy * e).sum()\n"
        "    det = sxx * syy - sxy * sxy\n"
        "    dx = dx - (syy * bx - sxy * by) / det\n"
        "    dy = dy - (sxx * by - sxy * bx) / det\n"
        "  fx = (dx * scale[0, 0, 0, 0]).reshape([1, 1, 1, 1]).expand([1, 1, h, w])\n"
        "  fy = (dy * scale[0, 0, 0, 1]).reshape([1, 1, 1, 1]).expand([1, 1, h, w])\n"
        "  return torch.cat([fx, fy], 1)\n");
}

// The module loads but raises an index error when run on a readout with fewer than 10000 entries
// in its first dimension. It takes the place of the encoder from WritePropagationModel, so call it
// after that one.
void WriteFailingPositionEncoder(const std::string& folder) {
  Write(std::filesystem::path(folder) / "qt" / "qt_get_pos_enc.pt",
        "def forward(self, readout):\n  return readout[9999]\n");
}

// The object is remembered as a single number, its mean brightness. qt_me measures it under the
// mask, qt_oe and qt_ot pass a constant input on unchanged, and the mask decoder compares it with
// the new frame. Position codes and memory readouts are zeros, so they add nothing.
void WritePropagationModel(const std::string& folder, const std::string& id) {
  const std::filesystem::path qt = std::filesystem::path(folder) / "qt";
  Write(qt / "qt_get_pos_enc.pt", "def forward(self, readout):\n  return readout.permute(0, 2, 3, 1) * 0.0\n");
  Write(qt / "qt_qe.pt",
        "def forward(self, image):\n"
        "  g = image.mean(1, True)\n"
        "  f = torch.avg_pool2d(g, [16, 16], [16, 16])\n"
        "  h = f.size(2)\n"
        "  w = f.size(3)\n"
        "  return (torch.avg_pool2d(g, [8, 8], [8, 8]).repeat(1, 8, 1, 1), "
        "torch.avg_pool2d(g, [4, 4], [4, 4]).repeat(1, 4, 1, 1), f.repeat(1, 256, 1, 1), torch.zeros(1, h, w, 64), "
        "torch.zeros(1, h, w, 1), torch.zeros(1, h, w, 64))\n");
  // The key is channels-last, so its sizes 1 and 2 are height and width. The 256 channels must
  // match the pixel features, since qt_f adds the two.
  Write(qt / "qt_get_readout.pt",
        "def forward(self, keys, key, weights, aux, values, empty):\n"
        "  return (torch.zeros([keys.size(1)]), torch.zeros(1, 256, key.size(1), key.size(2)))\n");
  Write(qt / "qt_f.pt", "def forward(self, pixels, readout, hidden, a, b):\n  return pixels + readout\n");
  Write(qt / "qt_ot.pt",
        "def forward(self, fused, summary, aux, position):\n  return torch.ones_like(fused) * summary[0, 0, 0, 0]\n");
  Write(qt / (id + "_md.pt"),
        "def forward(self, skip8, skip4, features, hidden):\n"
        "  return ((0.3 - torch.abs(skip4[:, 0:1] - features[0, 0, 0, 0])) * 100.0, hidden)\n");
  Write(qt / "qt_get_mask_others.pt", "def forward(self, masks):\n  return masks.sum(1, True) - masks\n");
  // An empty mask gives a reference of 0, because the clamp keeps the divisor at 1 or more.
  Write(qt / "qt_me.pt",
        "def forward(self, image, pixels, hidden, mask, others):\n"
        "  g = image.mean(1, True)\n"
        "  reference = (g * mask).sum() / torch.clamp(mask.sum(), 1.0)\n"
        "  return (torch.ones(1, pixels.size(2), pixels.size(3), 256) * reference, hidden)\n");
  Write(qt / "qt_oe.pt",
        "def forward(self, mask, value, position):\n  return torch.ones(1, 1, 16, 257) * value[0, 0, 0, 0]\n");
  Write(qt / "qt_mask_colorizer.pt",
        "def forward(self, rgb, masks):\n"
        "  m = masks[:, 0:1]\n"
        "  return rgb * 0.5 + torch.cat([m, torch.zeros_like(m), torch.zeros_like(m)], 1) * 0.5\n");
  Write(qt / "qt_get_masks_aa.pt", "def forward(self, x):\n  return (x > 0.0).float()\n");
  Write(qt / "qt_get_masks.pt", "def forward(self, x):\n  return (x > 0.0).float()\n");
  // Takes a flat tensor and keeps its outputs at the input's length, padded with zeros: 0 0 1 1 1
  // gives a count of 2, values 0 1 0 0 0 and runs 2 3 0 0 0. Runs are stored in the input's type,
  // which must hold the longest one.
  Write(qt / "qt_rle_encoder.pt",
        "def forward(self, x):\n"
        "  found = torch.unique_consecutive(x, False, True, None)\n"
        "  n = found[0].size(0)\n"
        "  values = torch.zeros_like(x)\n"
        "  runs = torch.zeros_like(x)\n"
        "  values[0:n] = found[0]\n"
        "  runs[0:n] = found[2].float()\n"
        "  return (torch.ones([1]) * float(n), values, runs)\n");
  // Only the first count entries are read, so the padding is ignored. The runs may not add up to
  // more than the length of values, which sets the output size.
  Write(qt / "qt_rle_decoder.pt",
        "def forward(self, count, values, runs):\n"
        "  n = int(count[0])\n"
        "  dense = torch.repeat_interleave(values[0:n].float(), runs[0:n].long())\n"
        "  out = torch.zeros([values.size(0)])\n"
        "  out[0:dense.size(0)] = dense\n"
        "  return out\n");
}

// A matched filter for Gaussian spots. Inputs from -127 to 127 map to 0 to 1, and dividing the
// kernel by its sum of squares makes a matching spot on black peak at its own amplitude. The
// convolution is unpadded, so a 40-pixel tile gives 32 outputs. A contrast of 0.5 or more blanks
// the result, and a batch of 0 leaves out the size check.
void WriteSpotModel(const std::string& folder, const std::string& name, int kind, int channelAxis, int batch) {
  const std::filesystem::path model = std::filesystem::path(folder) / name;
  const bool first = channelAxis == 1;
  Write(model / (name + ".pt"),
        "def forward(self, x, contrast):\n" +
            (batch ? "  assert x.size(0) == " + std::to_string(batch) + "\n" : std::string()) +
            (first ? "  y = (x + 127.0) / 254.0\n" : "  y = (x.permute(0, 3, 1, 2) + 127.0) / 254.0\n") +
            "  r = (torch.ones([9]).cumsum(0) - 5.0)\n"
            "  g = torch.exp(-(r * r) / 4.5)\n"
            "  w = (g.reshape([9, 1]) * g.reshape([1, 9])).reshape([1, 1, 9, 9])\n"
            "  w = w / (w * w).sum()\n"
            "  z = torch.conv2d(y, w)\n"
            "  z = z * (contrast.reshape([1, 1, 1, 1]) < 0.5).float()\n" +
            (first ? "  return z.contiguous()\n" : "  return z.permute(0, 2, 3, 1).contiguous()\n"));
  std::ofstream(model / "nnconfig.txt") << "# a test model\nname \"Test spot\"\nkernel_size 9\nchannel_axis "
                                        << channelAxis << "\n"
                                        << "input_channels 1\noutput_channels 1\nkind " << kind
                                        << "\ntile_width 40\ntile_height 40\nminimum_ampl 0.2\n";
}

void WriteImageConverters(const std::string& folder) {
  const std::filesystem::path cvt = std::filesystem::path(folder) / "imgcvt";
  Write(cvt / "HWC-U8-BGR_TO_CHW-F32-RGB.pt",
        "def forward(self, x):\n  return x.flip([3]).permute(0, 3, 1, 2).float() / 255.0\n");
  Write(cvt / "HWC-U8-RGB_TO_CHW-F32-RGB.pt",
        "def forward(self, x):\n  return x.permute(0, 3, 1, 2).float() / 255.0\n");
  Write(cvt / "HWC-U8-R_TO_CHW-F32-R.pt", "def forward(self, x):\n  return x.permute(0, 3, 1, 2).float() / 255.0\n");
  Write(cvt / "CHW-F32-R_TO_HWC-U8-R.pt",
        "def forward(self, x):\n  return torch.round(torch.clamp(x * 255.0, 0.0, 255.0)).permute(0, 2, 3, 1)\n");
  Write(cvt / "CHW-F32-RG_TO_HWC-F32-RG.pt", "def forward(self, x):\n  return x.permute(0, 2, 3, 1)\n");
  // The flip works on axis 1 while that is still the channel axis; after the permute it would turn
  // the image upside down.
  Write(cvt / "CHW-F32-RGB_TO_HWC-U8-BGR.pt",
        "def forward(self, x):\n  return torch.round(torch.clamp(x * 255.0, 0.0, 255.0)).flip([1]).permute(0, 2, 3, "
        "1)\n");
  Write(cvt / "mask_colorizer.pt",
        "def forward(self, rgb, mask):\n"
        "  red = torch.cat([mask, torch.zeros_like(mask), torch.zeros_like(mask)], 1)\n"
        "  return rgb * 0.5 + red * 0.5\n");
  Write(cvt / "logits_to_masks_aa_F32.pt", "def forward(self, x):\n  return torch.sigmoid(x)\n");
}

void WriteRestorationModels(const std::string& folder, const std::string& id) {
  const std::filesystem::path root(folder);
  for (const char* stage : {"_stage1", "_stage2"})
    Write(root / (id + stage) / "model.pt", "def forward(self, a, b, c, noise):\n  return b * noise\n");
  // Negative values are clamped first, since a fractional power of them is not a number. With a =
  // 2 and b = 1, 0.5 becomes 0.25, and swapping a and b brings it back.
  Write(root / "imgcvt/CONVERT_GAMMA_F32.pt",
        "def forward(self, x, a, b):\n  return torch.pow(torch.clamp(x, 0.0, 1e30), a / b)\n");
  Write(root / (id + "_rife.pt"),
        "def forward(self, a, b, t):\n  s = t.flatten()[0]\n  return a * (1.0 - s) + b * s\n");
  // Adds the tile weighted by its row and column ramps, without dividing by the total weight.
  // Where tiles overlap, the weights must sum to one, such as 0.25 and 0.75, to keep the
  // brightness.
  Write(root / "imgcvt/blend_F32_1x3x128x128.pt",
        "def forward(self, current, tile, rows, columns):\n"
        "  return current + tile * rows.reshape(1, 1, rows.numel(), 1) * columns.reshape(1, 1, 1, columns.numel())\n");
  Write(root / (id + "_flow.pt"),
        "def forward(self, a, b, scale):\n  return torch.zeros(1, 2, a.size(2), a.size(3))\n");
  Write(root / (id + "_flowmax.pt"), "def forward(self, flow):\n  return torch.zeros(1, 1, 1, 2)\n");
  // Grows the mask by a square: radius 2 turns one pixel into a 5x5 block, and padding by the
  // radius keeps the image size. A fractional radius is cut to a whole number.
  Write(root / (id + "_mask.pt"),
        "def forward(self, mask, radius):\n"
        "  r = int(radius.flatten()[0].item())\n"
        "  b = (mask > 0.5).float()\n"
        "  if r > 0:\n"
        "    b = torch.max_pool2d(b, [2 * r + 1, 2 * r + 1], [1, 1], [r, r])\n"
        "  return b.byte()\n");
  Write(root / (id + "_lama.pt"), "def forward(self, image, mask):\n  return image * (1.0 - mask) + 0.5 * mask\n");
}

}  // namespace ml_test_models
