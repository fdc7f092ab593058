#include "engine/autotrack/blips/nn_blips.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/os/assertion.h"
#include "engine/autotrack/screen/green_screen.h"
#include "engine/frames/shot_cache.h"
#include "engine/tracking/tracking_services.h"
#include "scene/items/attributes/shot.h"
#include "scene/items/scene_db.h"

namespace {

double OrDefault(double value, double fallback) { return value != 0 ? value : fallback; }

/// The density rule: of the blips found, the strongest, about density × pixels of them, by amplitude steps of 128,
/// none below the minimum amplitude. `counts` holds the number of found blips in each step.
void KeepDensestBlips(const std::vector<Blip>& found, const std::array<int, 512>& counts, int width, int height,
                      double density, double minimumAmplitude, std::vector<Blip>& blips) {
  int k = int(minimumAmplitude * 512);
  int keepers = 0;  // the counts from the top step down to k
  if (k <= 511) {
    const double wanted = std::rint(double(width) * density * height);
    for (int bin = 511; bin >= std::max(k, 0); --bin) {
      keepers += counts[size_t(bin)];
      if (keepers >= wanted) {
        k = bin;
        break;
      }
    }
  }
  blips.clear();
  for (const Blip& blip : found)
    if (blip.amplitude >= 128 * k) blips.push_back(blip);
  // The counts must follow every blip the green-screen filter drops.
  if (int(blips.size()) != keepers) AssertFailed("j == keepers");
}

}  // namespace

const NNModelSpec* NNBlipDetector::ModelOf(const MrvI& scene, int shot) {
  const std::string name = Db(scene).GetS(SHOT, shot, SHOT_NN_MODEL);
  if (name.empty()) return nullptr;
  const NNModelSpec* spec = FindNNModel(NNModelList(), name);
  return spec && spec->kind != 0 ? spec : nullptr;
}

NNBlipDetector::NNBlipDetector(MrvI& scene, int shot, const NNModelSpec& model) : scene_(scene), spec_(model) {
  Scene& db = Db(scene);
  // The shot's own tile settings win; the tiles then grow by the margin that the network eats.
  if (const int width = db.Get<int>(SHOT, shot, SHOT_NN_TILE_WIDTH)) spec_.tileWidth = width;
  if (const int height = db.Get<int>(SHOT, shot, SHOT_NN_TILE_HEIGHT)) spec_.tileHeight = height;
  if (const int batch = db.Get<int>(SHOT, shot, SHOT_NN_TILES_PER_BATCH)) spec_.tilesPerBatch = batch;
  spec_.tileWidth += spec_.kernelSize - 1;
  spec_.tileHeight += spec_.kernelSize - 1;
  if (spec_.parityRequirement >= 0) {
    if ((spec_.tileWidth & 1) != spec_.parityRequirement) ++spec_.tileWidth;
    if ((spec_.tileHeight & 1) != spec_.parityRequirement) ++spec_.tileHeight;
  }
  density_ = OrDefault(db.Get<double>(SHOT, shot, SHOT_NN_BLIP_DENSITY), 0.002);
  minimumAmplitude_ = OrDefault(db.Get<double>(SHOT, shot, SHOT_NN_MIN_AMPLITUDE), 0.02);
  if (spec_.inputChannels != 1 || spec_.outputChannels != 1) {
    error_ = "The neural-net blip model " + spec_.name + " must take and give one channel";
    return;
  }
  // The neural matcher's network is not needed while the shot's blips are found, and its memory is.
  ReleaseLearnedTrackerModel();
  const double contrast = OrDefault(db.Get<double>(SHOT, shot, SHOT_NN_MIN_CONTRAST), 0.04);
  CopyNNRunSettings(spec_);
  spec_.network = std::make_shared<NNSession>();
  ready_ = spec_.network->Open(spec_, error_) && spec_.network->SetMinContrast(contrast, error_);
}

void NNBlipDetector::NNPrepareInput(const ImgBuffer& image, NNInput& input) {
  const int width = image.Width(), height = image.Height();
  input.width = width;
  input.height = height;
  input.values.resize(size_t(width) * height);
  for (int y = 0; y < height; ++y) {
    float* row = &input.values[size_t(y) * width];
    image.GetRowLuma(0, y, width, row);
    for (int x = 0; x < width; ++x) row[x] = 254 * row[x] - 127;
  }
}

bool NNBlipDetector::Prepare(int shot, int frame, NNInput& input) const {
  const ImgPtr image = GetShotCache(scene_, shot).GetImage(frame);
  if (!image) return false;
  NNPrepareInput(*image, input);
  return true;
}

bool NNBlipDetector::Infer(const NNInput& input, NNResponse& response) {
  response.width = input.width;
  response.height = input.height;
  return NNInferImage(input.values, input.width, input.height, response.values);
}

