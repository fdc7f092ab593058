#include "core/base/assistant_proof.h"

#include <charconv>

#include "core/base/random.h"
#include "core/base/strings.h"

namespace {

// Fixed values mixed into the generator between its steps; the listener's check uses the same.
constexpr uint32_t kSeedMix = 0x4C4D4131, kHighMix = 0x9E3779B9, kLowMix = 0x7F4A7C15;

}  // namespace

std::string AssistantAnswer(uint64_t challenge) {
  const uint32_t low = uint32_t(challenge), high = uint32_t(challenge >> 32);
  RRand48 generator(int32_t(low ^ kSeedMix));
  // Each half of the challenge is mixed into the state with the output before it: the generator starts again from
  // their combination.
  generator.Seed(int32_t(uint32_t(generator.NextBits()) ^ high ^ kHighMix));
  generator.Seed(int32_t(uint32_t(generator.NextBits()) ^ low ^ kLowMix));
  const uint32_t first = uint32_t(generator.NextBits());
  const uint32_t second = uint32_t(generator.NextBits());
  return StringPrintf("%08X%08X", first, second);
}

std::optional<uint64_t> ParseAssistantChallenge(std::string_view text) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
  if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
  return value;
}
