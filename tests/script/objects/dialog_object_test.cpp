// A script dialog's items before any window shows them: which calls make an item, and what reading one gives.
#include "scene_objects_fixture.h"

namespace {

TEST_F(SceneObjectsTest, DialogItemsAreMadeOnlyFromTextsAndAButtonHasNoValue) {
  const std::string dialog = "d = NewDialog(\"t\", \"Test\") ";
  const Case cases[] = {
      {"d.Hidden(\"h\", \"kept\") d.Separator(\"s\", 2) typeof(d.h); typeof(d.s)", "StringDouble"},
      {"d.Hidden(\"h\", null)", "Bad Dialog member function call"},
      {"d.Separator(\"s\", null)", "Bad Dialog member function call"},
      {"d.Button(\"go\", \"Go\", \"Go\") d.go", "Can't get value from this item"},
      // A later item of the button's name still gives its value.
      {"d.Button(\"go\", \"Go\", \"Go\") d.Int(\"go\", \"Go\", 0, 5, 10) \"<\"; typeof(d.go)",
       "<DoubleRun-time error, test.tsl::1, Can't get value from this item"},
  };
  for (const Case& c : cases) {
    const std::string out = Run(dialog + c.script);
    EXPECT_NE(out.find(c.output), std::string::npos) << c.script << " gave " << out;
  }
  // A name that no item has reads as null, and the script goes on.
  EXPECT_EQ(Run(dialog + "d.String(\"s\", \"S\", \"x\") d.LoadSaved() \"<\"; typeof(d.nothing); d.s"), "<nullx");
}

// A write the dialog refuses is no assignment either: the dialog's report is followed by the assignment's.
TEST_F(SceneObjectsTest, ARefusedDialogAttributeWriteFailsTheAssignment) {
  for (const char* write : {"d.nothing = 3", "d.n = null"}) {
    SceneInterp interp(&scene);
    const std::string out = RunTessel(
        interp, "d = NewDialog(\"t\", \"Test\") d.Int(\"n\", \"N\", 0, 5, 10) " + std::string(write) + " \"went on\"");
    EXPECT_NE(out.find("Can't assign to this object"), std::string::npos) << write << " gave " << out;
    EXPECT_EQ(interp.errorCount, 2) << write << " gave " << out;
  }
}

// Without a window system no dialog can open: that is no OK, so the dialog counts as cancelled, as at Cancel, and the
// values stay as prepared. (A secondary dialog keeps the run's output, which shows the answer.)
TEST_F(SceneObjectsTest, ADialogThatCannotOpenIsNotConfirmed) {
  const std::string out =
      Run("d = NewDialog(\"t\", \"Test\") d.IsSecondaryDialog() d.Int(\"n\", \"N\", 0, 5, 10) d.Show() "
          "sprintf(\"cancelled %g, n %g\", d.WasCancelled, d.n)");
  EXPECT_EQ(out, "cancelled 1, n 5");
}

}  // namespace
