// Events in sentences: the event being handled described by its parts, the last ones seen, waiting inside a sentence
// for one type of event while the others are handled, start-up rules, and the order in which event rules run.
#include <sstream>

#include "engine_fixture.h"
#include "programs/lumessa/engine/events.h"
#include "programs/lumessa/engine/rule.h"
#include "programs/lumessa/engine/rule_base.h"

namespace lumessa::testing {
namespace {

class EventsTest : public HouseRulesTest {
 protected:
  /// Handles the events as the engine thread does, and answers what was shown meanwhile.
  std::string Handle(const std::vector<EngineEvent>& events) {
    console.Take();
    for (const EngineEvent& e : events)
      world->queue->PostUnique(e.type, e.name ? e.name->c_str() : nullptr, e.value, e.text ? e.text->c_str() : nullptr,
                               false);
    while (EventPtr event = world->queue->Take(0)) HandleMessage(*world, std::move(event));
    // Without the diagnostic lines of the notifications.
    std::string shown, line;
    for (std::istringstream lines(console.Take()); std::getline(lines, line);)
      if (!line.starts_with("snoop ")) shown += line + "\n";
    return shown;
  }
  static EngineEvent Typed(const std::string& line) { return {kEventInput, line, 0, std::nullopt}; }
  static EngineEvent Menu(int command, int code, const std::string& name) {
    return {kEventMenu, "1a2b", int32_t(uint32_t(code) << 16 | uint32_t(command)), name};
  }
  static EngineEvent Control(int id, const std::string& name) { return {kEventControl, "1a2b", id, name}; }
  static EngineEvent WindowOpened(int id, const std::string& name) { return {kEventWindowOpened, "c0", id, name}; }
  /// The rule made by the last definition.
  Rule* Newest() { return world->ruleBase->ActiveAt(world->ruleBase->ActiveCount() - 1); }
};

TEST_F(EventsTest, TheEventBeingHandledIsDescribedByItsParts) {
  Reply("let \"process menu event\" mean say the event 's menu name");
  Reply("let \"process menu event\" mean say the event 's menu command number");
  Reply("let \"process menu event\" mean say the event 's notification code");
  Reply("let \"process menu event\" mean say the event type");
  Reply("let \"process control event\" mean say the event 's control class");
  Reply("let \"process control event\" mean say the event 's window name");
  EXPECT_EQ(Handle({Menu(40123, 2, "Main|Save Scene|menu")}), "`Save Scene`\n40123\n2\nmenu command\n");
  EXPECT_EQ(Handle({Control(7, "Main|Solve|Button")}), "`Button`\n`Main`\n");
  EXPECT_EQ(Handle({Control(7, "Main|Solve")}), "``\n`Main`\n");  // two parts: no class
  struct Case {
    const char* sentence;
    const char* reply;
  } cases[] = {
      {"what is the last control name", "`Solve`"},
      {"what is the last control number", "7"},
      {"what is the last full name", "`Main|Solve`"},
      {"what is the last menu command number", "no last menu command available?"},  // a control event clears it
      {"what is the event 's menu name", "event's menu name currently unavailable"},
      {"what is the typed line", "`what is the typed line`"},
      {"say the event type", "user input"},
  };
  for (const Case& c : cases) EXPECT_EQ(Reply(c.sentence), c.reply) << c.sentence;
  Handle({Menu(40124, 0, "Main|Open|menu")});
  EXPECT_EQ(Reply("what is the last control number"), "no last control available?");
  // A menu or control event tries only its kind word with the name, the number or alone.
  Reply("let \"process menu command event\" mean say `the whole phrase`");
  EXPECT_EQ(Handle({Menu(40125, 0, "Main|Close|menu")}).find("the whole phrase"), std::string::npos);
}

TEST_F(EventsTest, AWaitHandlesOtherEventsUntilItsOwnArrives) {
  Reply("let \"process window opened event\" mean say `a window`");
  Reply("let \"process menu event\" mean say `the menu's own rule`");
  const std::string said = Handle({Typed("wait for menu command then say the event 's menu name"),
                                   WindowOpened(3, "Shot"), Menu(40123, 0, "Main|Save Scene|menu")});
  EXPECT_NE(said.find("`a window`\n"), std::string::npos) << said;
  EXPECT_LT(said.find("`a window`"), said.find("`Save Scene`")) << said;
  EXPECT_LT(said.find("`Save Scene`"), said.find("`the menu's own rule`")) << said;

  // A typed line that ends the wait is consumed, not run.
  const std::string typed = Handle({Typed("wait for user input then say the typed line"), Typed("blue sky")});
  EXPECT_NE(typed.find("`blue sky`"), std::string::npos) << typed;
  EXPECT_EQ(typed.find("understand"), std::string::npos) << typed;
  EXPECT_EQ(Reply("what is the last input line"), "`blue sky`");

  // A halt ends the wait, and the halt line is not run.
  world->queue->PostUnique(kEventInput, "wait for menu command", 0, nullptr, false);
  world->queue->PostUnique(kEventInput, "halt", 0, nullptr, false);
  console.Take();
  EventPtr first = world->queue->Take(0);
  world->haltRequested = 1;  // as the console sets it when "halt" is typed
  HandleMessage(*world, std::move(first));
  const std::string halted = console.Take();
  EXPECT_NE(halted.find("wait canceled by request"), std::string::npos) << halted;
  EXPECT_EQ(halted.find("understand"), std::string::npos) << halted;
  EXPECT_EQ(world->haltRequested, 0);
  EXPECT_EQ(world->queue->Take(0), nullptr);
}

TEST_F(EventsTest, AWaitThatEndsByItsEventPostsTheHeldTimersAgain) {
  world->queue->PostUnique(kEventInput, "wait for menu command", 0, nullptr, false);
  world->queue->PostUnique(kEventSleepEnded, nullptr, 77, nullptr, false);
  world->queue->PostUnique(kEventMenu, "1", 40000, "Main|Open|menu", false);
  HandleMessage(*world, world->queue->Take(0));
  EventPtr held = world->queue->Take(0);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->type, kEventSleepEnded);
  EXPECT_EQ(held->value, 77);
}

TEST_F(EventsTest, StartUpRulesAndPrecedenceDecideWhatRunsAndInWhichOrder) {
  Reply("when lumessa starts say `first`");
  Reply("when lumessa starts say `second`");
  console.Take();
  RaiseAssistantEvent(*world, world->Intern("startup", WK::Word));
  EXPECT_EQ(console.Take(), "`first`\n`second`\n");

  // Higher precedence first, none counting as 0, equal ones oldest first; a rule that completes the event ends it.
  RuleAtom* tag = world->Intern("event", WK::String);
  struct Handler {
    const char* word;
    std::optional<double> precedence;
  } handlers[] = {{"low", -1}, {"plain", std::nullopt}, {"two", 2}, {"five", 5}, {"also two", 2}};
  for (const Handler& h : handlers) {
    Reply(std::string("let \"process solve completed event\" mean say `") + h.word + "`");
    if (h.precedence) Newest()->SetPrecedence(tag, *h.precedence);
  }
  EXPECT_EQ(Handle({{14, std::nullopt, 0, std::nullopt}}), "`five`\n`two`\n`also two`\n`plain`\n`low`\n");
  Reply("let \"process solve completed event\" mean stop handling this event");
  Newest()->SetPrecedence(tag, 3);
  EXPECT_EQ(Handle({{14, std::nullopt, 0, std::nullopt}}), "`five`\n");
  EXPECT_EQ(world->eventDone, 0);
  // With the debug level up, gathering an event's rules is traced, the tick's excepted.
  world->debugLevel = 1;
  console.Take();
  RaiseAssistantEvent(*world, world->Intern("shutdown", WK::Word));
  EXPECT_NE(console.Take().find("Event fetch process lumessa shutdown event \n"), std::string::npos);
  HandleMessage(*world, std::make_unique<EngineEvent>(EngineEvent{kEventTick, std::nullopt, 0, std::nullopt}));
  EXPECT_EQ(console.Take().find("Event fetch"), std::string::npos);
  world->debugLevel = 0;
  // A rule whose pattern is longer than the event's phrase is not one of its rules.
  Reply("let \"process solve completed event now\" mean say `never`");
  EXPECT_EQ(Handle({{14, std::nullopt, 0, std::nullopt}}).find("never"), std::string::npos);
}

}  // namespace
}  // namespace lumessa::testing
