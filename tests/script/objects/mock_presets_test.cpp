// Mock presets: preset-shaped trees of script values, their member calls, and their JSON form.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "script/objects/scene_interp.h"
#include "support/scene/test_scene.h"
#include "support/script/run_tessel.h"

namespace {

class MockPresetsTest : public SceneTest {
 protected:
  std::string Run(const std::string& script) {
    SceneInterp interp(&scene);
    return RunTessel(interp, script);
  }
};

TEST_F(MockPresetsTest, ValuesAreFoundByTheirFirstName) {
  EXPECT_EQ(
      Run("p = MockPreset(\"a\") p.nm \" \" p.AddValue(\"x\", 1) p.AddValue(\"x\", 2) p.x \" \" p.ValueIndex(\"x\") "
          "\" \" p.NValue() \" \" p.y = 5 p.NValue() \" \" p.y \" \" p.value[2] \" \" p.Value(\"x\")"),
      "a 1 1 2 3 5 2 1");
  EXPECT_EQ(Run("q = MockPreset() \"[\" q.nm \"]\""), "[]");
  EXPECT_EQ(Run("typeof(MockPreset(3)) \" \" typeof(MockPreset(\"a\", \"b\"))"), "null null");
}

// The maker, a preset and its two lists compare by identity: each equals itself alone.
TEST_F(MockPresetsTest, TheMakerAndItsObjectsCompareByIdentity) {
  EXPECT_EQ(Run("m = MockPreset \"\" (m == MockPreset) \" \" (m != MockPreset)"), "1 0");
  EXPECT_EQ(Run("p = MockPreset(\"a\") q = MockPreset(\"a\") (p == p) \" \" (p == q) \" \" (p.child == p.child)"),
            "1 0 1");
}

// Mock presets belong to full interpreters, with the dialogs and the store's presets; a restricted one has none.
TEST_F(MockPresetsTest, OnlyAFullInterpreterMakesThem) {
  SceneInterp restricted(&scene, TslMode::Restricted);
  EXPECT_NE(RunTessel(restricted, "MockPreset(\"a\")").find("Call to an undefined function 'MockPreset'"),
            std::string::npos);
  EXPECT_EQ(Run("typeof(MockPreset(\"a\"))"), "MockPreset");
}

// The debug dump names each of the three objects with its address.
TEST_F(MockPresetsTest, DescriptionsGiveTheAddress) {
  SceneInterp interp(&scene);
  RunTessel(interp, "p = MockPreset(\"a\") c = p.child v = p.value");
  for (const char* name : {"p", "c", "v"}) {
    const TslPtr object = interp.GetGlobal(name).Resolve();
    char address[32];
    std::snprintf(address, sizeof address, " 0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object.Get())));
    EXPECT_EQ(object->Description(), std::string(object->TypeName()) + address) << name;
  }
}

// The debug dump walks a preset into its two lists and each list into its items.
TEST_F(MockPresetsTest, TheDumpShowsChildrenAndValues) {
  SceneInterp interp(&scene);
  EXPECT_EQ(RunTessel(interp, "p = MockPreset(\"p\") c = p.AddChild(\"c\") p.AddValue(\"x\", 7) p.NValue()"), "1");
  const TslPtr preset = interp.GetGlobal("p").Resolve();
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  preset->Dump(file, 0);
  std::rewind(file);
  std::vector<std::string> lines;
  char line[256];
  while (std::fgets(line, sizeof line, file)) lines.emplace_back(line);
  std::fclose(file);
  // Each line's indent (three spaces a level) and the type name that starts its text.
  const std::vector<std::pair<size_t, std::string>> expected = {
      {0, "MockPreset "},    {3, "MockPresetList "}, {6, "MockPreset "}, {9, "MockPresetList "},
      {9, "MockValueList "}, {3, "MockValueList "},  {6, "Double 7 "}};
  std::string all;
  for (const std::string& text : lines) all += text;
  ASSERT_EQ(lines.size(), expected.size()) << all;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].find_first_not_of(' '), expected[i].first) << lines[i];
    EXPECT_EQ(lines[i].compare(expected[i].first, expected[i].second.size(), expected[i].second), 0) << lines[i];
  }
}

