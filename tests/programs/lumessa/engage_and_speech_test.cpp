// Engage words on the input line, and spoken replies captured as WAV.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine_fixture.h"
#include "programs/lumessa/shell/engage.h"
#include "programs/lumessa/shell/speech_queue.h"
#include "programs/lumessa/speech/speech.h"
#include "programs/lumessa/speech/word_stop.h"

namespace lumessa::testing {
namespace {

TEST(EngageTest, AWordCountsAtTheEndAfterANonLetter) {
  struct Case {
    const char* text;
    int at;
  };
  const Case cases[] = {
      {"open the shot please  ", 14},
      {"please", 0},
      {"open, please", 6},
      {"xplease", -1},
      {"open 2please", -1},
      {"open Please", -1},
      {"pleasex", -1},
      {"open please now", -1},
      {"", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(FindEngageWord(c.text, "please"), c.at) << c.text;
  EXPECT_EQ(FindEngageWord("anything", ""), -1);
}

TEST(EngageTest, TheLineIsSentOrEmptiedOnceItStaysUnchangedPastTheDelay) {
  EngageState state;
  EXPECT_EQ(state.Check("open please", 0).action, EngageAction::None);  // off until a rule turns it on
  state.SetMode(kEngageManual);
  EXPECT_EQ(state.Check("open please", 0).action, EngageAction::None);
  state.SetMode(kEngageWords);
  EXPECT_EQ(state.Check("open the shot please  ", 10.0).action, EngageAction::None);
  EXPECT_EQ(state.Check("open the shot please  ", 11.9).action, EngageAction::None);
  const EngageDecision sent = state.Check("open the shot please  ", 12.1);
  EXPECT_EQ(sent.action, EngageAction::Send);
  EXPECT_EQ(sent.line, "open the shot ");

  // Typing in the meantime starts the wait again; the cancellation word empties the line.
  EXPECT_EQ(state.Check("cancel", 20.0).action, EngageAction::None);
  EXPECT_EQ(state.Check("no cancel", 21.5).action, EngageAction::None);
  EXPECT_EQ(state.Check("no cancel", 23.0).action, EngageAction::None);
  EXPECT_EQ(state.Check("no cancel", 23.6).action, EngageAction::Empty);

  // With no delay the second look at the same text acts.
  state.SetDelay(0);
  state.SetMode(kEngageWords);
  EXPECT_EQ(state.Check("go please", 30.0).action, EngageAction::None);
  EXPECT_EQ(state.Check("go please", 30.001).action, EngageAction::Send);
}

/// The samples of a WAV file written by the capture, without its header.
std::string Samples(const std::string& path) {
  const std::string bytes = ReadText(path);
  return bytes.size() > 44 ? bytes.substr(44) : std::string();
}

/// Speaks the texts through the speech queue, as the shell does, into a WAV file; waits until all are spoken.
std::string SpeakAll(const std::string& path, const std::vector<std::string>& texts) {
  speech::SetSpeechCapture(path);
  {
    SpeechQueueRunner runner;
    const int before = speech::SpokenCount();
    for (const std::string& text : texts) runner.Queue().Append(text.c_str(), kLineSpeak);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (speech::SpokenCount() < before + int(texts.size()) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  speech::SetSpeechCapture("");
  return Samples(path);
}

TEST(SpeechTest, TwoRepliesAreSpokenOneAfterTheOther) {
  ScratchFolder folder;
  const std::string first = SpeakAll(folder.File("first.wav"), {"The camera is solved."});
  const std::string second = SpeakAll(folder.File("second.wav"), {"Two hundred trackers."});
  const std::string both = SpeakAll(folder.File("both.wav"), {"The camera is solved.", "Two hundred trackers."});
  ASSERT_GT(first.size(), 1000u);
  ASSERT_GT(second.size(), 1000u);
  // Neither cut the other short: the capture holds as much voice as the two replies alone (the synthesizer's state
  // changes a few samples where they meet).
  EXPECT_NEAR(double(both.size()), double(first.size() + second.size()), 0.01 * double(both.size()));

  // Without the queue, a reply started while another is spoken replaces it: less voice than both. The first reply is
  // long enough that it can't be over before the second arrives, however loaded the machine.
  std::string longReply;
  for (int i = 0; i < 20; ++i) longReply += "The tracker number " + std::to_string(i) + " is solved and valid. ";
  const std::string longAlone = SpeakAll(folder.File("long.wav"), {longReply});
  speech::SetSpeechCapture(folder.File("replaced.wav"));
  const int before = speech::SpokenCount();
  speech::Speak(longReply);
  speech::Speak("Two hundred trackers.");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (speech::IsSpeaking() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  speech::SetSpeechCapture("");
  EXPECT_EQ(speech::SpokenCount(), before + 1);
  EXPECT_LT(Samples(folder.File("replaced.wav")).size(), longAlone.size() + second.size());
}

TEST(SpeechTest, AStopEndsTheVoiceWhereTheNextWordStarts) {
  // A synthesis of the test's own: blocks of 100 samples at 1000 a second, so that a millisecond is a sample, and
  // words starting at 0, 150, 420 and 600.
  const std::vector<std::vector<int>> blocks = {{0}, {150}, {}, {}, {420}, {}, {600}};
  const struct {
    int askedBefore;  // the block before which the stop is asked; -1 for none
    int kept;         // the samples kept in all
    bool stopped;
  } cases[] = {
      {-1, 700, false},  // never asked: the whole text
      {0, 0, true},      // before the first word: nothing
      {1, 150, true},    // mid-block: up to the start in that block
      {2, 420, true},    // a block without a start runs on to the next one that has one
      {6, 600, true},    // a start at the first sample of a block keeps none of it
  };
  for (const auto& c : cases) {
    speech::WordStop cut;
    cut.Start(1000);
    int kept = 0;
    bool stopped = false;
    for (size_t i = 0; i < blocks.size() && !stopped; ++i) {
      if (int(i) == c.askedBefore) cut.Ask();
      for (const int start : blocks[i]) cut.AddWordStart(start);
      kept += cut.Keep(100, &stopped);
    }
    EXPECT_EQ(kept, c.kept) << c.askedBefore;
    EXPECT_EQ(stopped, c.stopped) << c.askedBefore;
  }
}

TEST(SpeechTest, StoppingDropsTheQueuedReplies) {
  ScratchFolder folder;
  speech::SetSpeechCapture(folder.File("stopped.wav"));
  const int before = speech::SpokenCount();
  // A reply of some minutes of speech: even made faster than it is heard, it is still being made when it stops.
  std::string longReply;
  for (int i = 0; i < 60; ++i) longReply += "The tracker number " + std::to_string(i) + " is solved and valid. ";
  {
    SpeechQueueRunner runner;
    for (const std::string& text : {longReply, std::string("Second."), std::string("Third.")})
      runner.Queue().Append(text.c_str(), kLineSpeak);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!speech::IsSpeaking() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    speech::StopSpeaking();
    while (speech::IsSpeaking() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The runner looks at its queue every 250 ms: give it two looks to show that nothing is left to start.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_FALSE(speech::IsSpeaking());
  }
  speech::SetSpeechCapture("");
  EXPECT_EQ(speech::SpokenCount(), before);
}

}  // namespace
}  // namespace lumessa::testing
