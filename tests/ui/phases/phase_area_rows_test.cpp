// The parameter area writes a phase's values with the type its row's control edits: a whole number, a number (or a
// track of keys), a text or a unique id. A new phase of every kind holds each of its parameters with that type, or not
// at all, so that no edit in the panel or the settings dialog writes over a value of another type.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/phasekinds/phase_kind_numbers.h"
#include "engine/phases/phase.h"
#include "engine/phases/phase_records.h"
#include "scene/db/data_type.h"
#include "scene/items/attributes/phase.h"
#include "support/scene/test_scene.h"
#include "ui/phases/phase_area_rows.h"

namespace {

/// The types a row's value may have when the area writes it; empty for rows that write nothing.
std::vector<DataType> WrittenTypes(GuiKind kind) {
  switch (kind) {
    case GuiKind::Integer:
    case GuiKind::Frame:
    case GuiKind::Check:
    case GuiKind::FirstRadio:
    case GuiKind::Radio:
    case GuiKind::Choice: return {DT_INT};
    case GuiKind::Float:
    case GuiKind::Real:
    case GuiKind::Angle: return {DT_DBL, DT_LIS};
    case GuiKind::Text:
    case GuiKind::FileName: return {DT_STR};
    case GuiKind::SceneItem: return {DT_RUID};
    default: return {};
  }
}

class PhaseAreaRowsTest : public SceneTest {};

TEST_F(PhaseAreaRowsTest, EveryKindHoldsItsParametersWithTheTypeTheAreaWrites) {
  for (int kind = 1; kind <= kPhaseKindCount; ++kind) {
    const int phase = CreatePhase(scene, kind);
    ASSERT_GE(phase, 0) << kind;
    const std::unique_ptr<Phase> made = GetPhase(scene, phase);
    for (const int axes : {0, 1}) {
      for (const GuiAreaItem& row : PhaseAreaRows(made->ParamTable(axes))) {
        const std::vector<DataType> types = WrittenTypes(row.type);
        if (types.empty() || row.address.GSA2 < 0) continue;
        const DataType stored = scene.ProbeType(PHASE, phase, row.address.GSA2);
        if (stored == DT_NUL) continue;
        EXPECT_NE(std::ranges::find(types, stored), types.end())
            << made->KindName() << " " << row.label << " (" << int(row.type) << ", " << row.params << ") holds "
            << DtTypeName(stored);
      }
    }
  }
}

}  // namespace