TEST_F(MockPresetsTest, ChildrenArePathsAndCopiesAreDeep) {
  const std::string tree =
      "r = MockPreset(\"r\") a = r.AddChild(\"a\") b = a.AddChild(\"b/c\") "
      "b.PathNameRelativeTo(r) \" \" f = r.FindByPathName(\"a/b\\\\/c\") f.nm \" \" e = r.FindByPathName(\"\") "
      "e.nm \" \" ";
  EXPECT_EQ(Run(tree + "r.NChild() \" \" g = r.FindNamedOrCreate(\"a\") g.nm \" \" r.NChild() \" \" "
                       "typeof(r.FindNamedOrCreate(\"z\", 1)) \" \" r.NChild()"),
            "r/a/b\\/c b/c r 1 a 1 null 1");
  // Every name is joined by a slash, an empty one too: the root's empty name leads with one, a middle one doubles it.
  EXPECT_EQ(Run("r = MockPreset() a = r.AddChild(\"a\") b = a.AddChild(\"b\") b.PathNameRelativeTo(r) \" \" "
                "q = MockPreset(\"q\") e = q.AddChild(\"\") f = e.AddChild(\"f\") f.PathNameRelativeTo(q)"),
            "/a/b q//f");
  EXPECT_EQ(Run("r = MockPreset(\"r\") r.AddValue(\"v\", 1) d = r.Duplicate() d.v = 9 r.v \" \" d.v \" \" "
                "q = MockPreset(\"q\") z = r.AddChild(\"z\") n = r.AddChildBeforeIndex(1, q) n.nm \" \" "
                "c = r.child c[1].nm \" \" r.NChild()"),
            "1 9 q q 2");
}

// A key that is neither number nor text, or none, is refused by the subscript at its own line before the lists see
// it; a write with one is refused and changes nothing.
TEST_F(MockPresetsTest, AKeyThatIsNoTextIsAnImproperIndex) {
  const std::string preset = "p = MockPreset(\"p\") a = p.AddValue(\"x\", 1) c = p.AddChild(\"c\")\n";
  for (const char* key : {"p.value[p]", "p.child[Point(1, 2)]", "p.value[q]"})
    EXPECT_NE(Run(preset + "typeof(\n  " + key + ")").find("::3, improper index type"), std::string::npos) << key;
  // The subscript's refusal, then the assignment's.
  SceneInterp interp(&scene);
  EXPECT_NE(RunTessel(interp, preset + "p.value[p] = 2").find("Can't assign to this object"), std::string::npos);
  EXPECT_EQ(interp.errorCount, 2);
}

// The lists' range errors are reported at the subscript's own line, not the statement's first.
TEST_F(MockPresetsTest, ListRangeErrorsNameTheSubscriptsLine) {
  for (const char* list : {"value", "child"}) {
    const std::string output = Run(std::string("p = MockPreset(\"p\")\ntypeof(\n  p.") + list + "[2])");
    EXPECT_NE(output.find("::3, child preset index out of range"), std::string::npos) << output;
  }
}

TEST_F(MockPresetsTest, BadIndicesAreReported) {
  EXPECT_NE(Run("p = MockPreset(\"p\") p.value[0]").find("child preset index out of range"), std::string::npos);
  EXPECT_NE(Run("p = MockPreset(\"p\") p.Value(3)").find("Value index out of range"), std::string::npos);
  EXPECT_NE(Run("p = MockPreset(\"p\") p.DeleteValue(\"q\")").find("invalid delete-value name"), std::string::npos);
  EXPECT_NE(
      Run("p = MockPreset(\"p\") p.RemoveChild(MockPreset(\"q\"))").find("attempt to remove preset from non-parent"),
      std::string::npos);
  // A preset can't become its own descendant.
  EXPECT_NE(Run("p = MockPreset(\"p\") c = p.AddChild(\"c\") c.AddChild(p) p.NChild()").find("inside itself"),
            std::string::npos);
}

// A preset or one of its lists has no text: used as a name or a path it is reported, not taken as "MockPreset 0x…".
TEST_F(MockPresetsTest, PresetsHaveNoTextForm) {
  for (const char* script :
       {"p = MockPreset(\"p\") q = MockPreset(\"q\") p.nm = q", "p = MockPreset(\"p\") p.FindNamedOrCreate(p.child)",
        "p = MockPreset(\"p\") p.AddValue(p.value, 1)", "p = MockPreset(\"p\") p.FindByPathName(MockPreset(\"q\"))",
        "\"\" MockPreset"}) {
    const std::string output = Run(script);
    EXPECT_NE(output.find("can not convert to string"), std::string::npos) << script << ": " << output;
    EXPECT_EQ(output.find("0x"), std::string::npos) << script << ": " << output;
  }
}

