#include "libs/neural/kit/torch/test_models.h"

#include <torch/script.h>
#include <torch/torch.h>

#include "libs/neural/kit/torch/script_module.h"

namespace test_models {
namespace {

// Gives no resolver, so these sources can use only the names TorchScript knows itself.
void write(const std::filesystem::path& file, const std::string& source) {
  torch_test_models::saveScriptModule(file, source);
}

}  // namespace

void writeAffine(const std::filesystem::path& file) { write(file, "def forward(self, x):\n  return x * 2.0 + 1.0\n"); }

// The picture comes with its channels last, while conv2d wants them second, hence the permute
// before and after. Zeros count outside the border, so the outermost pixels darken.
void writeBlur(const std::filesystem::path& file) {
  write(file,
        "def forward(self, x):\n"
        "  y = x.permute(0, 3, 1, 2)\n"
        "  w = torch.ones(3, 1, 3, 3) / 9.0\n"
        "  z = torch.conv2d(y, w, None, [1, 1], [1, 1], [1, 1], 3)\n"
        "  return z.permute(0, 2, 3, 1).contiguous()\n");
}

// The whole-number 1 keeps an integer input's type; a byte of 255 therefore wraps to 0.
void writeIncrement(const std::filesystem::path& file) { write(file, "def forward(self, x):\n  return x + 1\n"); }

// Dimensions 1 and 2 are height and width, as the channels come last. The bytes are widened before
// the sum, so 250 with a quality of 10 gives 260 instead of wrapping to 4.
void writeVideoUpres(const std::filesystem::path& file) {
  write(file,
        "def forward(self, x, quality):\n"
        "  u = x.repeat_interleave(2, 1).repeat_interleave(2, 2)\n"
        "  return u.long() + quality[0]\n");
}

// Red and green carry the picture, each scaled by its own parameter: red 255 with a first
// parameter of 50 gives 0.5. Blue and alpha are flat and show the third and fourth parameters, so
// a test can read from the output whether they arrived; the input's blue is not used.
void writeSdrToHdr(const std::filesystem::path& file) {
  write(file,
        "def forward(self, x, p):\n"
        "  f = x.float() / 255.0\n"
        "  s = p.float()\n"
        "  r = f[:, :, :, 0:1] * s[0] / 100.0\n"
        "  g = f[:, :, :, 1:2] * s[1] / 100.0\n"
        "  b = torch.ones_like(r) * s[2] / 100.0\n"
        "  a = torch.ones_like(r) * s[3] / 1000.0\n"
        "  return torch.cat([r, g, b, a], 3)\n");
}

// The encoder hides a quarter-size grey picture in the embedding and the decoders take it out
// again. pixel_unshuffle folds each 4 × 4 block into 16 channels, so 1024 pixels become 256 and
// then 64 positions, and 240 zero channels fill up to 256. The quarter-size sides must be
// multiples of 4, or the folding fails. The decoders may read only the first 16 channels.
void writeSam1(const std::filesystem::path& folder, const std::string& id) {
  write(folder / (id + "_enc.pt"),
        "def forward(self, x):\n"
        "  g = torch.avg_pool2d(x.mean(1, True), [4, 4], [4, 4])\n"
        "  e = torch.pixel_unshuffle(g, 4)\n"
        "  h = e.size(2)\n"
        "  w = e.size(3)\n"
        "  emb = torch.cat([e, torch.zeros(1, 240, h, w)], 1)\n"
        "  z = torch.zeros(1, h, w, 1024)\n"
        "  return (emb, z, z, z, z)\n");
  // The first two coordinates are a box's upper left and lower right corners; in the other order
  // the mask is empty. A cell counts by its centre, 4 · i + 2, with the lower bound included and
  // the upper one not: a box from 8 to 16 takes the centres 10 and 14. Cells must also be brighter
  // than 0.2. Logits are 10 inside and −10 outside.
  write(folder / (id + "_dec_single.pt"),
        "def forward(self, emb, interm, coords, labels, valid, mask_in, has_mask):\n"
        "  q = torch.pixel_shuffle(emb[:, 0:16], 4)\n"
        "  h = q.size(2)\n"
        "  w = q.size(3)\n"
        "  cx = torch.arange(w).float() * 4.0 + 2.0\n"
        "  cy = torch.arange(h).float() * 4.0 + 2.0\n"
        "  inx = (cx >= coords[0, 0, 0]) & (cx < coords[0, 1, 0])\n"
        "  iny = (cy >= coords[0, 0, 1]) & (cy < coords[0, 1, 1])\n"
        "  inside = iny.reshape([1, 1, h, 1]) & inx.reshape([1, 1, 1, w]) & (q > 0.2)\n"
        "  logits = inside.float() * 20.0 - 10.0\n"
        "  return (logits, torch.full([1, 1], 0.9), torch.full([1, 1], 0.96), torch.zeros(1, 1, 1, w), "
        "torch.zeros(1, 1, h, 1))\n");
  // Each batch entry is a point of its own, and only its first coordinate is read: (10, 5) falls
  // in column 2, row 1, and points off the picture are clamped to its edge. The mask takes every
  // cell within 0.05 of the brightness found there, touching the point or not, so separate objects
  // need clearly different greys. A point on black gives an empty mask.
  write(folder / (id + "_dec_batch.pt"),
        "def forward(self, emb, interm, coords, labels, valid, mask_in, has_mask):\n"
        "  q = torch.pixel_shuffle(emb[:, 0:16], 4)[0, 0]\n"
        "  h = q.size(0)\n"
        "  w = q.size(1)\n"
        "  B = coords.size(0)\n"
        "  col = torch.clamp(torch.floor(coords[:, 0, 0] / 4.0).long(), 0, w - 1)\n"
        "  row = torch.clamp(torch.floor(coords[:, 0, 1] / 4.0).long(), 0, h - 1)\n"
        "  ref = q[row, col].reshape([B, 1, 1, 1])\n"
        "  near = (torch.abs(q.reshape([1, 1, h, w]) - ref) < 0.05) & (q.reshape([1, 1, h, w]) > 0.2)\n"
        "  logits = near.float() * 20.0 - 10.0\n"
        "  return (logits, torch.full([B, 1], 0.95), torch.full([B, 1], 0.97), torch.zeros(B, 1, 1, w), "
        "torch.zeros(B, 1, h, 1))\n");
  std::filesystem::create_directories(folder / "imgcvt");
  // Made to fit the decoders' logits: 10 becomes exactly 1 and −10 exactly 0.
  write(folder / "imgcvt/logits_to_masks_aa_F32.pt",
        "def forward(self, x):\n  return torch.clamp(x * 0.05 + 0.5, 0.0, 1.0)\n");
  // byte cuts fractions off, so rounding must come first: 254.7 becomes 255. The clamp keeps
  // values above 1 from wrapping.
  write(folder / "imgcvt/CHW-F32-R_TO_CHW-U8-R.pt",
        "def forward(self, x):\n  return torch.clamp(torch.round(x * 255.0), 0.0, 255.0).byte()\n");
}

void writeHalfToFloat(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder / "imgcvt");
  write(folder / "imgcvt/HWC-F16-RGBA_TO_HWC-F32-RGBA.pt", "def forward(self, x):\n  return x.float()\n");
}

