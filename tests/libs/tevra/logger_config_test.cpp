/*
 * Checks product identity, the wording of memory sizes and the logger configuration. The rule
 * tests parse JSON into a rule set, then resolve categories against it or print it; the end-to-end
 * ones write a config or log file under HOME and read the log back. The product id, translation
 * hook, loggers and log manager are shared by the whole process, which is why a fresh process, a
 * guard, run-specific logger names and restarts appear here.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>

#include "test_host.h"
#include "tevra/base/logger.h"
#include "tevra/base/logger_config.h"
#include "tevra/base/product.h"
#include "tevra/base/system_info.h"
#include "tevra/base/translation.h"

namespace {

TEST(TevraProduct, TheBuiltInProductAndAnyOther) {
  // An id once set cannot be replaced, and another test here sets one, so checks that begin with
  // no id need a process of their own.
  tevra_test::InFreshProcess([] {
    EXPECT_EQ(Dlm::currentProductId(), "");
    EXPECT_EQ(Dlm::productName(), "INVALID PRODUCT");
    EXPECT_TRUE(Dlm::isOtherProduct());  // no id yet is not the built-in one
    EXPECT_EQ(Dlm::productFolderName(), "INVALID PRODUCT");
    EXPECT_TRUE(Dlm::setProductId(Dlm::internalProductId(), false));
    EXPECT_FALSE(Dlm::setProductId("other", false));  // an id already set stays
    EXPECT_EQ(Dlm::productName(), "Didedo Zizadid AVO - Dezezazo");
    EXPECT_EQ(Dlm::productVersionedDisplayName(Dlm::internalProductId()), "Didedo Zizadid AVO - Dezezazo 3");
    EXPECT_FALSE(Dlm::isNotInternalProduct(Dlm::currentProductId()));
    EXPECT_FALSE(Dlm::isOtherProduct());
    EXPECT_EQ(Dlm::builtInProductId(), "dider_udiruvev");
    EXPECT_EQ(Dlm::productFolderName(), "Didedo Zizadid AVO - Dezezazo");
    EXPECT_TRUE(Dlm::productLogsByDefault());
    EXPECT_TRUE(Dlm::isNotInternalProduct("Dider_udiruvev"));
    EXPECT_TRUE(Dlm::currentProductSettingWordSet().empty());
  });
}

TEST(TevraProduct, MemorySizesScaleBy1024) {
  struct Case {
    uint64_t size;
    int unit;
    const char* number;
    const char* symbol;
  };
  // The second value is the unit the size is already in, from 0 for B to 8 for YiB, and is held to
  // that range: -3 counts as 0 and 12 as 8. Division by 1024 stops below 1024 or at YiB, so 2^30
  // in unit 6 (EiB) is divided twice and stays 1024.0 YiB.
  for (const Case c : {Case{0, 0, "Not Available", "B"}, Case{1023, 0, "1023.0", "B"}, Case{1536, 0, "1.5", "KiB"},
                       Case{3ull << 30, 0, "3.0", "GiB"}, Case{2048, 1, "2.0", "MiB"}, Case{5000, 8, "5000.0", "YiB"},
                       Case{~0ull, 0, "16.0", "EiB"}, Case{2048, 7, "2.0", "YiB"}, Case{1ull << 30, 6, "1024.0", "YiB"},
                       Case{4096, -3, "4.0", "KiB"}, Case{7, 12, "7.0", "YiB"}}) {
    const SystemInfo::FormattedSize formatted = SystemInfo::formatMemorySize(c.size, c.unit);
    EXPECT_EQ(formatted.number, c.number) << c.size;
    EXPECT_EQ(formatted.unit, c.symbol) << c.size;
  }
}

// "Not Available" and the unit symbols come in the host's interface language, as their context gives them.
TEST(TevraProduct, MemorySizesAreWordedInTheInterfaceLanguage) {
  // The hook would outlive the test and translate sizes for later ones, so it is cleared on the
  // way out.
  struct HookGuard {
    ~HookGuard() { Translation::setHook({}); }
  } guard;
  Translation::setHook([](std::string_view context, std::string_view text) {
    if (context != "SystemInfo") return std::string(text);
    if (text == "Not Available") return std::string("Non disponible");
    // Swaps only the closing B, so B becomes o and KiB becomes Kio.
    return text.ends_with("B") ? std::string(text.substr(0, text.size() - 1)) + "o" : std::string(text);
  });
  const SystemInfo::FormattedSize none = SystemInfo::formatMemorySize(0, 0),
                                  kibi = SystemInfo::formatMemorySize(1536, 0);
  EXPECT_EQ(none.number, "Non disponible");
  EXPECT_EQ(none.unit, "o");
  EXPECT_EQ(kibi.number, "1.5");
  EXPECT_EQ(kibi.unit, "Kio");
}

TEST(TevraLoggerConfig, TheLongestMatchingRuleWinsAndTheFirstFileStays) {
  Dlm::ConfigRules rules;
  ASSERT_TRUE(Dlm::readConfigRules(nlohmann::json::parse(R"({"GPU*": "Debug", "GPUTracker": ["Error", "gpu.log", false],
                                       "GPUTracker.Sub": "Trace", "*.Sub": ["Warn", "sub.log"],
                                       "": "Fatal", "Cpu": "Loud", "Back\\*": "Trace"})"),
                                   "", rules));
  EXPECT_EQ(rules.count("Cpu"), 0u);  // not a level name
  struct Case {
    const char* category;
    int threshold;
    const char* file;
    int append;
  };
  // Three rules match GPUTracker.Sub: its exact name, the longest, sets Trace but names no file,
  // so sub.log comes from *.Sub. The empty rule matches the empty category alone.
  for (const Case c : {Case{"GPUTracker", Dlm::Error, "gpu.log", 0}, Case{"GPUThing", Dlm::Debug, "", 2},
                       Case{"GPUTracker.Sub", Dlm::Trace, "sub.log", 2}, Case{"Other.Sub", Dlm::Warn, "sub.log", 2},
                       Case{"", Dlm::Fatal, "", 2}, Case{"Unmatched", Dlm::Info, "", 2},
                       // a wildcard matches no '/', as in file names
                       Case{"GPU/Thing", Dlm::Info, "", 2},
                       // a backslash is a character like any other, not an escape
                       Case{"Back\\xyz", Dlm::Trace, "", 2}, Case{"Back*", Dlm::Info, "", 2}}) {
    // These starting values stay where no rule speaks: Unmatched keeps Info, and append keeps 2,
    // neither false nor true, unless a rule states it.
    int threshold = Dlm::Info, append = 2;
    std::string file;
    Dlm::resolveConfigRules(rules, c.category, threshold, file, append);
    EXPECT_EQ(threshold, c.threshold) << c.category;
    EXPECT_EQ(file, c.file) << c.category;
    EXPECT_EQ(append, c.append) << c.category;
  }
  EXPECT_FALSE(Dlm::readConfigRules(nlohmann::json::parse("[1, 2]"), "", rules));
}

TEST(TevraLoggerConfig, TheFileInTheProductFolderConfiguresTheLoggers) {
  // Loggers live as long as the process: a name of this run's own is met by this run's rules alone.
  static int run = 0;
  const std::string name = "Conf" + std::to_string(++run);
  Dlm::setProductId(Dlm::internalProductId(), false);
  const std::string path = Dlm::loggerConfigPath();
  // Makes the parent folders from the top down, as mkdir makes one level at a time. The search
  // starts at 1 to pass the leading slash, and results are ignored because a folder may already
  // exist.
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    ::mkdir(path.substr(0, at).c_str(), 0700);
  const std::string own = std::string(std::getenv("HOME")) + "/" + name + ".log";
  // For Conf1 the nested object names the category Conf1.Deep. Con* matches it too but is shorter,
  // so Deep keeps Debug while Conf1 and Conf1.Later get Error. The temporary stream closes at the
  // end of the statement, so the file is complete when loadConfig reads it.
  std::ofstream(path) << R"({"write": {")" << name << R"(": {"Deep": ["Debug", ")" << own
                      << R"(", false]}, "Con*": "Error"}})";
  Dlm::Logger* deep = Dlm::Logger::getLogger(name + ".Deep");
  Dlm::Logger* conf = Dlm::Logger::getLogger(name);
  EXPECT_FALSE(deep->isEnabled(Dlm::Debug));
  Dlm::loadConfig();
  EXPECT_TRUE(deep->isEnabled(Dlm::Debug));
  EXPECT_FALSE(conf->isEnabled(Dlm::Warn));
  EXPECT_EQ(deep->fileName(), own);
  // A logger made later meets the rules too.
  EXPECT_FALSE(Dlm::Logger::getLogger(name + ".Later")->isEnabled(Dlm::Warn));
  // The manager only queues messages until it is initialised, so this comes before the file is
  // read back.
  Dlm::LogManager::instance().initialise({});
  deep->logMessage(Dlm::Debug, "into its own file");
  std::ifstream in(own);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(text.find("[" + name + ".Deep] into its own file"), std::string::npos);
  // Its own file starts with a header of its own, without host lines.
  EXPECT_NE(text.find("() Commenced logging at "), std::string::npos);
  EXPECT_EQ(text.find("Plugin host"), std::string::npos);
  EXPECT_NE(Dlm::describeConfiguration(Dlm::Logger::root(), true).find("\"Deep\""), std::string::npos);
}

}  // namespace

namespace {

TEST(TevraLoggerConfig, RuleSetsAreDescribedOneLineARule) {
  Dlm::ConfigRules rules;
  EXPECT_EQ(Dlm::describeRules(rules), "");
  ASSERT_TRUE(Dlm::readConfigRules(
      nlohmann::json::parse(R"({"GPU*": "debug", "A.B": ["Error", "ab.log", false], "C": ["Warn", "c.log"]})"), "",
      rules));
  // Rules come out in key order whatever their order in the JSON, debug is written as Debug, and
  // an unstated file and append show as an empty string and true.
  EXPECT_EQ(Dlm::describeRules(rules),
            "\t\"A.B\" : [ \"Error\", \"ab.log\", false ],\n"
            "\t\"C\" : [ \"Warn\", \"c.log\", true ],\n"
            "\t\"GPU*\" : [ \"Debug\", \"\", true ]");
}

TEST(TevraLoggerConfig, TheRootsDescriptionLogsTheRuleSetsWhenTheConfigLoggerAdmitsDebug) {
  Dlm::LogManager& manager = Dlm::LogManager::instance();
  // An earlier test may have configured the manager, so it is restarted before it gets these
  // settings.
  manager.restart();
  const std::string path = std::string(std::getenv("HOME")) + "/described.log";
  Dlm::LogSettings settings;
  settings.logFile = path;
  settings.append = false;
  manager.initialise(settings);
  ASSERT_TRUE(
      Dlm::readConfigRules(nlohmann::json::parse(R"({"Described": "Trace"})"), "", Dlm::configRules(Dlm::WriteSink)));
  Dlm::Logger* config = Dlm::Logger::getLogger("Logger.Config");
  // Loggers outlive the test, so the level is kept here and put back after the last description.
  const int was = config->level(0);
  config->setLevel(0, Dlm::Info, false);
  Dlm::describeConfiguration(Dlm::Logger::root(), false);
  config->setLevel(0, Dlm::Debug, false);
  Dlm::describeConfiguration(*Dlm::Logger::getLogger("Described"), false);  // not the root: no dumps
  {
    std::ifstream before(path);
    const std::string text{std::istreambuf_iterator<char>(before), {}};
    // Neither the root at Info nor another logger at Debug may dump; the trailing dot matches the
    // prefix shared by the dump categories.
    EXPECT_EQ(text.find("Logger.Config."), std::string::npos);
  }
  Dlm::describeConfiguration(Dlm::Logger::root(), false);
  config->setLevel(0, was, false);
  std::ifstream in(path);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(text.find("[Logger.Config.Write] \t\"Described\" : [ \"Trace\", \"\", true ]\n"), std::string::npos)
      << text;
  // Nothing was added to these two sets, so each dump is just its category and an empty text.
  EXPECT_NE(text.find("[Logger.Config.Report] \n"), std::string::npos);
  EXPECT_NE(text.find("[Logger.Config.ReportException] \n"), std::string::npos);
  manager.restart();
}

}  // namespace
