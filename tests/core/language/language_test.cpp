/*
 * Checks two routes by which interface texts get translated. In the first, the known tips, dialogs
 * and menus are written as a CSV template, filled in and read back into a table that lookups
 * consult. In the second, a community language passes through XML and is applied straight to menus
 * and dialogs. CSV lines lead with a LanguageHash value, so existing files work only as long as
 * the hash gives the same numbers.
 */
#include "core/language/language.h"

#include <gtest/gtest.h>

#include "core/base/build_time.h"
#include "core/base/strings.h"
#include "core/language/community_language.h"
#include "core/language/language_table.h"
#include "support/core/test_folders.h"

namespace {

class LanguageTest : public testing::Test {
 protected:
  // InterfaceLanguage is shared by the whole process, so translations read in by one test would
  // otherwise still be there for the next.
  ~LanguageTest() override { InterfaceLanguage().Clear(); }

  TempFolder folder;
  MenuTexts menu{{"&File", 0, true, {{"&Open\tCtrl+O", 40001}, {}, {"Recent", 50001}}}};
  DialogTexts dialog{105, "Playback", {{"Butt", 1057, "Play"}, {"Textr", -1, "Speed"}}};
};

}  // namespace

TEST_F(LanguageTest, KeysAreThoseOfExistingFiles) {
  // Each character is added to 257 times the hash so far: "OK" is 79 * 257 + 75 = 20378. Bytes
  // count as unsigned, so 0xFF gives 255 and not -1.
  EXPECT_EQ(LanguageHash("OK"), 20378);
  EXPECT_EQ(LanguageHash("abc"), 6432038);
  EXPECT_EQ(LanguageHash("\xff"), 255);
  EXPECT_EQ((GuiItemText{9, {-1, -1, -1, -1}, "", ""}.Key()), -1);
  EXPECT_EQ((GuiItemText{10, {-1, -1, -1, -1}, "7", ""}.Key()), 10007);
  EXPECT_EQ((GuiItemText{8, {5, -1, -1, 3}, "2", ""}.Key()), 14002);
}

TEST_F(LanguageTest, AFilledInTemplateTranslatesEveryKindOfText) {
  const ControlTipTable tips("panel", {{7, "Say \"Play\"\r\nnow"}, {8, nullptr}});
  RegisterDialogTexts(dialog);
  LanguageTable& table = InterfaceLanguage();
  table.Build();
  table.AddMenu(menu, "main");
  EXPECT_EQ(table.Check(), 0);
  ASSERT_TRUE(table.WriteTemplate(folder.File("t.csv")));
  std::string text = folder.Read("t.csv");
  // The notice is dated with the build, as "Dec  2 2026".
  EXPECT_NE(text.find(std::string(" Generated ") + BuildDateText() + ".\"\n"), text.npos);
  EXPECT_EQ(text.find("Recent"), text.npos);
  // The replacement runs over the whole file, so "Playback" turns into "Lireback" too; the keys
  // are numbers and stay as they are.
  for (const auto& [from, to] : {std::pair("Play", "Lire"), {"Open", "Ouvrir"}, {"File", "Fichier"}, {"Yes", "Oui"}}) {
    ReplaceAll(text, from, to);
  }
  ASSERT_TRUE(table.ReadCsv(folder.Write("fr.csv", text), true));

  EXPECT_EQ(tips.Find(7)->translated, "Say “Lire”\r\nnow");
  EXPECT_EQ(tips.Find(7)->english, "Say \"Play\"\r\nnow");
  EXPECT_FALSE(tips.Find(8));
  EXPECT_EQ("Open a shot"_tr, "Ouvrir a shot");
  EXPECT_EQ(StandardButtonTips.Lookup("Yes"), "Oui");
  EXPECT_EQ(StandardButtonTips.Lookup("Maybe"), "");
  EXPECT_EQ(StandardButtonTips.LookupIn("Yes", nullptr), "Yes");
  table.TranslateMenu(menu, "main");
  // The translated titles come without the ampersand and the "\tCtrl+O" that the English ones had.
  EXPECT_EQ(menu[0].title + menu[0].items[0].title, "FichierOuvrir");
  TranslateDialog(dialog);
  EXPECT_EQ(dialog.title + dialog.controls[0].text + dialog.controls[1].text, "LirebackLireSpeed");
}