// The frame is cut into tiles that overlap by the margin, so that the outputs, each a margin smaller on every side,
// cover the frame less its border.
bool NNBlipDetector::NNInferImage(const std::vector<float>& input, int width, int height, std::vector<float>& output) {
  // The tile plan comes from the session's copy of the model, which is what the network was opened with.
  const NNModelSpec& net = spec_.network && spec_.network->Description() ? *spec_.network->Description() : spec_;
  const int g = spec_.network->Margin(), tw = net.tileWidth, th = net.tileHeight;
  const int hx = tw - 2 * g, hy = th - 2 * g;
  if (hx <= 0 || hy <= 0 || width <= 2 * g || height <= 2 * g) {
    error_ = "The neural-net blip model's tiles are too small for its kernel";
    return false;
  }
  const int columns = (width - 2 * g + hx - 1) / hx, rows = (height - 2 * g + hy - 1) / hy;
  const int tiles = columns * rows;
  // The batch keeps its size for the last, partly filled one, as the network was told.
  const int batch = net.tilesPerBatch > 0 ? net.tilesPerBatch : tiles;
  const bool channelFirst = net.channelAxis == 1;
  output.assign(size_t(width) * height, 0.0f);
  std::lock_guard lock(runLock_);
  // One channel, before or after the rows and columns: the tiles' rows lie alike in memory either way.
  tensor_ = channelFirst ? AcquireHostTensor(std::move(tensor_), 4, batch, 1, th, tw)
                         : AcquireHostTensor(std::move(tensor_), 4, batch, th, tw, 1);
  if (!tensor_) {
    error_ = "ERROR: Can't allocate tensor";
    return false;
  }
  for (int first = 0; first < tiles; first += batch) {
    std::fill_n(tensor_->data, tensor_->count, 0.0f);
    for (int t = 0; t < batch && first + t < tiles; ++t) {
      const int x0 = hx * ((first + t) % columns), y0 = hy * ((first + t) / columns);
      for (int r = 0; r < th && y0 + r < height; ++r) {
        const int n = std::min(tw, width - x0);
        std::copy_n(&input[size_t(y0 + r) * width + x0], n, tensor_->data + (size_t(t) * th + r) * tw);
      }
    }
    const std::unique_ptr<HostTensor> result = spec_.network->Run(tensor_.get(), error_);
    if (!result) return false;
    const int ow = channelFirst ? result->n3 : result->n2, oh = channelFirst ? result->n2 : result->n1;
    for (int t = 0; t < batch && first + t < tiles; ++t) {
      const int x0 = hx * ((first + t) % columns), y0 = hy * ((first + t) / columns);
      for (int r = 0; r < oh && y0 + g + r < height - g; ++r) {
        const int n = std::min(ow, width - g - (x0 + g));
        std::copy_n(result->data + (size_t(t) * oh + r) * ow, n, &output[size_t(y0 + g + r) * width + x0 + g]);
      }
    }
  }
  return true;
}

void NNBlipDetector::NNExtractBlips(int shot, int frame, const std::vector<float>& response, int width, int height,
                                    std::vector<Blip>& blips) const {
  const int m = spec_.network->Margin();
  const auto at = [&](int x, int y) { return response[size_t(y) * width + x]; };
  std::array<int, 512> counts{};
  std::vector<Blip> found;
  // The peak test reads each pixel's eight neighbours, so the scan keeps at least one pixel from the edge even
  // for a network with no margin.
  for (int y = std::max(m, 1); y < height - std::max(m, 1); ++y)
    for (int x = std::max(m, 1); x < width - std::max(m, 1); ++x) {
      const float p = at(x, y);
      if (!(p > minimumAmplitude_)) continue;
      const float ul = at(x - 1, y - 1), u = at(x, y - 1), ur = at(x + 1, y - 1), l = at(x - 1, y);
      const float r = at(x + 1, y), dl = at(x - 1, y + 1), d = at(x, y + 1), dr = at(x + 1, y + 1);
      if (!(p > ul && p > u && p > ur && p > l && p >= r && p >= dl && p >= d && p >= dr)) continue;
      if ((r < p) + (dl < p) + (d < p) + (dr < p) < 3) continue;
      const int strength = std::clamp(int(std::lround(65535 * (0.5 * p + 0.125 * (u + l + r + d)))), 0, 65535);
      ++counts[size_t(strength / 128)];
      const float dx = (l - p) + (r - p) != 0 ? 0.5f * (l - r) / ((l - p) + (r - p)) : 0;
      const float dy = (u - p) + (d - p) != 0 ? 0.5f * (u - d) / ((u - p) + (d - p)) : 0;
      Blip blip;
      blip.u = float(2 * (x + dx + 0.5) / width - 1);
      blip.v = float(2 * (y + dy + 0.5) / height - 1);
      blip.type = kNNBlip;
      blip.size = uint16_t(2 * m + 1);
      blip.amplitude = uint16_t(strength);
      found.push_back(blip);
    }
  if (Db(scene_).Get<bool>(SHOT, shot, SHOT_SCNENA)) FilterByGreenScreen(scene_, shot, frame, found, 0, counts, 7);
  KeepDensestBlips(found, counts, width, height, density_, minimumAmplitude_, blips);
}
