// Every kind's parameter table is listed under a name of its own, and the interface language translates the
// tooltips of its controls by that name and each control's identity.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "core/base/strings.h"
#include "core/language/language.h"
#include "core/language/language_table.h"
#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_factory.h"
#include "engine/phases/phase_named_tables.h"
#include "engine/phases/phase_records.h"
#include "support/core/test_folders.h"

namespace {

const PhaseParamDesc& RowLabelled(std::span<const PhaseParamDesc> rows, std::string_view label) {
  const auto found = std::ranges::find(rows, label, &PhaseParamDesc::label);
  EXPECT_NE(found, rows.end()) << label;
  return *found;
}

std::map<int, std::string> TextsOf(std::string_view owner) {
  std::map<int, std::string> texts;
  for (const TextOwner* each : TextOwner::All()) {
    if (each->Name() != owner) continue;
    for (const auto& [key, text] : each->Texts()) texts.emplace(key, text);
  }
  return texts;
}

TEST(PhaseParamTablesTest, EveryKindsTableIsListedUnderANameOfItsOwn) {
  std::set<std::string_view> names;
  for (int kind = 1; kind <= kPhaseKindCount; ++kind) {
    const std::unique_ptr<Phase> phase = MakeUnboundPhase(kind);
    ASSERT_TRUE(phase) << kind;
    const std::string_view name = ParamTableNameOfKind(kind);
    EXPECT_NE(name, kBaseParamTableName) << kind;
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(ParamTableNamed(name).data(), phase->ParamTable(0).data()) << name;
  }
  EXPECT_EQ(ParamTableNameOfKind(kKindSolverSeeding), "solveropt_phase");
  EXPECT_EQ(ParamTableNameOfKind(kKindMovingObjPosition), "mobjmatch_phase_ui");
  EXPECT_EQ(ParamTableNameOfKind(kKindZuveDariz), "zuvedariz_phase");

  // The base phase's table, which the views of the scene show.
  EXPECT_EQ(ParamTableNameOfKind(-1), "missingui");
  const std::span<const PhaseParamDesc> base = ParamTableNamed("missingui");
  ASSERT_EQ(base.size(), 1u);
  EXPECT_EQ(base[0].control, PhaseControl::StaticText);
  EXPECT_EQ(base[0].label, "(no parameters)");
  EXPECT_EQ(base[0].group, "Base Phase");
  EXPECT_EQ(base[0].attribute, -1);
  EXPECT_TRUE(TextsOf("missingui").empty());
}

// A control is known by its attribute; a radio option by 11000 + 1000 x attribute + its value; a button by 10000 + its
// action. A control without a tooltip, or a text without a value, lists nothing.
TEST(PhaseParamTablesTest, TheTooltipsAreListedByTableAndControl) {
  const auto seeding = TextsOf("solveropt_phase");
  EXPECT_EQ(seeding.at(9), "Solver (seed) Options for this object");
  const std::span<const PhaseParamDesc> seedingRows = ParamTableNamed("solveropt_phase");
  EXPECT_EQ(seeding.size(),
            size_t(std::ranges::count_if(seedingRows, [](const PhaseParamDesc& row) { return !row.tooltip.empty(); })));

  const auto modes = TextsOf("solvermode_phase");
  const int isolate = RowLabelled(ParamTableNamed("solvermode_phase"), "Isolate").attribute;
  EXPECT_EQ(modes.at(11000 + 1000 * isolate + 1), "This object's mode is set; others are DISABLED.");
  EXPECT_EQ(modes.at(11000 + 1000 * isolate + 2), "Restore ALL objects' modes to the main user interface values.");
  EXPECT_FALSE(modes.contains(-1));

  const auto slide = TextsOf("slideposn_phase");
  EXPECT_EQ(slide.at(10000), "Store the currently-selected trackers to be slid into position");
  EXPECT_EQ(slide.at(10001), "Flash the stored trackers in the scene so you can identify them");

  // The settings dialog's panes of ZuveDariz are listed beside the panel's table.
  EXPECT_FALSE(TextsOf("vspan1spec").empty());
  EXPECT_FALSE(TextsOf("zuvedariz_phase").empty());
}

TEST(PhaseParamTablesTest, ATranslatedTooltipGoesToItsControlInEveryAxisSetting) {
  const TempFolder folder;
  LanguageTable& language = InterfaceLanguage();
  const struct English {
    ~English() { InterfaceLanguage().Clear(); }
  } english;
  const PhaseParamDesc& wantedZ = RowLabelled(MakeUnboundPhase(kKindSlideIntoPosition)->ParamTable(0), "Wanted Z");
  const PhaseParamDesc& wantedY = RowLabelled(MakeUnboundPhase(kKindSlideIntoPosition)->ParamTable(0), "Wanted Y");
  std::string csv;
  AppendPrintf(csv, "%d,9,\"Options d'amorce de cet objet\"\n", LanguageHash("solveropt_phase"));
  AppendPrintf(csv, "%d,%d,\"Coordonnée Z\"\n", LanguageHash("slideposn_phase"), wantedZ.attribute);
  AppendPrintf(csv, "%d,%d,\"Coordonnée Y\"\n", LanguageHash("slideposn_phase"), wantedY.attribute);
  language.Build();
  ASSERT_TRUE(language.ReadCsv(folder.Write("fr.csv", csv), true));

  const PhaseParamDesc& object = RowLabelled(MakeUnboundPhase(kKindSolverSeeding)->ParamTable(0), "Object");
  const TipText seeding = ParamTooltip(kKindSolverSeeding, object);
  EXPECT_EQ(seeding.translated, "Options d'amorce de cet objet");
  EXPECT_EQ(seeding.english, "Solver (seed) Options for this object");
  // Another kind's object chooser has the same attribute but a table of its own.
  const PhaseParamDesc& otherObject = RowLabelled(MakeUnboundPhase(kKindSolverMode)->ParamTable(0), "Object");
  EXPECT_EQ(ParamTooltip(kKindSolverMode, otherObject).translated, otherObject.tooltip);

  // With Y up the row labelled Y edits the attribute that holds Z with Z up; each shows its own text's translation.
  const struct {
    int axes;
    const char* label;
    const char* shown;
  } kCases[] = {{0, "Wanted Z", "Coordonnée Z"}, {0, "Wanted Y", "Coordonnée Y"},
                {1, "Wanted Y", "Coordonnée Y"}, {2, "Wanted Y", "Coordonnée Y"},
                {2, "Wanted Z", "Coordonnée Z"}, {2, "Wanted X", "X coordinate where the trackers are placed"}};
  for (const auto& c : kCases) {
    const PhaseParamDesc& row = RowLabelled(MakeUnboundPhase(kKindSlideIntoPosition)->ParamTable(c.axes), c.label);
    const TipText tip = ParamTooltip(kKindSlideIntoPosition, row);
    EXPECT_EQ(tip.translated, c.shown) << c.axes << " " << c.label;
    EXPECT_EQ(tip.english, row.tooltip) << c.axes << " " << c.label;
  }
}

}  // namespace
