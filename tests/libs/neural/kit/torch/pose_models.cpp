#include "libs/neural/kit/torch/pose_models.h"

#include <torch/script.h>

#include <cstring>
#include <string>
#include <vector>

#include "libs/neural/kit/torch/script_module.h"

namespace pose_models {
namespace {

void write(const std::filesystem::path& file, const std::string& source) {
  torch_test_models::saveScriptModule(file, source);
}

}  // namespace

namespace {

// A scene document as the pose networks give it: its characters, padded with NUL bytes to the scene size. Element
// types are given by number (0 bytes), as the source is compiled without Python's names.
const char* const kSceneBytes =
    "def scene(self, text: str):\n"
    "  codes = torch.zeros(512, dtype=0)\n"
    "  for i in range(len(text)):\n"
    "    codes[i] = ord(text[i])\n"
    "  return codes\n";

/// The bytes of `values` as a TorchScript byte tensor of 64 elements, zero after them. TorchScript cannot reinterpret
/// a tensor's bytes, so the data a pose network gives is written out in its source.
template <class T>
std::string dataLiteral(const std::vector<T>& values) {
  std::vector<uint8_t> bytes(64, 0);
  std::memcpy(bytes.data(), values.data(), values.size() * sizeof(T));
  std::string list;
  for (uint8_t byte : bytes) list += (list.empty() ? "" : ", ") + std::to_string(byte);
  return "torch.tensor([" + list + "], dtype=0)";
}

}  // namespace

void writeHeadPose(const std::filesystem::path& file) {
  std::vector<uint8_t> data(36);
  const float vertices[9] = {1, 0, 0, 0, 1, 0, 0, 0, 0};
  std::memcpy(data.data(), vertices, sizeof vertices);
  const int32_t triangle[3] = {0, 1, 2};
  data.insert(data.end(), reinterpret_cast<const uint8_t*>(triangle), reinterpret_cast<const uint8_t*>(triangle + 3));
  write(file, std::string(kSceneBytes) +
                  "def forward(self, frame, settings):\n"
                  "  s = settings.flatten()\n"
                  // TorchScript writes 1.0 as "1.", which JSON does not take: a trailing 0 keeps every form a number.
                  "  tf = str(float(s[0])) + '0'\n"
                  "  for i in range(1, 5):\n"
                  "    tf = tf + ', ' + str(float(s[i])) + '0'\n"
                  "  tf = tf + ', ' + str(float(frame.mean())) + '0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0'\n"
                  "  box = '[0, 0, ' + str(frame.size(3)) + ', ' + str(frame.size(2)) + ']'\n"
                  "  head = '{\"bbox\": ' + box + ', \"obj_tf\": [' + tf + '], '\n"
                  "  head = head + '\"vtxes\": {\"shape\": [3, 3], \"offset\": 0}, '\n"
                  "  head = head + '\"triangle_vtxes\": {\"shape\": [1, 3], \"offset\": 36}}'\n"
                  "  return self.scene('{\"objects\": [' + head + ']}'), " +
                  dataLiteral(data) + "\n");
}

void writeBodyPose(const std::filesystem::path& file) {
  write(file, std::string(kSceneBytes) +
                  "def forward(self, frame):\n"
                  "  person = '{\"keypoints_2d\": {\"offset\": 0, \"shape\": [1, 2]}, \"masks\": [{\"class\": "
                  "\"torso\", \"bbox\": [0, 0, ' + str(frame.size(3)) + ', 1], \"mask_buffer_offset\": 8}]}'\n"
                  "  return self.scene('{\"objects\": [' + person + ']}'), " +
                  dataLiteral(std::vector<float>{3.5f, 7.25f, 1.0f}) + "\n");
}

void writeBrokenPose(const std::filesystem::path& file) {
  write(file, std::string(kSceneBytes) +
                  "def forward(self, frame, settings):\n"
                  "  return self.scene('[1, 2'), torch.zeros(64, dtype=0)\n");
}

}  // namespace pose_models
