#include "programs/lumessa/engine/user_token.h"

#include <cstring>
#include <map>
#include <mutex>

#include "core/base/files.h"
#include "core/base/random.h"
#include "programs/lumessa/engine/rule.h"

namespace lumessa {
namespace {

constexpr int kHighHalfFoldSteps = 4;

}  // namespace

void TokenCheckWords(int64_t token, uint32_t words[2]) {
  RRand48 generator{static_cast<int32_t>(static_cast<uint32_t>(token))};
  // The high half is folded into the stream during a few warm-up steps, so that tokens that differ only there get
  // other check words.
  const uint32_t high = uint32_t(uint64_t(token) >> 32);
  int32_t fold = 0;
  for (int step = 0; step < kHighHalfFoldSteps; ++step) fold ^= generator.Next();
  generator.Seed(int32_t(uint32_t(fold) ^ high ^ 0x5A17C0DEu));
  words[0] = uint32_t(generator.NextBits());
  words[1] = uint32_t(generator.NextBits());
}

int64_t UserToken(const std::string& userFolder) {
  static std::mutex lock;
  static std::map<std::string, int64_t> known;
  std::lock_guard guard(lock);
  if (auto it = known.find(userFolder); it != known.end()) return it->second;

  const std::string path = userFolder + "/usertoken.dat";
  if (const std::optional<std::string> bytes = ReadWholeFile(path); bytes && bytes->size() >= 16) {
    int64_t token;
    uint32_t stored[2], expected[2];
    std::memcpy(&token, bytes->data(), 8);
    std::memcpy(stored, bytes->data() + 8, 8);
    TokenCheckWords(token, expected);
    if (stored[0] == expected[0] && stored[1] == expected[1]) return known[userFolder] = token;
  }
  const int64_t token = NewRuleId();
  uint32_t words[2];
  TokenCheckWords(token, words);
  char bytes[16];
  std::memcpy(bytes, &token, 8);
  std::memcpy(bytes + 8, words, 8);
  WriteWholeFile(path, std::string_view(bytes, 16));  // a token that can't be kept is made again next time
  return known[userFolder] = token;
}

}  // namespace lumessa
