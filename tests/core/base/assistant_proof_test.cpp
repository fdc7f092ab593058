// The assistant's answer to the listener's challenge, against the generator's outputs worked out apart from this code.
#include <gtest/gtest.h>

#include "core/base/assistant_proof.h"

TEST(AssistantProof, AnswersTwoGeneratorOutputsOfTheChallenge) {
  const struct {
    uint64_t challenge;
    const char* answer;
  } cases[] = {
      {0, "13C5FB41D804C20C"},
      {1, "EC1F10479861D0C4"},
      {9876543210123456789ull, "178A40F2B751B72E"},
      {0xFFFFFFFFFFFFFFFFull, "1E313BFFB0D988E3"},
      {1ull << 32, "91A9B9073C27B9DC"},  // only the high half differs from 0
  };
  for (const auto& c : cases) EXPECT_EQ(AssistantAnswer(c.challenge), c.answer) << c.challenge;
}