void writeTwoOutputs(const std::filesystem::path& file) {
  write(file, "def forward(self, a, b):\n  return (a + b, a * b)\n");
}

// One update for a two-axis position and velocity that share their variances. The variances are
// carried one step forward here, but the position is corrected as given, without adding the
// velocity. With pv = 1, pvc = 0, vv = 1, q = 0 and r = 2, pp is 2, cc 1 and s 4, so the gains are
// 0.5 and 0.25 and the returned variances 1, 0.5 and 0.75.
void writeKalman(const std::filesystem::path& file) {
  write(file,
        "def forward(self, x, z, pv, pvc, vv, q, r, h):\n"
        "  p = x[0:2]\n"
        "  v = x[2:4]\n"
        "  pp = pv + 2.0 * pvc + vv + q\n"
        "  cc = pvc + vv\n"
        "  vp = vv + q\n"
        "  s = pp + r\n"
        "  kp = pp / s\n"
        "  kv = cc / s\n"
        "  y = z - torch.matmul(h[:, 0:2], p)\n"
        "  return (torch.cat([p + kp * y, v + kv * y], 0), (1.0 - kp) * pp, (1.0 - kp) * cc, vp - kv * cc)\n");
}

// After enlarging, each pixel is mixed with its left and upper neighbours, the first column and
// row standing in for their own. A pixel of 1 with 0 on its left and 1 above gives 0.75, while a
// flat picture stays as it is. A tile cut without a margin thus differs from the whole picture
// along its left and top edges.
void writeUpres(const std::filesystem::path& file, int scale) {
  const std::string s = std::to_string(scale);
  write(file,
        "def forward(self, x):\n"
        "  u = x.repeat_interleave(" +
            s + ", 2).repeat_interleave(" + s +
            ", 3)\n"
            "  l = torch.cat([u[:, :, :, 0:1], u[:, :, :, :-1]], 3)\n"
            "  t = torch.cat([u[:, :, 0:1, :], u[:, :, :-1, :]], 2)\n"
            "  return (u * 2.0 + l + t) * 0.25\n");
}

