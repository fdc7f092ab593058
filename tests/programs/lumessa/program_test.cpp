/*
 * Runs the assistant as a separate program with `--version`, and asks the linked speech
 * synthesizer for its version directly.
 */
#include <gtest/gtest.h>

#include "programs/lumessa/speech/synthesizer.h"
#include "support/libs/run_program.h"

// The main program starts the assistant from its own folder.
TEST(Lumessa, RunsFromTheProgramFolder) {
  const ProgramRun run = RunProgram("lumessa", {"--version"});
  EXPECT_EQ(run.status, 0);
  // A result of 0 means the output begins with the name, not merely contains it.
  EXPECT_EQ(run.output.rfind("lumessa", 0), 0u) << run.output;
}

TEST(LumessaSpeech, TheSynthesizerAnswers) {
  const std::string version = lumessa::speech::SynthesizerVersion();
  EXPECT_NE(version.find_first_of("0123456789"), std::string::npos) << version;
}
