// The one object that holds the whole state of the rules engine; every procedure receives it. The shell makes it at
// start, the engine thread hands it one event at a time, and it is destroyed at the end. All of it is used on the
// engine thread only, except the input queue (locked) and the halt request, which the console thread sets.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/xml.h"
#include "programs/lumessa/engine/parser.h"
#include "programs/lumessa/engine/resolver.h"
#include "programs/lumessa/engine/rule_base.h"
#include "programs/lumessa/engine/sentences.h"
#include "programs/lumessa/engine/well_known_atoms.h"
#include "programs/lumessa/link/session.h"
#include "programs/lumessa/shell/event_queue.h"

namespace lumessa {

/// A block of steps being run; the recorded procedures derive their state from it.
struct BlockRecord {
  virtual ~BlockRecord() = default;
  /// How many steps have run, and the scope step n (from 1) ended with, null when it has none.
  virtual int StepCount() const { return 0; }
  virtual const Resolver* StepScope(int) const { return nullptr; }
};

struct HistoryRecord {
  int32_t number = 0;
  AtomList words;
  std::unique_ptr<Resolver> resolver;
};

/// The engine's usage record: an XML record whose root carries a `rules_version`.
struct UsageLog {
  UsageLog() : record(std::make_shared<XmlNode>()) { record->name = "usage"; }
  void SetRulesVersion(double version);
  XmlNodePtr record;
  int64_t stamp = 0;
};

/// Where the engine's files are; by default the program's folder and the user folder of the process.
struct WorldFolders {
  std::string program;
  std::string user;
  static WorldFolders Default();
};

class RCLWorld {
 public:
  explicit RCLWorld(WorldFolders folders = WorldFolders::Default());
  ~RCLWorld();
  RCLWorld(const RCLWorld&) = delete;
  RCLWorld& operator=(const RCLWorld&) = delete;

  RuleAtom* Wk(WK slot) const { return wellKnown[size_t(slot)]; }
  RuleAtom* Intern(std::string_view text, WK space) { return dict->Intern(text, Wk(space)); }
  /// The user token of this world's user folder.
  int64_t UserToken() const;
  /// While the house rules run, what they define is the program's, not the user's (creator neither 0, the ground
  /// rules', nor the user's token), so it is not saved with the user's own rules.
  static constexpr int64_t kHouseCreator = 1;
  bool makingHouseRules = false;

  const WorldFolders folders;

  std::shared_ptr<EventQueue> queue;  // shared with the threads that time waits
  std::string worldFile;
  std::unique_ptr<RCLDict> dict;
  WellKnownAtoms wellKnown{};
  /// The references that keep the well-known atoms and the procedure atoms alive while the world lives.
  std::vector<AtomRef> keptAtoms;
  std::unique_ptr<RuleBase> ruleBase;
  std::unique_ptr<SentenceParser> parser;
  std::unique_ptr<Resolver> resolver;
  std::vector<std::unique_ptr<Resolver>> savedResolvers;
  std::unique_ptr<BlockRecord> currentBlock;
  std::unique_ptr<LumessaSession> session;
  double rulesVersion = 0;
  int64_t groundStamp = 0, houseSystemStamp = 0, houseUserStamp = 0;

  const EngineEvent* currentMessage = nullptr;
  int32_t lastItemId = 0;
  std::string lastControlItem;
  int32_t lastMenuId = 0;
  std::string lastMenuItem;
  int32_t lastWindowId = 0;
  std::string lastWindowTitle;
  std::string lastUIEvent;
  std::string lastControlText;
  std::string lastWaitEvent;
  int32_t typedInput = 0;

  StringList showList, sayList;
  int32_t speechOn = 1;
  StringList warnings;
  StringList parseHints;
  int32_t sentenceNumber = 0;
  int32_t historyLimit = 100;
  std::vector<HistoryRecord> history;
  ValuePtr lastAmbiguity;
  /// An export that found its file already there: it waits for the next sentence to say yes (replace it) or no, as
  /// the file panel asks before it replaces a file.
  struct PendingReplace {
    std::string file, exporter;
    int32_t askedAt = 0;  // the sentence that asked
  };
  std::optional<PendingReplace> pendingReplace;
  /// The unit declared for the attribute read last in this sentence, and whether the sentence's answer has been said
  /// with it already: "what is the error of tracker 3" answers as the panels show it, "0.25 pixels".
  std::string lastReadUnit;
  bool answerSaid = false;
  int32_t historyCursor = 1;
  int32_t historyCursorFresh = 1;
  int32_t debugLevel = 0;
  int32_t regression = 0;
  WeakRulePtr blockRule;
  int32_t blockStep = 0;
  int32_t blockMode = 0;  // 0 none, 1 running a block, 3 or 4 recording or editing one
  ValuePtr newRuleContext;
  int32_t axisMode = 0;
  std::atomic<int> running = 1;
  std::atomic<int> haltRequested = 0;
  /// Set when the engine is being stopped: waits on the main program end at once.
  std::atomic<int> stopping = 0;
  int32_t eventDone = 0;
  std::unique_ptr<UsageLog> cloudLog;
  /// Set when the engine thread has ended.
  std::atomic<int> done = 0;
};

/// The nearest named colour rule to a packed colour, or null.
Rule* FindNearestColorRule(RCLWorld& world, uint32_t color);

}  // namespace lumessa
