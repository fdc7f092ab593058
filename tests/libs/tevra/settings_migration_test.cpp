/*
 * Checks the settings store from outside: what migration leaves in its file, and what the getters
 * make of stored text. A migration test writes an old layout with WriteStore, lets a read through
 * Settings bring it up to date, and then compares the raw file through ReadStoreFile; that read
 * has to come before the comparison. Settings and the product id are shared by the whole process,
 * so the migration tests choose their product first, and temporary values are dropped with
 * Settings::reload.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "test_host.h"
#include "tevra/base/product.h"
#include "tevra/base/settings.h"

namespace {

using Stored = std::map<std::string, std::string>;

/// Writes the store's file afresh and has it read again.
void WriteStore(const Stored& values) {
  std::ofstream out(Settings::storePath(), std::ios::trunc);
  for (const auto& [key, value] : values) out << key << '=' << value << '\n';
  // Closing flushes the buffered lines, so that the reload finds the complete file.
  out.close();
  Settings::reload();
}

/// What the file holds now, key by key.
Stored ReadStoreFile() {
  Stored values;
  std::ifstream in(Settings::storePath());
  // Only the first '=' splits, so a value may contain more. Lines without one are skipped, and a
  // repeated key keeps its last value.
  for (std::string line; std::getline(in, line);)
    if (const size_t equals = line.find('='); equals != std::string::npos)
      values[line.substr(0, equals)] = line.substr(equals + 1);
  return values;
}

TEST(TevraSettingsMigration, OlderLayoutsOfTheBuiltInProductReachVersionSix) {
  Dlm::setProductId(Dlm::internalProductId(), false);
  ASSERT_FALSE(Dlm::isNotInternalProduct(Dlm::currentProductId()));
  struct Case {
    const char* what;
    Stored before;
    Stored after;
  };
  // `after` is the whole file, so a converted key must be gone as well as the new ones present.
  // Logging off becomes threshold 5, verbose logging 1, and neither of them 2. Version -1 is
  // handled like a missing version, while 9 is merely set to 6: its old key stays and no logging
  // keys are added.
  const Case cases[] = {
      {"empty", {}, {{"/_SettingsVersion", "6"}, {"/LoggingEnabled", "true"}, {"/LoggingThreshold", "2"}}},
      {"error logging off",
       {{"/EnableErrorLogging", "false"}},
       {{"/_SettingsVersion", "6"}, {"/LoggingEnabled", "false"}, {"/LoggingThreshold", "5"}}},
      {"verbose at version 4",
       {{"/_SettingsVersion", "4"}, {"/EnableVerboseLogging", "true"}},
       {{"/_SettingsVersion", "6"}, {"/LoggingEnabled", "true"}, {"/LoggingThreshold", "1"}}},
      {"a boolean for the log file",
       {{"/_SettingsVersion", "2"}, {"/ErrorLogFile", "true"}},
       {{"/_SettingsVersion", "6"}, {"/LoggingEnabled", "true"}, {"/LoggingThreshold", "2"}}},
      {"a version that is no unsigned number",
       {{"/_SettingsVersion", "-1"}, {"/EnableErrorLogging", "false"}},
       {{"/_SettingsVersion", "6"}, {"/LoggingEnabled", "false"}, {"/LoggingThreshold", "5"}}},
      {"a later version",
       {{"/_SettingsVersion", "9"}, {"/EnableVerboseLogging", "true"}},
       {{"/_SettingsVersion", "6"}, {"/EnableVerboseLogging", "true"}}},
  };
  for (const Case& c : cases) {
    WriteStore(c.before);
    EXPECT_TRUE(Settings::contains("/_SettingsVersion")) << c.what;  // the first read migrates
    EXPECT_EQ(ReadStoreFile(), c.after) << c.what;
  }
}

TEST(TevraSettingsMigration, ATemporaryLoggingSwitchSetBeforeTheFirstReadDecidesTheMigratedThreshold) {
  Dlm::setProductId(Dlm::internalProductId(), false);
  WriteStore({{"/_SettingsVersion", "5"}, {"/LoggingEnabled", "true"}});
  // Set after WriteStore, whose reload would drop it. The stored switch is true, yet the migration
  // writes the temporary false, and threshold 5 with it, into the file.
  Settings::setValue("/LoggingEnabled", "false", true);
  EXPECT_TRUE(Settings::contains("/_SettingsVersion"));  // the first read migrates
  EXPECT_EQ(ReadStoreFile(),
            (Stored{{"/_SettingsVersion", "6"}, {"/LoggingEnabled", "false"}, {"/LoggingThreshold", "5"}}));
  // Keeps the temporary switch from leaking into later tests.
  Settings::reload();
}

TEST(TevraSettingsMigration, AnotherProductTurnsUpdatesAndLoggingOnUnlessAFirstRunTurnedUpdatesOff) {
  // The product id is process-wide and other tests here need the built-in one, so the change is
  // confined to a separate process.
  tevra_test::InFreshProcess([] {
    ASSERT_TRUE(Dlm::setProductId("another product", true));
    WriteStore({});
    EXPECT_TRUE(Settings::loggingEnabled());
    EXPECT_EQ(ReadStoreFile(), (Stored{{"/_SettingsVersion", "6"},
                                       {"/LoggingEnabled", "true"},
                                       {"/LoggingThreshold", "2"},
                                       {"update/auto", "true"}}));
    // A first run with updates off keeps update/auto false, but logging still comes on: the
    // /EnableErrorLogging=false that gives threshold 5 for the built-in product gives 2 here.
    WriteStore({{"/FirstRun", "true"}, {"update/auto", "false"}, {"/EnableErrorLogging", "false"}});
    EXPECT_TRUE(Settings::loggingEnabled());
    EXPECT_EQ(ReadStoreFile(), (Stored{{"/FirstRun", "true"},
                                       {"/_SettingsVersion", "6"},
                                       {"/LoggingEnabled", "true"},
                                       {"/LoggingThreshold", "2"},
                                       {"update/auto", "false"}}));
  });
}

TEST(TevraSettingsMigration, TheThresholdIsComparedSignedAndAnEmptyLogFileIsTheDefault) {
  // The getter caps the threshold at 5, so a stored 7 reads as 5.
  WriteStore({{"/_SettingsVersion", "6"}, {"/LoggingThreshold", "7"}, {"/ErrorLogFile", ""}});
  EXPECT_EQ(Settings::loggingThreshold(), 5);
  EXPECT_EQ(Settings::errorLogFile(), Settings::logsFolder() + "/tevra.log");
  // 4294967295 is the largest 32-bit unsigned number, so it converts; taken as signed it is -1,
  // which is below the cap and passes through. One more, as tried below, no longer fits.
  WriteStore({{"/_SettingsVersion", "6"}, {"/LoggingThreshold", "4294967295"}});
  EXPECT_EQ(Settings::loggingThreshold(), -1);
  // A hand-edited signed or oversized number is no unsigned one: 0.
  for (const char* text : {"-3", "4294967296"}) {
    WriteStore({{"/_SettingsVersion", "6"}, {"/LoggingThreshold", text}});
    EXPECT_EQ(Settings::loggingThreshold(), 0) << text;
  }
}

TEST(TevraSettingsMigration, TextThatDoesNotConvertIsTheTypesZeroAndOnlyAMissingKeyTheDefault) {
  WriteStore({{"/_SettingsVersion", "6"}});
  EXPECT_EQ(Settings::gpuDeviceId(), -1);
  EXPECT_EQ(Settings::gpuPlatformId(), -1);
  EXPECT_TRUE(Settings::glClInteropEnabled());
  EXPECT_TRUE(Settings::cacheOpenClPrograms());
  EXPECT_FALSE(Settings::disableGpuOptimizations());
  EXPECT_EQ(Settings::settingsVersion(), 6u);
  // The keys that gave defaults above now hold text. The whole text has to convert, so 2x gives 0
  // and not 2, and abc gives 0 rather than the default -1. Among booleans 1 counts as true, while
  // yes and abc are false even where the default is true.
  WriteStore({{"/_SettingsVersion", "6"},
              {"/GPUDeviceID", "abc"},
              {"/GPUPlatformID", "2x"},
              {"/GLCLInteropEnabled", "abc"},
              {"/CacheOpenCLPrograms", "yes"},
              {"/DisableGPUOptimizations", "1"},
              {"/ErrorLogFile", "/elsewhere/own.log"}});
  EXPECT_EQ(Settings::gpuDeviceId(), 0);
  EXPECT_EQ(Settings::gpuPlatformId(), 0);
  EXPECT_FALSE(Settings::glClInteropEnabled());
  EXPECT_FALSE(Settings::cacheOpenClPrograms());
  EXPECT_TRUE(Settings::disableGpuOptimizations());
  EXPECT_EQ(Settings::errorLogFile(), "/elsewhere/own.log");
  EXPECT_EQ(Settings::errorLogFile(true), Settings::logsFolder() + "/tevra.log");
  // An override that does not convert is 0 as well, over a stored number.
  WriteStore({{"/_SettingsVersion", "6"}, {"/GPUDeviceID", "3"}});
  Settings::setValue("/GPUDeviceID", "abc", true);
  EXPECT_EQ(Settings::gpuDeviceId(), 0);
  // Dropping the override uncovers the stored 3.
  Settings::reload();
  EXPECT_EQ(Settings::gpuDeviceId(), 3);
}

TEST(TevraSettingsMigration, ABooleanEqualToItsDefaultEntersOnlyAStoreThatHoldsIt) {
  WriteStore({{"/_SettingsVersion", "6"}});
  // The default is true and the key is missing, so nothing is written.
  Settings::setGlClInteropEnabled(true, false);
  EXPECT_FALSE(ReadStoreFile().count("/GLCLInteropEnabled"));
  Settings::setGlClInteropEnabled(false, false);
  EXPECT_EQ(ReadStoreFile()["/GLCLInteropEnabled"], "false");
  // The store now holds false, so the default has to be written over it; leaving it out as before
  // would keep interop off.
  Settings::setGlClInteropEnabled(true, false);
  EXPECT_EQ(ReadStoreFile()["/GLCLInteropEnabled"], "true");
  Settings::setAllowUnsupportedGpuDevices(false, false);
  EXPECT_FALSE(ReadStoreFile().count("/AllowUnsupportedGPUDevices"));
  // With true as second argument the value is temporary: reads see it, the file does not.
  Settings::setAllowUnsupportedGpuDevices(true, true);
  EXPECT_TRUE(Settings::allowUnsupportedGpuDevices());
  EXPECT_FALSE(ReadStoreFile().count("/AllowUnsupportedGPUDevices"));
  Settings::reload();
}

}  // namespace
