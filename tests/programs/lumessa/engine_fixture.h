// A world in folders of its own, with the console's lines collected, for the engine's tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "programs/lumessa/engine/messages.h"
#include "programs/lumessa/engine/sentences.h"
#include "programs/lumessa/engine/tokenizer.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/files/rules_files.h"
#include "programs/lumessa/files/rules_xml.h"
#include "programs/lumessa/seed/seed_grammar.h"
#include "programs/lumessa/shell/console_lines.h"
#include "support/libs/bin_folder.h"

namespace lumessa::testing {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumessa-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Collects what the engine prints while it exists.
class ConsoleCapture {
 public:
  ConsoleCapture() : lines_([] {}) {
    SetConsoleLineList(&lines_);
    SetChatOutputQueue(&lines_);
  }
  ~ConsoleCapture() {
    SetChatOutputQueue(nullptr);
    SetConsoleLineList(nullptr);
  }
  /// Every line shown since the last call, joined by newlines; the window commands among them go to `commands`.
  std::string Take() {
    std::string text;
    for (const ConsoleLine& line : lines_.TakeAll())
      if (line.code == kLineShow && line.text)
        text += *line.text + "\n";
      else if (!line.text)
        commands.push_back(line.code);
    return text;
  }
  /// The codes of the lines without text (window commands) taken so far.
  std::vector<uint32_t> commands;

 private:
  ConsoleLines lines_;
};

/// A program folder holding ground rules written from the seed table, and a user folder.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(program.path());
    RCLWorld seed(WorldFolders{program.path(), user.path()});
    AddSeedRules(seed);
    ASSERT_TRUE(WriteRulesXml(seed, program.File("lumessa_ground_rules.xml")));
  }

  /// A new world, as at a start of the program; the files it queued are run.
  std::unique_ptr<RCLWorld> Start() {
    auto world = std::make_unique<RCLWorld>(WorldFolders{program.path(), user.path()});
    started = LoadRulesAtStart(*world);
    queuedFiles = 0;
    while (EventPtr event = world->queue->Take(0)) {
      if (event->type == kEventRunFile) ++queuedFiles;
      HandleMessage(*world, std::move(event));
    }
    return world;
  }

  /// Types a line as the console does, and answers what the assistant printed for it.
  std::string Type(RCLWorld& world, const std::string& line) {
    console.Take();
    world.queue->Post(line.c_str(), kEventInput);
    HandleMessage(world, world.queue->Take(0));
    return console.Take();
  }

  /// The reply to a typed line, without the echo of the line, the reply's prefix and the final line break.
  std::string Reply(RCLWorld& world, const std::string& line) {
    const std::string said = Type(world, line);
    const size_t at = said.rfind("]: ");
    std::string reply = at == std::string::npos ? said : said.substr(at + 3);
    while (!reply.empty() && reply.back() == '\n') reply.pop_back();
    return reply;
  }

  /// Puts the program's own house rules into the program folder.
  void UseHouseRules() {
    WriteText(program.File("lumessa_house_rules.lma"), ReadText(BinFolder() + "/lumessa_house_rules.lma"));
  }

  ConsoleCapture console;
  ScratchFolder program, user;
  bool started = false;
  int queuedFiles = 0;
};

/// A started world with the program's house rules, for the tests that speak its sentences.
class HouseRulesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    UseHouseRules();
    world = Start();
  }
  std::string Reply(const std::string& line) { return EngineTest::Reply(*world, line); }

  std::unique_ptr<RCLWorld> world;
};

}  // namespace lumessa::testing
