// Every example of docs/tessel.md writes what the page says it writes.
#include <gtest/gtest.h>

#include "core/base/files.h"
#include "scene/items/attributes/tracker.h"
#include "scene/items/mrvi.h"
#include "scene/project/project.h"
#include "script/objects/scene_interp.h"
#include "support/core/test_folders.h"
#include "support/script/run_tessel.h"

namespace {

struct Example {
  std::string code, output;
  int line;
};

/// Each block fenced as tessel, with the output block that follows it.
std::vector<Example> ReadExamples(const std::string& page) {
  std::vector<Example> examples;
  const auto block = [&](const std::string& fence, size_t from, size_t& end) -> std::optional<std::string> {
    const size_t start = page.find("```" + fence + "\n", from);
    if (start == std::string::npos) return std::nullopt;
    const size_t body = start + fence.size() + 4;
    end = page.find("\n```", body);
    return page.substr(body, end - body + 1);
  };
  size_t at = 0, end = 0;
  while (std::optional<std::string> code = block("tessel", at, end)) {
    const int line = 1 + int(std::count(page.begin(), page.begin() + long(at + (end - at)), '\n'));
    std::optional<std::string> output = block("output", end, end);
    if (!output) break;
    examples.push_back({*code, *output, line});
    at = end;
  }
  return examples;
}

/// The scene of the page: Camera01 on a shot of 10 frames, and Tracker1 seen at (0.25, -0.5) throughout.
struct PageScene {
  PageScene() {
    NewScene(scene);
    scene.Begin();
    scene.SetShotFrameCount(0, 10);
    scene.SetShotEnd(0, 9);
    scene.InterpolateObjPath(0, true);
    scene.InterpolateObjFOV(0, true);
    const int tracker = scene.NewTracker(0);
    scene.SetTkName(tracker, "Tracker1");
    scene.SetTkEnabled(tracker, 0, true);
    for (int frame = 0; frame < 10; ++frame)
      scene.SetTkPos(tracker, frame, TK_TRACKED | TK_ENABLED | TK_VALID, {0.25, -0.5});
  }
  ~PageScene() { scene.Cancel(); }

  MrvI scene;
};

TEST(DocumentationPage, HasExamples) {
  EXPECT_GE(ReadExamples(*ReadWholeFile(TestSourceFolder() + "/docs/tessel.md")).size(), 8u);
}

TEST(DocumentationPage, ExamplesWriteWhatThePageSays) {
  for (const Example& example : ReadExamples(*ReadWholeFile(TestSourceFolder() + "/docs/tessel.md"))) {
    // Each in a scene of its own, as the page sets it out.
    PageScene fresh;
    SceneInterp interp(&fresh.scene);
    // A page can't show whether the last line ends the output.
    const auto trimmed = [](std::string text) {
      while (text.ends_with('\n')) text.pop_back();
      return text;
    };
    EXPECT_EQ(trimmed(RunTessel(interp, example.code, "example.tsl")), trimmed(example.output))
        << "the example before line " << example.line << ":\n"
        << example.code;
  }
}

}  // namespace