TEST_F(LanguageTest, CsvLinesThatAreSkippedOrOverridden) {
  LanguageTable table;
  EXPECT_FALSE(table.ReadCsv(folder.File("none.csv"), false));
  // The later line for key 1 replaces "first". The line with extra columns (key 2) and the one
  // with an empty text (key 3) set nothing, so both give the fallback "-", and key 4 takes its
  // text up to the end although its quote is not closed.
  ASSERT_TRUE(table.ReadCsv(
      folder.Write(
          "l.csv",
          "\xEF\xBB\xBF"
          "20378,1,first\r\n\n20378\n20378,1,\"a,\xC2\xA0z\"\n20378,2,no,,unfinished\n20378,3,\n20378,4,\"open"),
      false));
  std::string all;
  for (int key = 1; key <= 4; ++key) all += table.TextFor("OK", key, "-") + "|";
  EXPECT_EQ(all, "a, z|-|-|open|");

  // A line longer than 16,383 bytes is read in pieces, each a line of its own: the second piece here is a line of
  // its own that sets key 6.
  LanguageTable pieces;
  const std::string first = "20378,5,\"" + std::string(16383 - 9, 'x');
  ASSERT_TRUE(pieces.ReadCsv(folder.Write("long.csv", first + "20378,6,second\n"), false));
  EXPECT_EQ(pieces.TextFor("OK", 6, "-"), "second");
  EXPECT_EQ(pieces.TextFor("OK", 5, "-"), std::string(16383 - 9, 'x'));
}

TEST_F(LanguageTest, CommunityLanguageRoundTrip) {
  const MenuTexts menus[] = {menu, menu};
  CtpLanguage language = CtpLanguage::Template(menus, {&dialog, 1});
  ASSERT_EQ(language.menuItems.size(), 2u);
  language.language = "Français";
  for (CtpMenuItem& item : language.menuItems) item.to = "<" + item.from + ">";
  language.dialogs[0].items[1].to = "Vitesse";
  ASSERT_TRUE(language.WriteFile(folder.File("fr.xml")));
  EXPECT_EQ(CtpLanguage::NameInFile(folder.File("fr.xml")), "Français");

  const auto read = CtpLanguage::ReadFile(folder.File("fr.xml"));
  ASSERT_TRUE(read);
  // The item still gets "<Open>" after its text has changed, so it is matched by its id, 40001,
  // and not by its wording.
  menu[0].items[0].title = "Reworded";
  read->ApplyToMenu(menu);
  EXPECT_EQ(menu[0].title + menu[0].items[0].title + menu[0].items[2].title, "<File><Open>Recent");
  dialog.id = -1;
  read->ApplyToDialog(dialog);
  EXPECT_EQ(dialog.controls[0].text + dialog.controls[1].text, "PlayVitesse");
  EXPECT_EQ(read->dialogs[0].applied, 1);
  // A dialog none of whose items found a control is not searched again.
  read->dialogs[0].applied = -1;
  // This dialog lacks the "Textr" control, and the item for its button was left untranslated, so
  // nothing applies and applied goes from -1 to 0.
  DialogTexts other{105, "Playback", {{"Butt", 1057, "Stop"}}};
  read->ApplyToDialog(other);
  EXPECT_EQ(read->dialogs[0].applied, 0);
  read->ApplyToDialog(dialog);
  EXPECT_EQ(read->dialogs[0].applied, 0);
  EXPECT_FALSE(CtpLanguage::ReadFile(folder.Write("empty.xml", "<CTPLanguage language=\"x\"/>")));
}

TEST(InterfaceTextTables, AreListedOnceEachFromStartUpInTheirOrder) {
  // Other tables may be listed as well, so only these four names are kept; a table listed twice
  // would repeat its name and fail the comparison.
  std::vector<std::string_view> names;
  for (const TextOwner* owner : TextOwner::All()) {
    const std::string_view name = owner->Name();
    if (name == "tessel_titles" || name == "tessel_args" || name == "dialog_translations" || name == "xmltools")
      names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string_view>{"tessel_titles", "tessel_args", "dialog_translations", "xmltools"}));
}