// The same mix as in writeUpres, at the input's own size.
void writeEnhance(const std::filesystem::path& file) {
  write(file,
        "def forward(self, x):\n"
        "  l = torch.cat([x[:, :, :, 0:1], x[:, :, :, :-1]], 3)\n"
        "  t = torch.cat([x[:, :, 0:1, :], x[:, :, :-1, :]], 2)\n"
        "  return (x * 2.0 + l + t) * 0.25\n");
}

void writeChannelMean(const std::filesystem::path& file) {
  write(file, "def forward(self, x):\n  return x.mean(1, keepdim=True)\n");
}

// Nearest-neighbour sampling of one output tile. p[0] and p[1] are the tile's place in the output,
// p[2] and p[3] the input's offset, p[4] and p[5] the point that scaling leaves in place, and p[6]
// the scale. With p[0] = 8, p[2] = 3, p[4] = 0 and p[6] = 2, column 0 reads floor(8.5 / 2 − 3) =
// 1. Positions outside are clamped to the edge. The size holds the width first.
void writeUpresSampler(const std::filesystem::path& file) {
  write(file,
        "def forward(self, x, params, size):\n"
        "  p = params.flatten()\n"
        "  n = size.flatten()\n"
        "  w = int(n[0].item())\n"
        "  h = int(n[1].item())\n"
        "  xs = torch.arange(w).float() + p[0]\n"
        "  ys = torch.arange(h).float() + p[1]\n"
        "  ix = torch.clamp(torch.floor((xs + 0.5 - p[4]) / p[6] + p[4] - p[2]), 0, x.size(3) - 1).long()\n"
        "  iy = torch.clamp(torch.floor((ys + 0.5 - p[5]) / p[6] + p[5] - p[3]), 0, x.size(2) - 1).long()\n"
        "  return x.index_select(2, iy).index_select(3, ix).contiguous()\n");
}

