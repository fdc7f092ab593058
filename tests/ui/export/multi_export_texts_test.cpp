// The multi-export configuration's texts reach the interface-language system in their registration order.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/language/language.h"

namespace {

// Gives null when no owner has the name. The pointer is copied out of the local list, so the
// result does not depend on that list after the return.
const TextOwner* Owner(std::string_view name) {
  const std::vector<const TextOwner*> owners = TextOwner::All();
  const auto found = std::ranges::find(owners, name, &TextOwner::Name);
  return found == owners.end() ? nullptr : *found;
}

TEST(MultiExportTextsTest, TheMessagesAndTheMultiConfigTipsAreRegisteredInOrder) {
  const std::string classic =
      "Flexible Lens Workflow preset not applied: preset type Classic does not match current lens model.";
  const std::string advanced =
      "Flexible Lens Workflow preset not applied: preset type Advanced does not match current lens model.";
  const std::vector<const TextOwner*> owners = TextOwner::All();
  // Holds each name's index in the full owner list. The sorted check compares only relative order,
  // so other owners may stand between these five.
  std::vector<std::ptrdiff_t> positions;
  for (const std::string_view name :
       {std::string_view(classic), std::string_view(advanced), std::string_view("multiconfig"),
        std::string_view("mexp_undo"), std::string_view("mexp_redo")}) {
    const auto found = std::ranges::find(owners, name, &TextOwner::Name);
    // Stops the test before an end iterator is turned into a position, and before the unchecked
    // Owner(...) lookups below could dereference null.
    ASSERT_NE(found, owners.end()) << name;
    positions.push_back(found - owners.begin());
  }
  EXPECT_TRUE(std::ranges::is_sorted(positions));
  // A message is registered under its own English text, so its name and its first text are equal.
  EXPECT_EQ(Owner(classic)->Texts().front().second, classic);
  EXPECT_EQ(Owner("mexp_redo")->Texts().front().second,
            "Redo the next preset operation. Does not affect the *Moravelle* undo status.");

  // The cast yields null both for a missing owner and for one of another type.
  const auto* tips = dynamic_cast<const ControlTipTable*>(Owner("multiconfig"));
  ASSERT_NE(tips, nullptr);
  // Rows counts 19 and Texts 17; the difference matches the two controls for which Find gives
  // nothing.
  EXPECT_EQ(tips->Rows().size(), 19u);
  EXPECT_EQ(tips->Find(2560)->english,
            "Duplicate the currently-selected export stage. It will have its own separate settings. ");
  EXPECT_EQ(tips->Find(2558)->english, "Run the entire multi-step export process (i.e., File/Export All).");
  // The two controls that supply their own tips are left to them.
  EXPECT_FALSE(tips->Find(1406));
  EXPECT_FALSE(tips->Find(1407));
  EXPECT_EQ(tips->Texts().size(), 17u);
}

}  // namespace