// An index that is not a number is not one of the member's forms.
TEST_F(MockPresetsTest, IndicesMustBeNumbers) {
  for (const char* call : {"p.AddValueBeforeIndex(\"1\", \"b\", 2)", "p.ReplaceNameValue(\"1\", \"b\", 2)",
                           "p.AddChildBeforeIndex(\"1\", \"c\")"}) {
    const std::string output = Run(std::string("p = MockPreset(\"p\") p.a = 1 ") + call + " p.NValue() p.NChild()");
    EXPECT_NE(output.find("Call, but not a function, or no member functions"), std::string::npos)
        << call << ": " << output;
    EXPECT_EQ(output.find("out of range"), std::string::npos) << call << ": " << output;
  }
  EXPECT_EQ(Run("p = MockPreset(\"p\") p.a = 1 p.AddValueBeforeIndex(1, \"b\", 2) p.ValueName(1) "
                "p.ReplaceNameValue(1, \"c\", 3) p.ValueName(1) p.c k = p.AddChildBeforeIndex(1, \"k\") p.NChild()"),
            "bc31");
}

// A clone of a preset, or of a list holding presets, is a tree of its own.
TEST_F(MockPresetsTest, ClonesAreDeep) {
  SceneInterp interp(&scene);
  RunTessel(interp, "r = MockPreset(\"r\") r.v = 1 k = r.AddChild(\"k\") k.w = 2 q = MockPreset(\"q\") r.p = q");
  const TslPtr original = interp.GetGlobal("r").Resolve();
  const TslPtr copy = original->Clone();
  ASSERT_NE(copy.Get(), original.Get());
  EXPECT_STREQ(copy->TypeName(), "MockPreset");
  EXPECT_EQ(copy->line, original->line);
  EXPECT_EQ(&copy->interp, &interp);
  const TslPtr children = copy->GetAttribute("child", 0);
  ASSERT_EQ(children->ElementCount(), 1);
  const TslPtr child = children->Element(1, 0);
  EXPECT_NE(child.Get(), original->GetAttribute("child", 0)->Element(1, 0).Get());
  EXPECT_EQ(child->GetAttribute("w", 0)->ToDouble(), 2);
  const TslPtr value = copy->GetAttribute("p", 0);
  EXPECT_NE(value.Get(), interp.GetGlobal("q").Resolve().Get());
  EXPECT_STREQ(value->TypeName(), "MockPreset");

  const TslPtr list = original->GetAttribute("child", 0);
  EXPECT_NE(list->Clone()->Element(1, 0).Get(), list->Element(1, 0).Get());
  const TslPtr values = original->GetAttribute("value", 0);
  EXPECT_NE(values->Clone()->LookupKey("p", 0).Get(), values->LookupKey("p", 0).Get());

  // A copy of a bracket list that holds a preset holds a copy of it.
  EXPECT_EQ(Run("p = MockPreset(\"p\") l = [p] m = l m[2] = 1 m[1].nm = \"x\" p.nm \" \" l[1].nm \" \" m[1].nm"),
            "p p x");
}

// A preset that holds itself, its own values list or a list holding it is copied once; the copy takes such a value
// by reference instead of copying it without end.
TEST_F(MockPresetsTest, APresetHoldingItselfIsCopiedOnce) {
  EXPECT_EQ(Run("p = MockPreset(\"p\") p.AddValue(\"me\", p) d = p.Duplicate() d.nm = \"d\" d.me.nm \" \" d.NValue()"),
            "p 1");
  EXPECT_EQ(Run("p = MockPreset(\"p\") p.AddValue(\"v\", p.value) p.AddValue(\"l\", [p]) d = p.Duplicate() "
                "d.nm = \"d\" typeof(d.v) \" \" d.l[1].nm \" \" d.NValue()"),
            "MockValueList p 2");
}

TEST_F(MockPresetsTest, JsonRoundTripsNumbersTextsAndLists) {
  const std::string written = Run("p = MockPreset(\"p\") p.a = 2.5 p.b = \"t\" p.c = 1/3 p.d = [1, \"x\"] p.ToJSON()");
  EXPECT_NE(written.find("\"name\""), std::string::npos) << written;
  EXPECT_NE(written.find("0.33333333"), std::string::npos) << written;
  EXPECT_EQ(written.find("children"), std::string::npos) << written;
  EXPECT_NE(written.find("\"List\""), std::string::npos) << written;
  EXPECT_EQ(Run("p = MockPreset(\"p\") p.a = 2.5 p.d = [1, \"x\"] k = p.AddChild(\"k\") t = p.ToJSON() "
                "q = MockPreset(\"old\") q.z = 1 q.FromJSON(t) q.nm \" \" q.NValue() \" \" q.ValueName(2) \" \" "
                "q.a \" \" l = q.d #l \" \" q.NChild()"),
            "p 3 a 2.5 2 1");
  EXPECT_EQ(Run("q = MockPreset(\"kept\") q.FromJSON(\"{\\\"values\\\": {}}\") q.nm"), "kept");
}

}  // namespace
