/*
 * Drives the process-wide log manager through real files below the home folder and reads them back
 * to check prefixes, headers, queueing and failures. A message logged before a configuration waits
 * in a queue, `initialise` opens the main file, writes a header and replays the queue, and later
 * messages go straight to the file. Loggers take level, file and append flag from the shared rule
 * list, so a test fills that list before it makes or updates a logger and clears it afterwards.
 * Manager, loggers, rules and reporter outlive a test, which is why a scope object restarts the
 * manager on both sides.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tevra/base/logger.h"
#include "tevra/base/logger_config.h"
#include "tevra/base/product.h"
#include "tevra/base/settings.h"

namespace {

// HOME has to be set: a std::string cannot be built from the null pointer that getenv would
// otherwise return.
std::string Home(const std::string& name) { return std::string(std::getenv("HOME")) + "/" + name; }

// Binary mode keeps line ends as written. A file that cannot be opened reads as an empty string,
// with no error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Only text ended by a newline counts as a line: "a\nb" gives just "a", while "\nx\n" gives an
// empty line and "x". The header test relies on the empty one being kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

/// The part of a line after its time stamp ("Dec 30 07:30:09 ", 16 characters in the C locale).
std::string Unstamped(const std::string& line) { return line.size() >= 16 ? line.substr(16) : line; }

/// Leaves the one log manager as the other tests expect to find it.
struct ManagerScope {
  Dlm::LogManager& manager = Dlm::LogManager::instance();
  // The settings' first reading logs where they are kept: done here, before the queue starts empty.
  ManagerScope() {
    Settings::loggingThreshold();
    manager.restart();
  }
  // Runs on an early return from a failed ASSERT too, so one failing test does not leave its
  // configuration to the next.
  ~ManagerScope() { manager.restart(); }
};

TEST(TevraLogFile, EveryLineOfAMessageCarriesTheSamePrefixAndLabel) {
  ManagerScope scope;
  Dlm::LogSettings settings;
  settings.sourceName = "Src";
  scope.manager.initialise(settings);
  // The newlines at the end of the message add no lines of their own, so two lines come out, not
  // three or four.
  const std::vector<std::string> lines = Lines(scope.manager.formatLine("A.B", Dlm::Error, "a\nb\n\n"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 16), lines[1].substr(0, 16));
  EXPECT_EQ(Unstamped(lines[0]), "(Src) [A.B] Error: a");
  EXPECT_EQ(Unstamped(lines[1]), "(Src) [A.B] Error: b");
  struct Case {
    std::string category;
    int level;
    std::string message;
    std::string expected;
  };
  // An empty message, or one of newlines alone, still gives one line with its prefix. An empty
  // category drops the brackets, and among these levels only Fatal adds a label before the text.
  for (const Case& c :
       {Case{"C", Dlm::Info, "", "(Src) [C] \n"}, Case{"C", Dlm::Warn, "\n\n", "(Src) [C] \n"},
        Case{"", Dlm::Debug, "plain", "(Src) plain\n"}, Case{"", Dlm::Fatal, "gone", "(Src) Fatal error: gone\n"},
        Case{"", Dlm::Off, "x", "(Src) x\n"}}) {
    const std::string text = scope.manager.formatLine(c.category, c.level, c.message);
    EXPECT_EQ(Unstamped(text), c.expected) << c.message;
  }
  settings.sourceName.clear();  // an empty source name still gives its parentheses
  scope.manager.initialise(settings);
  EXPECT_EQ(Unstamped(scope.manager.formatLine("", Dlm::Info, "m")), "() m\n");
}

/// A log manager of its own, never configured until a test does it.
struct BareManager : Core::LogManagerBase {
  void writeMessage(const Core::LoggerBase&, int, std::string_view, std::string_view) override {}
  void flushQueued() override {}
};

TEST(TevraLogFile, BeforeTheFirstConfigurationALineHasNoSourcePrefix) {
  BareManager manager;
  EXPECT_EQ(Unstamped(manager.formatLine("A", Dlm::Error, "m")), "[A] Error: m\n");
  EXPECT_EQ(Unstamped(manager.formatLine("", Dlm::Info, "m")), "m\n");
  Dlm::LogSettings settings;  // no file: nothing is written
  settings.logFile.clear();
  settings.sourceName = "Src";
  // Being configured is what brings the prefix, not having a file: the same call as before now
  // starts with the source name.
  manager.configure(nullptr, settings, false);
  EXPECT_EQ(Unstamped(manager.formatLine("", Dlm::Info, "m")), "(Src) m\n");
}

/// A host that answers every header query.
struct Host : Dlm::PluginHostInfo {
  int idStatus = 0;
  // The id counts as an answer because the status is 0; the header test then expects it between
  // quotes.
  int hostId(std::string& id) const override {
    id = "host.id";
    return idStatus;
  }
  int hostVersion(int32_t& major, int32_t& minor, int32_t& patch) const override {
    major = 4, minor = 0, patch = 12;
    return 0;
  }
  bool supportsQuery(int32_t code) const override { return code == 32; }
  // A type without a known name, so the header has to fall back to "Unknown".
  int32_t hostType() const override { return 99; }
};

TEST(TevraLogFile, AHeaderIsWrittenOncePerConfigurationThatChangesSomething) {
  ManagerScope scope;
  const std::string path = Home("header/deeper/main.log");
  // The expected line count holds only for a new file, as appending would keep the lines of an
  // earlier run.
  std::remove(path.c_str());
  Dlm::LogSettings settings;
  settings.sourceName = "Src";
  settings.logFile = path;
  settings.append = true;
  const Host host;
  // Neither folder on the path has to exist: the manager makes the main file's folders itself.
  scope.manager.initialise(settings, &host);
  std::string text = ReadAll(path);
  const std::vector<std::string> lines = Lines(text);
  // Appending to a file that did not exist still leaves an empty line before the header.
  ASSERT_EQ(lines.size(), 7u) << text;
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(Unstamped(lines[1]).rfind("(Src) Commenced logging at ", 0), 0u) << lines[1];
  EXPECT_EQ(Unstamped(lines[2]), "(Src) Plugin host id: 'host.id'");
  EXPECT_EQ(Unstamped(lines[3]), "(Src) Plugin host version: '4.0.12'");
  EXPECT_EQ(Unstamped(lines[4]), "(Src) Plugin host type: Unknown");
  EXPECT_EQ(Unstamped(lines[5]), std::string("(Src) Build Date ") + __DATE__);
  EXPECT_EQ(Unstamped(lines[6]), "(Src) Version  .");  // both version texts empty

  scope.manager.initialise(settings);  // same file, source name and append: nothing new
  EXPECT_EQ(Count(ReadAll(path), "Commenced logging at"), 1u);
  Dlm::Logger::getLogger("LogFile")->logMessage(Dlm::Warn, "kept");
  settings.versionFirst = "Engine";
  settings.versionSecond = "3";
  settings.extraHeaderLine = "extra line";
  // The `false` passed here wins over `settings.append`, which is still true. The changed version
  // texts and extra line call for a new header, and as the file is emptied first, it is the only
  // one left.
  scope.manager.configure(nullptr, settings, false);  // not appending: the file starts afresh
  text = ReadAll(path);
  EXPECT_EQ(Count(text, "Commenced logging at"), 1u);
  EXPECT_EQ(text.find("kept"), std::string::npos);
  EXPECT_EQ(text.find("Plugin host"), std::string::npos);
  EXPECT_NE(text.find("(Src) Version Engine 3.\n"), std::string::npos);
  EXPECT_NE(text.find("(Src) extra line\n"), std::string::npos);
  // Forgets which settings were last applied. The next call appends, so its header joins the one
  // already there and the count becomes 2.
  scope.manager.reset();
  scope.manager.initialise(settings);  // after a reset the same settings give a new header
  EXPECT_EQ(Count(ReadAll(path), "Commenced logging at"), 2u);
  Dlm::Logger::getLogger("LogFile")->logMessage(Dlm::Error, "written at once");
  EXPECT_NE(ReadAll(path).find("(Src) [LogFile] Error: written at once\n"), std::string::npos);
}

TEST(TevraLogFile, ARootRuleWithoutAppendStartsTheMainFileAfreshWithoutNamingOne) {
  ManagerScope scope;
  const std::string path = Home("fresh-by-rule.log");
  std::ofstream(path) << "from an earlier run\n";
  // Reads a rule and hands it to the root logger, which exists already and so has to be told to
  // take it up. The rule's three values are level, file name and append flag; an empty name leaves
  // the main file in use.
  const auto rootRule = [](const char* json) {
    ASSERT_TRUE(Dlm::readConfigRules(nlohmann::json::parse(json), "", Dlm::configRules(Dlm::WriteSink)));
    Dlm::Logger::root().applyConfigRules();
  };
  rootRule(R"({"default": ["Info", "", false]})");
  Dlm::LogSettings settings;  // asks to append
  settings.logFile = path;
  // The root rule's false outweighs the settings' wish to append, so the earlier text goes even
  // though the rule names no file.
  scope.manager.initialise(settings);
  const std::string text = ReadAll(path);
  // The root logger lives on after this test, so appending is switched back on before the shared
  // rules are cleared. The text was read beforehand and is not affected.
  rootRule(R"({"default": ["Info", "", true]})");
  Dlm::configRules(Dlm::WriteSink).clear();
  EXPECT_EQ(text.find("from an earlier run"), std::string::npos) << text;
  EXPECT_EQ(Count(text, "Commenced logging at"), 1u);
}

TEST(TevraLogFile, LoggersMadeWhileTheRulesAreAppliedAllGetTheirRule) {
  ASSERT_TRUE(
      Dlm::readConfigRules(nlohmann::json::parse(R"({"Grown.*.*": "Debug"})"), "", Dlm::configRules(Dlm::WriteSink)));
  // Applies the rules over and over while the main thread adds loggers to the same tree, 200
  // leaves under 7 branches; i = 9 gives "Grown.Branch2.Leaf9". A logger must get its level
  // whether it is made before, during or after a pass.
  std::thread applying([] {
    for (int i = 0; i < 200; ++i) Dlm::Logger::root().applyConfigRules();
  });
  std::vector<Dlm::Logger*> made;
  for (int i = 0; i < 200; ++i)
    made.push_back(Dlm::Logger::getLogger("Grown.Branch" + std::to_string(i % 7) + ".Leaf" + std::to_string(i)));
  // The rules may be cleared only once the thread has ended, since it reads them until then.
  applying.join();
  Dlm::configRules(Dlm::WriteSink).clear();
  for (const Dlm::Logger* logger : made) EXPECT_EQ(logger->level(0), Dlm::Debug) << logger->qualifiedName();
}

TEST(TevraLogFile, APathThatCannotBeReachedSwitchesTheManagerOff) {
  ManagerScope scope;
  const std::string blocker = Home("not_a_folder");
  std::ofstream(blocker) << "a file where the log's folder should be";
  Dlm::LogSettings settings;
  settings.logFile = blocker + "/sub/engine.log";
  // Nothing is configured yet, so this message goes into the queue and must survive both failed
  // attempts below.
  Dlm::Logger::getLogger("LogFile")->logMessage(Dlm::Error, "kept for later");
  testing::internal::CaptureStderr();
  scope.manager.configure(nullptr, settings, true);
  // A plain file standing where a folder of the path should be counts as a folder not there.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to create directory " + blocker + "/sub\n");
  EXPECT_TRUE(scope.manager.off());
  EXPECT_FALSE(scope.manager.configured());
  // The base's configuration alone goes on queueing: a later message waits with what was queued before.
  EXPECT_TRUE(scope.manager.queueing());
  // Later counts are compared with this one and not with a fixed number, so messages queued by
  // other code do not matter.
  const size_t queued = scope.manager.queuedCount();
  Dlm::Logger::getLogger("LogFile")->logMessage(Dlm::Error, "queued after the failure");
  EXPECT_EQ(scope.manager.queuedCount(), queued + 1);
  // `initialise` with the same file: the manager stays off, says nothing more, and stops queueing; the queue stays.
  testing::internal::CaptureStderr();
  scope.manager.initialise(settings);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(scope.manager.off());
  EXPECT_FALSE(scope.manager.queueing());
  const size_t kept = scope.manager.queuedCount();
  // Only a lower bound is asked for here; `kept` then serves as the exact count that the dropped
  // message must leave unchanged.
  EXPECT_GE(kept, queued + 1);
  Dlm::Logger::getLogger("LogFile")->logMessage(Dlm::Error, "dropped after the second try");
  EXPECT_EQ(scope.manager.queuedCount(), kept);
  // A good file then gets every message, in the order logged, and queueing stops.
  settings.logFile = Home("reached/engine.log");
  std::remove(settings.logFile.c_str());
  scope.manager.initialise(settings);
  EXPECT_FALSE(scope.manager.off());
  EXPECT_FALSE(scope.manager.queueing());
  EXPECT_EQ(scope.manager.queuedCount(), 0u);
  const std::string written = ReadAll(settings.logFile);
  EXPECT_EQ(Count(written, "kept for later"), 1u);
  EXPECT_EQ(Count(written, "queued after the failure"), 1u);
  EXPECT_EQ(Count(written, "dropped after the second try"), 0u);
  // Both texts were found once above, so these are real positions and their order in the file is
  // the order of logging.
  EXPECT_LT(written.find("kept for later"), written.find("queued after the failure"));
}

TEST(TevraLogFile, ALoggersOwnFileInAMissingFolderIsNotMade) {
  ManagerScope scope;
  Dlm::LogSettings settings;
  settings.logFile = Home("main_of_own/engine.log");
  scope.manager.initialise(settings);
  const std::string own = Home("missing_own_folder/own.log");
  ASSERT_TRUE(Dlm::readConfigRules(nlohmann::json::parse(R"({"OwnFileNoFolder": ["Info", ")" + own + R"("]})"), "",
                                   Dlm::configRules(Dlm::WriteSink)));
  // The rule has to be in the list before this call, because the logger takes it when it is made.
  // It keeps what it took, so the list can be cleared at once.
  Dlm::Logger* logger = Dlm::Logger::getLogger("OwnFileNoFolder");
  Dlm::configRules(Dlm::WriteSink).clear();
  ASSERT_EQ(logger->fileName(), own);
  testing::internal::CaptureStderr();
  logger->logMessage(Dlm::Error, "nowhere to go");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Failed to open log file "), std::string::npos) << said;
  // Unlike the main file's folders, those of a logger's own file are not created: the message is
  // reported on stderr and stat must still fail.
  struct stat status {};
  EXPECT_NE(::stat(Home("missing_own_folder").c_str(), &status), 0);
}

TEST(TevraLogFile, ADeferredTextIsMadeOnlyWhenItWouldBeWritten) {
  ManagerScope scope;
  const std::string path = Home("deferred.log");
  Dlm::LogSettings settings;
  settings.logFile = path;
  settings.append = false;
  scope.manager.initialise(settings);
  Dlm::Logger* logger = Dlm::Logger::getLogger("Deferred");
  // Sets the threshold that decides the next calls: Debug lies below Info and is skipped without
  // calling the function, while Warn passes and calls it once, giving "costly 1".
  logger->setLevel(0, Dlm::Info, false);
  int made = 0;
  logger->logDeferred(Dlm::Debug, [&] { return "costly " + std::to_string(++made); });
  EXPECT_EQ(made, 0);
  logger->logDeferred(Dlm::Warn, [&] { return "costly " + std::to_string(++made); });
  EXPECT_EQ(made, 1);
  EXPECT_NE(ReadAll(path).find("[Deferred] costly 1\n"), std::string::npos);
  // Warn passes the threshold, so the empty function really is called, and std::function answers
  // that by throwing.
  EXPECT_THROW(logger->logDeferred(Dlm::Warn, {}), std::bad_function_call);
}

TEST(TevraLogFile, AFaultyConfigurationFileIsReportedTwiceByEachInitialise) {
  ManagerScope scope;
  // The configuration path is asked for after the product id is set, so that the file spoilt here
  // is the one `initialise` will read.
  Dlm::setProductId(Dlm::internalProductId(), false);
  const std::string conf = Dlm::loggerConfigPath();
  Dlm::makeParentFolders(conf);
  const std::string kept = ReadAll(conf);
  // JSON that breaks off before its value. The temporary stream closes at the end of the
  // statement, so the text is on disk before `initialise` reads it; the former content is put back
  // before anything is checked.
  std::ofstream(conf) << "{\"write\": ";
  const std::string path = Home("faulty-conf.log");
  Dlm::LogSettings settings;
  settings.logFile = path;
  settings.append = false;
  // Read by initialise, then once more by the configuration it runs.
  scope.manager.initialise(settings);
  std::ofstream(conf) << kept;
  EXPECT_EQ(Count(ReadAll(path), "[Logger.Config] Error: logger.conf file JSON error: " + conf), 2u) << ReadAll(path);
}

// Logs one more message from another thread while the first queued message is being reported.
struct LateLogger : Dlm::LogReporter {
  bool done = false;
  void report(const std::string&, int32_t, const std::string& text) override {
    if (done || text != "queued 1") return;
    // Set before the thread starts, so that a report of the late message, or a repeated one,
    // cannot start another thread.
    done = true;
    // Waits for the other thread inside the report. If the replay held a lock that logging a
    // message needs, this join would never return.
    std::thread([] { Dlm::Logger::getLogger("Order")->logMessage(Dlm::Error, "late"); }).join();
  }
  std::shared_ptr<void> makeToken() override { return {}; }
  void reportException(const std::string&, int32_t, const std::string&, const std::shared_ptr<void>&) override {}
};

TEST(TevraLogFile, AMessageLoggedByAnotherThreadWhileTheQueueIsWrittenIsWrittenAtOnce) {
  ManagerScope scope;
  LateLogger reporter;
  Dlm::setLogReporter(&reporter);
  Dlm::Logger* logger = Dlm::Logger::getLogger("Order");
  // The manager has just been restarted and has no file, so all three messages wait in the queue
  // until `initialise` replays them.
  for (int i = 1; i <= 3; ++i) logger->logMessage(Dlm::Error, "queued " + std::to_string(i));
  const std::string path = Home("order.log");
  Dlm::LogSettings settings;
  settings.logFile = path;
  settings.append = false;
  scope.manager.initialise(settings);
  // The reporter is a local object known to the logging code by its address, and it is destroyed
  // before `scope` restarts the manager, so it has to be taken out first.
  Dlm::setLogReporter(nullptr);
  EXPECT_TRUE(reporter.done);
  const std::string text = ReadAll(path);
  const size_t first = text.find("queued 1"), last = text.find("queued 3"), late = text.find("late");
  // Needed before the comparisons below: a missing text gives npos, the largest value, which says
  // nothing about order.
  ASSERT_NE(late, std::string::npos) << text;
  EXPECT_LT(first, last);
  // "queued 1" is reported before it is written: the thread's message, logged from that report while the replay
  // holds the queue, is written before it.
  EXPECT_LT(late, first) << text;
  EXPECT_EQ(scope.manager.queuedCount(), 0u);
}

}  // namespace

namespace {

// Log files are told apart as paths: two loggers whose own files are one file spelt two ways share its one header.
TEST(TevraLogFile, OneFileSpeltTwoWaysIsGivenOneHeader) {
  ManagerScope scope;
  Dlm::LogSettings settings;
  settings.logFile = Home("spelt/main.log");
  scope.manager.initialise(settings);
  const std::string folder = Home("spelt_own");
  // Made by the test, since a logger does not create the folder of its own file.
  std::filesystem::create_directories(folder);
  const std::string plain = folder + "/own.log", doubled = folder + "//./own.log";
  // Appending is the default, so a file left from an earlier run would add its header to the
  // count.
  std::remove(plain.c_str());
  ASSERT_TRUE(Dlm::readConfigRules(nlohmann::json{{"SpeltPlain", {"Info", plain}}, {"SpeltDoubled", {"Info", doubled}}},
                                   "", Dlm::configRules(Dlm::WriteSink)));
  Dlm::Logger* first = Dlm::Logger::getLogger("SpeltPlain");
  Dlm::Logger* second = Dlm::Logger::getLogger("SpeltDoubled");
  Dlm::configRules(Dlm::WriteSink).clear();
  // The logger keeps the name exactly as the rule spelt it, so the two files must be recognised as
  // one when they are opened, not by comparing these strings.
  ASSERT_EQ(second->fileName(), doubled);
  first->logMessage(Dlm::Warn, "by the plain name");
  second->logMessage(Dlm::Warn, "by the doubled name");
  const std::string text = ReadAll(plain);
  // Both messages land in the one file, and the second logger neither repeats the header nor wipes
  // out what the first wrote.
  EXPECT_EQ(Count(text, "Commenced logging at"), 1u) << text;
  EXPECT_NE(text.find("[SpeltPlain] by the plain name\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[SpeltDoubled] by the doubled name\n"), std::string::npos) << text;
}

}  // namespace
