// Projects damaged by a byte or a few, opened as a user would, through the offer to recover them: each one either
// opens, draws and saves again, or is refused in a message. MORAVELLE_DAMAGED_PROJECTS gives another number of
// damaged copies than the few hundred of the default run, and MORAVELLE_DAMAGED_FIRST the seed of the first, so that
// a long run can be split.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "core/base/files.h"
#include "core/os/assertion.h"
#include "core/os/file_system.h"
#include "core/platform/window.h"
#include "engine/frames/open_shot.h"
#include "scene/items/mrvi.h"
#include "scene/items/user_interface.h"
#include "scene/project/project.h"
#include "support/app/app_test.h"
#include "support/core/shot_renderer.h"
#include "support/scene/recorded_messages.h"
#include "support/scene/solved_scene.h"

namespace {

using Bytes = std::string;

/// Changes one byte, a run of bytes, or a whole 32-bit field to a value that counts and type codes are made of.
Bytes Damage(const Bytes& original, unsigned seed) {
  std::mt19937 random(seed);
  Bytes damaged = original;
  const auto at = [&](size_t room) { return std::uniform_int_distribution<size_t>(0, damaged.size() - room)(random); };
  const auto byte = [&] { return static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random)); };
  switch (random() % 4) {
    case 0: {
      const size_t position = at(1);
      damaged[position] = static_cast<char>(damaged[position] ^ (1 << (random() % 8)));
      break;
    }
    case 1: damaged[at(1)] = byte(); break;
    case 2: {
      const size_t length = 2 + random() % 15, position = at(length);
      for (size_t i = 0; i < length; ++i) damaged[position + i] = byte();
      break;
    }
    default: {
      constexpr int32_t kValues[] = {0, 1, 2, 3, 4, 5, 6, 8, 12, 16, 24, 32, 35, 36, -1, 0x7fffffff, 0x10000, 100000};
      const int32_t value = kValues[random() % std::size(kValues)];
      std::memcpy(&damaged[at(4) & ~size_t{3}], &value, sizeof value);
    }
  }
  return damaged;
}

struct FailedCheck : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// A failed check of the program's own becomes this case's failure, and the next copy is tried.
[[noreturn]] void ThrowFailedCheck(const std::string& text) { throw FailedCheck(text); }

int EnvironmentNumber(const char* name, int otherwise) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : otherwise;
}

class DamagedProjectTest : public AppTest {
 protected:
  /// A solved scene on a short rendered shot, saved without compression as the preferences ship.
  Bytes SavedProject() {
    const synth::Shot footage(synth::ShotOptions{.width = 96, .height = 54, .frames = 12});
    EXPECT_TRUE(OpenShot(scene(), 0, footage.WriteSequence(folder.Path())));
    scene().Begin();
    MakeSolvedScene(scene(), {.frames = 12, .trackers = 12});
    scene().Accept("Solved scene");
    scene().save_file = folder.Path() + "/solved.mvi";
    EXPECT_TRUE(SaveProject(scene(), SaveMode::BatchResult));
    return ReadWholeFile(scene().save_file).value_or("");
  }

  /// Opens a damaged copy; if it opens, draws it at its first, middle and last frames and saves it again.
  void OpenDrawAndSave(const Bytes& damaged, unsigned seed) {
    const std::string path = folder.Path() + "/damaged.mvi";
    ASSERT_TRUE(WriteWholeFile(path, damaged));
    for (const char* stale : {"/damaged.recovery.mvi", "/resaved.mvi"}) DeleteFile(folder.Path() + stale);
    const auto messages = std::make_shared<RecordedMessages>();
    struct Restore {
      MrvI& scene;
      std::shared_ptr<app::IUserInterface> shown;
      ~Restore() { scene.ExchangeUserInterface(shown); }
    } restore{scene(), scene().ExchangeUserInterface(messages)};
    messages->answers = {app::kAnswerYes};
    scene().SetChangeCount(0);
    LoadProject(scene(), path);
    const std::string& opened = scene().save_file;
    if (opened.empty()) {
      ASSERT_FALSE(messages->messages.empty()) << "seed " << seed << ": refused without a word";
      const std::string& said = messages->messages.back();
      if (std::getenv("MORAVELLE_SHOW_REFUSALS")) std::printf("seed %u: %s\n", seed, said.c_str());
    } else {
      const int first = scene().GetShotStart(scene().ActiveShot()), last = scene().GetShotEnd(scene().ActiveShot());
      for (const int frame : {first, (first + last) / 2, last}) {
        scene().SetFrame(frame);
        scene().RedrawAll();
        drive::Settle();
      }
      scene().save_file = folder.Path() + "/resaved.mvi";
      SaveProject(scene(), SaveMode::BatchResult);
    }
    ASSERT_TRUE(IsWindow(mainWindow()));
  }
};

TEST_F(DamagedProjectTest, EveryDamagedCopyOpensOrIsRefusedInAMessage) {
  const Bytes original = SavedProject();
  ASSERT_GT(original.size(), 1000u);
  int opened = 0;
  const int copies = EnvironmentNumber("MORAVELLE_DAMAGED_PROJECTS", 300);
  const int first = EnvironmentNumber("MORAVELLE_DAMAGED_FIRST", 1);
  const AssertHandler handler = SetAssertHandler(ThrowFailedCheck);
  int failedChecks = 0;
  for (int seed = first; seed < first + copies; ++seed) {
    try {
      OpenDrawAndSave(Damage(original, seed), seed);
    } catch (const FailedCheck& check) {
      ADD_FAILURE() << "seed " << seed << ": " << check.what();
      if (++failedChecks == 10) break;
      continue;
    }
    if (HasFatalFailure()) break;
    opened += !scene().save_file.empty();
  }
  SetAssertHandler(handler);
  // Most damage lands in values that the load takes as they are, or mends.
  EXPECT_GT(opened, copies / 4);
  std::printf("%d of %d damaged copies opened\n", opened, copies);
}

}  // namespace
