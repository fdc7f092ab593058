#include "core/base/assistant_proof.h"

#include <charconv>

#include "core/base/strings.h"

std::string AssistantAnswer(uint64_t challenge) {
  uint64_t x = challenge ^ 0x9E3779B97F4A7C15ull;
  for (int round = 0; round < 4; ++round) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
  }
  return StringPrintf("%016llX", static_cast<unsigned long long>(x));
}

std::optional<uint64_t> ParseAssistantChallenge(std::string_view text) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
  if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
  return value;
}
