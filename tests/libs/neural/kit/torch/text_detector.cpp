// The open-vocabulary detector of the text-prompt tests, shared by the kit's tests and the program's.
#include <torch/script.h>

#include "libs/neural/kit/torch/script_module.h"
#include "libs/neural/kit/torch/test_models.h"

namespace test_models {
namespace {

void write(const std::filesystem::path& file, const std::string& source) {
  torch_test_models::saveScriptModule(file, source);
}

}  // namespace

void writeTextDetector(const std::filesystem::path& folder, const std::string& name) {
  // Only the ids shape the result: a token with id 7 becomes a row of 256 features of 7.0. The
  // mask and positions are accepted but ignored.
  write(folder / (name + "_bert.pt"),
        "def forward(self, ids, mask, positions):\n"
        "  return ids.float().reshape([1, ids.size(1), 1]).expand([1, ids.size(1), 256]).contiguous()\n");
  // The input must be 100 × 150, because its channel mean is joined to 255 zero channels of that
  // size. The eight results come in the order the decoder takes them, f0 to f3, then p0 to p3.
  write(folder / (name + "_dino.pt"),
        "def forward(self, x):\n"
        "  g = x.mean(1, True)\n"
        "  f0 = torch.cat([g, torch.zeros(1, 255, 100, 150)], 1)\n"
        "  z0 = torch.zeros(1, 256, 100, 150)\n"
        "  z1 = torch.zeros(1, 256, 50, 75)\n"
        "  z2 = torch.zeros(1, 256, 25, 38)\n"
        "  z3 = torch.zeros(1, 256, 13, 19)\n"
        "  return (f0, z1, z2, z3, z0, z1, z2, z3)\n");
  // Boxes are centre and size as fractions of the image. Bright columns 30 to 59 give x0 = 0.2 and
  // x1 = 60 / 150 = 0.4, so centre 0.3 and width 0.2. Some pixel must exceed 0.2, since the
  // minimum of an empty tensor raises an error. Query 2 is 1.2 wide and reaches from −0.1 to 1.1.
  write(folder / (name + "_dec.pt"),
        "def forward(self, f0, f1, f2, f3, p0, p1, p2, p3, text, positions, mask):\n"
        "  n = text.size(1)\n"
        "  Q = 4\n"
        "  g = f0[0, 0]\n"
        "  ys = torch.nonzero(g.amax(1) > 0.2).flatten()\n"
        "  xs = torch.nonzero(g.amax(0) > 0.2).flatten()\n"
        "  x0 = xs.min().float() / 150.0\n"
        "  x1 = (xs.max().float() + 1.0) / 150.0\n"
        "  y0 = ys.min().float() / 100.0\n"
        "  y1 = (ys.max().float() + 1.0) / 100.0\n"
        "  tokens = torch.zeros(1, 900, n)\n"
        "  tokens[0, 0, :] = 1.0\n"
        "  scores = torch.tensor([[0.9, 0.3, 0.5, 0.4]])\n"
        "  boxes = torch.zeros(1, Q, 4)\n"
        "  boxes[0, 0] = torch.stack([(x0 + x1) * 0.5, (y0 + y1) * 0.5, x1 - x0, y1 - y0])\n"
        "  boxes[0, 2] = torch.tensor([0.5, 0.5, 1.2, 1.0])\n"
        "  return (tokens, scores, boxes)\n");
}

}  // namespace test_models