void writePointTracker(const std::filesystem::path& folder, const std::string& id) {
  write(folder / (id + "_f_enc.pt"), "def forward(self, x):\n  return torch.avg_pool2d(x, [4, 4], [4, 4])\n");
  // Keeps the 3 × 3 feature patch around each point, row by row, which is the order the tracker's
  // reshape relies on. Positions are in pixels and features in cells of 4, so x = 21 reads cell 5;
  // neighbours past the border repeat the edge cell.
  write(folder / (id + "_q_enc.pt"),
        "def forward(self, f, q):\n"
        "  C = f.size(1)\n"
        "  h = f.size(2)\n"
        "  w = f.size(3)\n"
        "  P = q.size(1)\n"
        "  out = torch.zeros(1, 1, 9, P, C)\n"
        "  for p in range(P):\n"
        "    cx = int(torch.round(q[0, p, 0] / 4.0).item())\n"
        "    cy = int(torch.round(q[0, p, 1] / 4.0).item())\n"
        "    k = 0\n"
        "    for ky in range(-1, 2):\n"
        "      for kx in range(-1, 2):\n"
        "        yy = min(max(cy + ky, 0), h - 1)\n"
        "        xx = min(max(cx + kx, 0), w - 1)\n"
        "        out[0, 0, k, p, :] = f[0, :, yy, xx]\n"
        "        k += 1\n"
        "  return out\n");
  // For each frame and point, tries the 49 shifts of up to 3 cells around the position given in
  // the state for that frame, and takes the patch with the least squared difference. Padding by 4
  // puts cell cy at cy + 4, so its patch starts at cy + 3. The padding covers every shift from a
  // cell inside, so the bounds check matters only for points off the picture. On a tie the first
  // shift wins, so a flat area pulls the point up and left. Results are multiples of 4 pixels.
  write(folder / (id + "_track.pt"),
        "def forward(self, feats, qenc, state):\n"
        "  T = feats.size(1)\n"
        "  C = feats.size(2)\n"
        "  P = state.size(2)\n"
        "  padded = torch.replication_pad2d(feats[0], [4, 4, 4, 4])\n"
        "  out = state.clone()\n"
        "  for t in range(T):\n"
        "    for p in range(P):\n"
        "      cx = int(torch.round(state[0, t, p, 0] / 4.0).item())\n"
        "      cy = int(torch.round(state[0, t, p, 1] / 4.0).item())\n"
        "      q = qenc[0, 0, :, p, :].reshape(3, 3, C).permute(2, 0, 1)\n"
        "      best = 1.0e30\n"
        "      bx = cx\n"
        "      by = cy\n"
        "      for dy in range(-3, 4):\n"
        "        for dx in range(-3, 4):\n"
        "          y0 = cy + dy + 3\n"
        "          x0 = cx + dx + 3\n"
        "          if y0 >= 0 and x0 >= 0 and y0 + 3 <= padded.size(2) and x0 + 3 <= padded.size(3):\n"
        "            d = padded[t, :, y0:y0 + 3, x0:x0 + 3] - q\n"
        "            s = float((d * d).sum().item())\n"
        "            if s < best:\n"
        "              best = s\n"
        "              bx = cx + dx\n"
        "              by = cy + dy\n"
        "      out[0, t, p, 0] = bx * 4.0\n"
        "      out[0, t, p, 1] = by * 4.0\n"
        "      out[0, t, p, 2] = 5.0\n"
        "      out[0, t, p, 3] = 5.0\n"
        "  return out\n");
}

// Finds at most one face: the box around all pixels of the first channel above 0.5, so two bright
// spots merge into one. The far sides get 1 added to lie past the last pixel. Five triples of x, y
// and 0.8 fill columns 6 to 20: a box from 100 to 200 puts the first x at 130. Both sides must be
// at least 64, or there is no row to write a found face into.
void writeFaceDetector(const std::filesystem::path& folder, const std::string& id) {
  write(folder / (id + "_detector.pt"),
        "def forward(self, x):\n"
        "  idx = torch.nonzero(x[0, 0] > 0.5)\n"
        "  n = (x.size(2) // 64) * (x.size(3) // 64) * 255\n"
        "  out = torch.zeros(1, n, 21)\n"
        "  count = torch.zeros(1)\n"
        "  if idx.size(0) > 0:\n"
        "    y0 = float(idx[:, 0].min().item())\n"
        "    y1 = float(idx[:, 0].max().item()) + 1.0\n"
        "    x0 = float(idx[:, 1].min().item())\n"
        "    x1 = float(idx[:, 1].max().item()) + 1.0\n"
        "    w = x1 - x0\n"
        "    h = y1 - y0\n"
        "    out[0, 0, 0] = x0\n"
        "    out[0, 0, 1] = y0\n"
        "    out[0, 0, 2] = x1\n"
        "    out[0, 0, 3] = y1\n"
        "    out[0, 0, 4] = 0.9\n"
        "    fx = [0.3, 0.7, 0.5, 0.35, 0.65]\n"
        "    fy = [0.35, 0.35, 0.55, 0.75, 0.75]\n"
        "    for k in range(5):\n"
        "      out[0, 0, 6 + 3 * k] = x0 + fx[k] * w\n"
        "      out[0, 0, 7 + 3 * k] = y0 + fy[k] * h\n"
        "      out[0, 0, 8 + 3 * k] = 0.8\n"
        "    count[0] = 1.0\n"
        "  return (out, count)\n");
  // Takes the first rows without comparing boxes, which is enough as the detector fills only row
  // 0. A 64 × 64 input has 255 rows, and all of them are kept.
  write(folder / (id + "_nms.pt"), "def forward(self, c):\n  return c[0, 0:256, :].contiguous()\n");
}

void writePhotoRestoration(const std::filesystem::path& folder, const std::string& id) {
  write(folder / (id + "_rest.pt"), "def forward(self, x, m):\n  return (x * 0.5 + 0.25) * (1.0 - m) + m * 0.5\n");
  write(folder / (id + "_scr.pt"), "def forward(self, x):\n  return (x[:, 0:1] > 0.95).float()\n");
  write(folder / (id + "_fe.pt"), "def forward(self, x):\n  return 1.0 - x\n");
  // The weights multiply: b = 0.2, e = 0.8 and r = c = 0.5 give 0.35.
  write(folder / (id + "_fe_blend.pt"), "def forward(self, b, e, r, c):\n  return b + (e - b) * r * c\n");
}

void writeReId(const std::filesystem::path& folder, const std::string& name) {
  // The matrix maps an output pixel to its source pixel, not the other way round. Rounded
  // positions are clamped into the picture and turned into one index, y · W + x: with W = 200, (5,
  // 2) reads element 405.
  write(folder / "warp_affine_crop.pt",
        "def forward(self, img, n):\n"
        "  H = img.size(2)\n"
        "  W = img.size(3)\n"
        "  u = torch.arange(112).float().reshape(1, 112).expand(112, 112)\n"
        "  v = torch.arange(112).float().reshape(112, 1).expand(112, 112)\n"
        "  x = torch.clamp(torch.round(n[0, 0] * u + n[0, 1] * v + n[0, 2]), 0, W - 1).long()\n"
        "  y = torch.clamp(torch.round(n[1, 0] * u + n[1, 1] * v + n[1, 2]), 0, H - 1).long()\n"
        "  flat = img[0].reshape(3, H * W)\n"
        "  return flat[:, (y * W + x).flatten()].reshape(1, 3, 112, 112)\n");
  // The 8 × 8 means of three channels give 192 numbers, and zeros fill up to 512. The vector is
  // not scaled to unit length.
  write(folder / (name + ".pt"),
        "def forward(self, crop):\n"
        "  pooled = torch.adaptive_avg_pool2d(crop, [8, 8]).flatten()\n"
        "  return torch.cat([pooled, torch.zeros(512 - 192)]).reshape(1, 512)\n");
}

// The copies keep the swapped outputs from sharing memory with the inputs.
void writeWeave(const std::filesystem::path& file) {
  write(file, "def forward(self, a, b):\n  return (b.clone(), a.clone())\n");
}

// Red 1 gives the logits −10 and 10, and red 0.5 gives 0 for both, which softmax turns into one
// half each.
void writeSegmentation(const std::filesystem::path& folder, const std::string& id) {
  write(folder / (id + ".pt"),
        "def forward(self, x):\n"
        "  r = x[:, 0:1]\n"
        "  return torch.cat([(0.5 - r) * 20.0, (r - 0.5) * 20.0], 1)\n");
  std::filesystem::create_directories(folder / "imgcvt");
  // writeSam1 writes a different network to this same path, so in a shared folder the later call
  // wins. Softmax over a single channel, as its decoders give, would be 1 everywhere.
  write(folder / "imgcvt/logits_to_masks_aa_F32.pt", "def forward(self, x):\n  return torch.softmax(x, 1)\n");
}

void writeMaskBlur(const std::filesystem::path& file) {
  write(file, "def forward(self, x, m):\n  return x * (0.5 + 0.5 * m)\n");
}

void writeImageHelpers(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder / "imgcvt");
  write(folder / "imgcvt/HWC-U8-RGB_TO_CHW-F32-RGB.pt",
        "def forward(self, x):\n  return x.permute(0, 3, 1, 2).float() / 255.0\n");
  // The result holds whole numbers from 0 to 255 but stays a float tensor, as do the other two
  // converters to U8 here.
  write(folder / "imgcvt/CHW-F32-RGB_TO_HWC-U8-RGB.pt",
        "def forward(self, x):\n  return torch.round(torch.clamp(x * 255.0, 0.0, 255.0)).permute(0, 2, 3, 1)\n");
  write(folder / "imgcvt/CHW-F32-RGB_TO_CHW-U8-RGB.pt",
        "def forward(self, x):\n  return torch.round(torch.clamp(x * 255.0, 0.0, 255.0))\n");
  write(folder / "imgcvt/CHW-F32-R_TO_HWC-U8-R.pt",
        "def forward(self, x):\n  return torch.round(torch.clamp(x * 255.0, 0.0, 255.0)).permute(0, 2, 3, 1)\n");
  write(folder / "imgcvt/HWC-U8-R_TO_CHW-F32-R.pt",
        "def forward(self, x):\n  return x.permute(0, 3, 1, 2).float() / 255.0\n");
  write(folder / "imgcvt/CHW-U8-RGB_TO_CHW-F32-RGB.pt", "def forward(self, x):\n  return x.float() / 255.0\n");
  // One minimum and one maximum over the whole tensor, not per channel.
  write(folder / "imgcvt/GET_IMAGE_STATS_F32.pt",
        "def forward(self, x):\n  return torch.stack([torch.min(x), torch.max(x)])\n");
}

// Each input needs a shape at the same index whose element count matches the data, since from_blob
// reads as many floats as the shape says. Inputs always arrive as floats, whatever the network
// takes in the kit.
std::vector<std::vector<float>> runDirect(const std::filesystem::path& file,
                                          const std::vector<std::vector<float>>& inputs,
                                          const std::vector<std::vector<int64_t>>& shapes) {
  torch::NoGradGuard noGradient;
  torch::jit::Module module = torch::jit::load(file.string());
  module.eval();
  std::vector<c10::IValue> arguments;
  // from_blob only points at the caller's memory; the clone gives the network its own, so an
  // in-place step cannot change the const inputs.
  for (size_t i = 0; i < inputs.size(); ++i)
    arguments.emplace_back(torch::from_blob(const_cast<float*>(inputs[i].data()), shapes[i]).clone());
  const c10::IValue value = module.forward(arguments);
  std::vector<torch::Tensor> outputs;
  // A network with several results returns a tuple, one with a single result a bare tensor; both
  // end up as a list.
  if (value.isTuple()) {
    for (const auto& element : value.toTupleRef().elements()) outputs.push_back(element.toTensor());
  } else {
    outputs.push_back(value.toTensor());
  }
  std::vector<std::vector<float>> results;
  for (auto& output : outputs) {
    // contiguous puts permuted results in reading order before the raw copy. Integer and half
    // outputs become floats too, exact for whole numbers up to 2^24.
    const torch::Tensor flat = output.contiguous().to(torch::kFloat).flatten();
    results.emplace_back(flat.data_ptr<float>(), flat.data_ptr<float>() + flat.numel());
  }
  return results;
}

}  // namespace test_models
