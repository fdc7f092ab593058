/*
 * Exercises the readers and writers of JSON, XML, YAML, the binary and text configuration, and zip
 * archives. Each format has a well-formed sample that is checked against an exact result, and the
 * same sample is then cut and altered by Damage to see that the reader either refuses it or yields
 * something consistent. Repeated supplies nesting far deeper than real input. The YAML tests state
 * their expected values as JSON, so they depend on the JSON reader being right.
 */
#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <functional>
#include <stdexcept>

#include "core/base/config.h"
#include "core/base/files.h"
#include "core/base/json.h"
#include "core/base/random.h"
#include "core/base/xml.h"
#include "core/base/yaml.h"
#include "core/base/zip_reader.h"
#include "core/os/assertion.h"
#include "support/core/test_folders.h"

namespace {

/// Feeds `read` every truncation of `good`, and copies with a few bytes changed.
void Damage(const std::string& good, const std::function<void(const std::string&)>& read, int copies = 3000) {
  // The full text is left out, so a callback can tell a cut from an altered copy by its length: a
  // cut is shorter, a copy is as long as the sample.
  for (size_t length = 0; length < good.size(); ++length) read(good.substr(0, length));
  // A fixed seed gives the same damage on each run, so a failure can be repeated.
  RRand48 random(7);
  for (int copy = 0; copy < copies; ++copy) {
    std::string bytes = good;
    // Copy 0 gets one change, copy 3 gets four, and copy 4 starts again at one.
    for (int i = 0; i <= copy % 4; ++i) {
      // Odd copies take random bytes, while even ones take bytes from the sample itself, which
      // keeps them close to valid syntax and reaches deeper into the reader. The sample must not
      // be empty, as its size is the divisor.
      bytes[random.Next() % bytes.size()] = copy % 2 ? char(random.Next()) : good[random.Next() % good.size()];
    }
    read(bytes);
  }
}

// With an opening bracket or tag as the piece, the text nests 100000 levels deep and closes none,
// which a reader must refuse without exhausting the stack.
std::string Repeated(std::string_view piece) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += piece;
  return text;
}

// Writes an archive with a compressible member of 300 bytes, whose name has a folder and mixed
// case, and a member of no bytes, then returns the archive's raw bytes for damaging.
std::string MakeZip(const TempFolder& folder) {
  const zipFile zip = zipOpen64(folder.File("a.zip").c_str(), APPEND_STATUS_CREATE);
  for (const auto& [name, bytes] : {std::pair("Textures/Wood.PNG", std::string(300, 'w')), {"empty", ""}}) {
    zipOpenNewFileInZip(zip, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION);
    zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size()));
    zipCloseFileInZip(zip);
  }
  // Closing writes the central directory, so the file can be read back as a whole archive only
  // after this.
  zipClose(zip, nullptr);
  return folder.Read("a.zip");
}

// Holds forms beyond strict JSON: a comma before a closing bracket, a key with no characters and a
// capitalised TRUE.
const std::string kJson =
    R"({"a": [1, 2.5, -3e2,], "": {"t": TRUE, "n": null}, "s": "\u00e9\uD83D\uDE00\/\b", "e": []})";
// The lone "&", the blank after "<" in "< d" and the carriage return are there to be tolerated and
// come out in normal form.
const std::string kXml =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE r><!-- a b -->\n<r k=\"&quot;&#1;\"><c>A &amp; & &#65;&#x20AC;\r\n</c>< d "
    "/></r>";
const std::string kYaml =
    "a: 1\nb: [x, 2, \"3\", {k: 'it''s'}]\nc:\n  - TRUE\n  - null\nd:\n- p: 0x1F\n  q: one\n   two\n\"e\": "
    "\"\\u00e9\\x41\"\nf:\ng: 2\n---\nlast";
const std::string kConfig = "top 1\n# note 2\nconfig 'glob'\n num 12.5abc\nnum 9\nname \"A b\" c\ndcor 'rdst'\nbad\n";

}  // namespace

TEST(Json, ReadsTolerantlyAndWritesOneForm) {
  // The empty key is written as "element2" because it is the second member. Numbers lose their
  // exponent, so -3e2 becomes -300, and characters outside ASCII come out as escapes, in a
  // surrogate pair where one unit is not enough.
  EXPECT_EQ(WFJSONtoText(WFJSONread(kJson).value()), R"({
  "a": [1, 2.5, -300],
  "element2": {
    "t": true,
    "n": null
  },
  "s": "\u00E9\uD83D\uDE00\\/\u0008",
  "e": []
}
)");
  // JSON has no notation for infinity, so this checks that whatever the writer puts in its place
  // reads back as the same value.
  const WFJObject infinite = WFJObject::Number(-INFINITY);
  EXPECT_EQ(WFJSONread(WFJSONtoText(infinite)), infinite);
}

TEST(Json, NamesWhatIsWrong) {
  // A single blank decides between two of these: "[1" ends right after the value and lacks a
  // comma, while "[1 " runs off the end.
  const std::pair<const char*, const char*> cases[] = {{"[,1]", "Bad character in JSON file"},
                                                       {"[1", "Missing comma in JSON file"},
                                                       {"[1 ", "Ran off end of JSON file"},
                                                       {"nul", "Bad identifier in JSON"},
                                                       {"{a", "Missing quoted field name in JSON file"},
                                                       {"{\"a", "Unterminated field name in JSON file"},
                                                       {"{\"a\"1", "Missing colon in JSON file"},
                                                       {"\"a\\", "Unterminated string constant in JSON file"},
                                                       {"-", "JSON Number with no digits"},
                                                       {"1e", "JSON Number with no exponent digits"}};
  for (const auto& [text, expected] : cases) {
    std::string error;
    EXPECT_FALSE(WFJSONread(text, &error));
    EXPECT_EQ(error, expected);
  }
  EXPECT_FALSE(WFJSONread(Repeated("[")));
  Damage(kJson, [](const std::string& text) {
    const auto value = WFJSONread(text);
    // The outer brace closes on the last character, so each cut must fail. An altered copy may
    // still be valid, and then what is written from it must be readable.
    if (text.size() < kJson.size()) {
      ASSERT_FALSE(value);
    }
    if (value) {
      ASSERT_TRUE(WFJSONread(WFJSONtoText(*value)));
    }
  });
}

TEST(Json, BuildingTheWrongKindOfNodeIsAFailedCheck) {
  // Throwing from the handler brings a failed check back to the test as an exception carrying its
  // text.
  const AssertHandler previous = SetAssertHandler([](const std::string& text) { throw std::runtime_error(text); });
  const auto failedCheck = [](const std::function<void()>& build) {
    try {
      build();
    } catch (const std::runtime_error& error) {
      return std::string(error.what());
    }
    // An empty result means that no check failed.
    return std::string();
  };
  WFJObject array = WFJObject::Array(), object = WFJObject::Assoc();
  EXPECT_NE(failedCheck([&] { array.AddString("key", "text"); }).find("ty == WFJ_assoc && ky != 0"), std::string::npos);
  EXPECT_NE(failedCheck([&] { object.AppendNumber(1); }).find("ty == WFJ_array"), std::string::npos);
  EXPECT_EQ(failedCheck([&] { object.AddNumber("n", 2); }), "");
  SetAssertHandler(previous);
}

TEST(Xml, ReadsAndWritesDocuments) {
  XmlNode document;
  ASSERT_TRUE(document.Parse(kXml));
  EXPECT_EQ(document.ToText(),
            "<?xml version=\"1.0\"?>\n<!DOCTYPE r>\n<r k=\"&quot;&#1;\">\n  <c>A &amp; &amp; A€\n</c>\n  <d/>\n</r>\n");
  // The search compares decoded values: &quot;&#1; in the source is a quote followed by the
  // character 1.
  EXPECT_EQ(document.FindByAttribute("k", "\"\1"), document.Child("r"));

  XmlNode root;
  ASSERT_TRUE(root.Parse("<a x=\"1\"><b/></a>"));
  // The source contains the node being overwritten, so the copy has to be complete before b's old
  // content goes. The inner a therefore still holds the original empty b.
  root.Child("b")->CopyFrom(root);
  EXPECT_EQ(root.ToText(), "<a x=\"1\">\n  <a x=\"1\">\n    <b/>\n  </a>\n</a>\n");
}

TEST(Xml, ADocumentNodeWritesItsRootOnlyWhenItHasOne) {
  XmlNode document;
  document.name = "xml";
  document.AddAttribute("version", "1.0");
  document.declarations = "DOCTYPE r";
  EXPECT_EQ(document.ToText(), "<?xml version=\"1.0\"?>\n<!DOCTYPE r>\n");
  document.NewChild("a");
  EXPECT_EQ(document.ToText(), "<?xml version=\"1.0\"?>\n<!DOCTYPE r>\n<a/>\n");
  // With two elements there is no single root, so neither is written and only the declarations
  // remain.
  document.NewChild("b");
  EXPECT_EQ(document.ToText(), "<?xml version=\"1.0\"?>\n<!DOCTYPE r>\n");
  // A node without a tag is a list of elements, and reads back as one.
  XmlNode list;
  list.NewChild("a");
  list.NewChild("b", "t");
  EXPECT_EQ(list.ToText(), "<a/>\n<b>t</b>\n");
  XmlNode again;
  ASSERT_TRUE(again.Parse(list.ToText()));
  // Only a lone element is lifted into the node that reads it; two stay as children of the
  // nameless list.
  EXPECT_EQ(again.children.size(), 2u);
}

TEST(Xml, ReadingIntoANodeAddsToIt) {
  // The declaration names the node whatever tag it had, and its attributes follow those already there.
  XmlNode node;
  node.name = "old";
  node.AddAttribute("k", "1");
  ASSERT_TRUE(node.Parse("<?xml version=\"1.0\"?><?other x=\"2\"?><r/>"));
  EXPECT_EQ(node.name, "xml");
  // The two are k and version: the second instruction, "other", adds no attribute.
  ASSERT_EQ(node.attributes.size(), 2u);
  EXPECT_EQ(node.attributes[1].name, "version");
  ASSERT_EQ(node.children.size(), 1u);
  EXPECT_EQ(node.children[0]->name, "r");

  // Line ends in text become line feeds; in attribute values they stay as written.
  XmlNode lines;
  ASSERT_TRUE(lines.Parse("<a v=\"1\r\n2\r3&#65;\">x\ry\r\nz</a>"));
  EXPECT_EQ(lines.GetAttribute("v"), "1\r\n2\r3A");
  EXPECT_EQ(lines.text, "x\ny\nz");

  // A failed read keeps what it read, and its lone element is lifted into the node all the same.
  XmlNode partial;
  // The end tag </c> does not match the open a, which fails the read after b is complete.
  EXPECT_FALSE(partial.Parse("<a x=\"1\"><b/></c>"));
  EXPECT_EQ(partial.name, "a");
  EXPECT_EQ(partial.GetAttribute("x"), "1");
  ASSERT_EQ(partial.children.size(), 1u);
  EXPECT_EQ(partial.children[0]->name, "b");
}

TEST(Xml, ADocumentCutInsideAnElementFailsAndOneWithoutElementsReads) {
  // What was read stays, without the text of the elements left open.
  XmlNode open;
  EXPECT_FALSE(open.Parse("<a>t<b x=\"1\">u"));
  EXPECT_EQ(open.name, "a");
  // An element gets its text when its end tag is reached, so neither "t" nor "u" is stored here.
  EXPECT_EQ(open.text, "");
  ASSERT_EQ(open.children.size(), 1u);
  EXPECT_EQ(open.children[0]->GetAttribute("x"), "1");
  EXPECT_EQ(open.children[0]->text, "");
  // A document without elements reads, as one of text only or declarations only.
  for (const char* text : {"", "just text", "<!DOCTYPE r>", "<?xml version=\"1.0\"?>"}) {
    XmlNode node;
    EXPECT_TRUE(node.Parse(text)) << text;
    EXPECT_TRUE(node.children.empty()) << text;
    EXPECT_EQ(node.text, "") << text;
  }
  for (const char* text : {"<a", "<a x=\"1", "<!DOCTYPE", "<a></a", "<?xml version=\"1\"", "<a><b>"})
    EXPECT_FALSE(XmlNode().Parse(text)) << text;
}

TEST(Xml, MarkupAfterAnExclamationRunsToTheNextGreaterThan) {
  struct Case {
    const char* text;
    const char* declarations;
    const char* rootText;
  };
  // Declarations are kept without the first "<!" and the last ">". Two of them are joined by
  // "><!", so "A" and "B" become "A><!B", and putting the outer marks back restores both.
  const Case cases[] = {
      {"<r><!-- c -->t</r>", "", "t"},
      {"<r><!---->t</r>", "", "t"},                    // four characters, both ends "--": a comment
      {"<r><!--x>t</r>", "--x", "t"},                  // not ending in "--": a declaration
      {"<r><!-- a > b -->t</r>", "-- a ", " b -->t"},  // the first '>' ends it
      {"<r><!A><!B>t</r>", "A><!B", "t"},
  };
  for (const Case& c : cases) {
    XmlNode node;
    ASSERT_TRUE(node.Parse(c.text)) << c.text;
    EXPECT_EQ(node.declarations, c.declarations) << c.text;
    EXPECT_EQ(node.text, c.rootText) << c.text;
  }
}

// An end tag at the document's level that names the document ends the read, whatever follows.
TEST(Xml, AnEndTagWithTheDocumentsNameEndsTheDocument) {
  XmlNode bare;
  // The document has no name at this point, so the nameless end tag matches it. The stray "<"
  // after it would otherwise be an unfinished tag.
  EXPECT_TRUE(bare.Parse("<a/></>ignored<"));
  EXPECT_EQ(bare.name, "a");
  XmlNode declared;
  // The declaration has named the document "xml", so </xml> ends it and b is never read, leaving
  // one child.
  EXPECT_TRUE(declared.Parse("<?xml version=\"1.0\"?><a/></xml><b/>"));
  EXPECT_EQ(declared.children.size(), 1u);
  EXPECT_FALSE(XmlNode().Parse("<?xml version=\"1.0\"?><a/></other>"));
}

TEST(Xml, RefusesMalformedDocuments) {
  for (const char* text : {"<a x='1'/>", "<a></b>", "<a x></a>", "</a>"}) EXPECT_FALSE(XmlNode().Parse(text)) << text;
  EXPECT_FALSE(XmlNode().Parse(Repeated("<a>")));
  // Damaged copies read or fail without harm; every cut from the root element's start on fails.
  Damage(kXml, [](const std::string& text) { XmlNode().Parse(text); });
  // Cuts before the root element are left out because a text with only declarations reads
  // successfully. The first length tried includes the root's "<".
  for (size_t length = kXml.find("<r ") + 1; length < kXml.size(); ++length)
    ASSERT_FALSE(XmlNode().Parse(kXml.substr(0, length))) << length;
}

TEST(Yaml, ReadsBlockAndFlowStyleAndItsOwnOutput) {
  // The outer array lists the documents that "---" separates. Quoted "3" and the hexadecimal 0x1F
  // stay text, the indented "two" joins the line above with a space, and f without a value is
  // null.
  const auto expected = WFJSONread(R"([{"a": 1, "b": ["x", 2, "3", {"k": "it's"}], "c": [true, null],
      "d": [{"p": "0x1F", "q": "one two"}], "e": "éA", "f": null, "g": 2}, "last"])");
  EXPECT_EQ(YamlDecode(kYaml), expected);
  EXPECT_EQ(YamlDecode(YamlEncode(*expected)), expected);
  // Nothing before the separator counts as a null document, and the blank after 1 makes it text
  // instead of a number.
  EXPECT_EQ(YamlDecode("---\n1 \n"), WFJSONread(R"([null, "1 "])"));
  // Quotes are added only where plain text would read back differently: "- x" would look like a
  // list item and an empty text like no value.
  EXPECT_EQ(YamlEncode(*WFJSONread(R"([[1, 2.5, "a b", "- x", ""]])")), "- 1\n- 2.5\n- a b\n- \"- x\"\n- \"\"\n---\n");

  const auto nested = WFJSONread(R"([{"x": {}, "a: b": [[], [[1], {"y": []}]], "z": {"w": {}}}])");
  EXPECT_EQ(YamlDecode(YamlEncode(*nested)), nested);
  // An empty list value stays on its key's line, where the next key closes it.
  const auto empties = WFJSONread(R"({"x": {}, "y": [[]], "z": 1})");
  // A top-level object is written as one document without a separator, and decoding it gives an
  // array of one.
  EXPECT_EQ(YamlEncode(*empties), "x: {}\ny: \n  - []\nz: 1");
  EXPECT_EQ(YamlDecode("x: \n  {}\nz: 1\n"), std::nullopt);
  EXPECT_EQ(YamlDecode(YamlEncode(*empties) + "\n"), WFJSONread(R"([{"x": {}, "y": [[]], "z": 1}])"));
}

// A line of only blanks is an item with no text: it folds a space into plain text above it, and gives a key
// with no value an empty text.
TEST(Yaml, ALineOfOnlyBlanksIsAnItemWithNoText) {
  // In the second case the blank line folds in one space and the line with y another, so two stand
  // between x and y. A line with no characters at all, as in the third, adds nothing.
  const std::pair<const char*, const char*> cases[] = {{"a: x\n  \nb: 1\n", R"([{"a": "x ", "b": 1}])"},
                                                       {"a: x\n\t\n  y\n", R"([{"a": "x  y"}])"},
                                                       {"a: x\n\nb: 1\n", R"([{"a": "x", "b": 1}])"},
                                                       {"a:\n  \n", R"([{"a": ""}])"},
                                                       {"a:\n  x\n", R"([{"a": "x"}])"},
                                                       {"- x\n   \n", R"([["x "]])"}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(YamlDecode(text), WFJSONread(expected)) << text;
  // Here the value above is already closed by a deeper list or key, so the blank item has nothing
  // to join. Lines count from 0, which makes the third line number 2.
  for (const char* text : {"a:\n  - 1\n  \nb: 2\n", "a:\n  b: 1\n \n"}) {
    std::string error;
    EXPECT_FALSE(YamlDecode(text, &error)) << text;
    EXPECT_EQ(error, "at YAML line 2: Unexpected data in YAML") << text;
  }
}

TEST(Yaml, RefusesMalformedText) {
  const std::pair<const char*, const char*> cases[] = {
      {"a: 1\nb: \"x\" y\n", "at YAML line 1: Extra stuff after string in YAML"},
      {"a: 1\n- b\n", "at YAML line 1: Unexpected list data in YAML"},
      {"- 1\na: b\n", "at YAML line 1: Unexpected array data in YAML"},
      {"['a' b]", "at YAML line 0: Missing comma in inline [] list in YAML file"},
      {"[a, ", "at YAML line 1: Ran off end of YAML file"}};
  for (const auto& [text, expected] : cases) {
    std::string error;
    EXPECT_FALSE(YamlDecode(text, &error));
    EXPECT_EQ(error, expected);
  }
  for (const char* piece : {"[", "- ", "a: "}) EXPECT_FALSE(YamlDecode(Repeated(piece)));
  Damage(kYaml, [](const std::string& text) {
    std::string error;
    const bool decoded = YamlDecode(text, &error).has_value();
    // A message is set exactly when decoding fails, so callers can rely on either sign.
    ASSERT_EQ(decoded, error.empty());
  });
}

TEST(Config, TextGoesThroughTheBinaryForm) {
  const TempFolder folder;
  const std::string text = folder.Write("config.txt", kConfig);
  LoadGlobalConfig(folder.Path());
  // The first load has left config.bin beside the text. With the text gone, the second load can
  // only come from that binary file.
  DeleteFile(text);
  LoadGlobalConfig(folder.Path());
  const ConfigTable& table = GlobalConfig();
  const int32_t glob = FourCC("glob");
  EXPECT_EQ(table.Entries().size(), 5u);
  // Keys that stand before the first config line belong to the section "def".
  EXPECT_EQ(table.Number(FourCC("def"), FourCC("top")), 1);
  // The first of the two num lines answers, and 12.5abc is cut to the integer 12.
  EXPECT_EQ(table.Integer(glob, FourCC("num")), 12);
  EXPECT_EQ(table.Text(glob, FourCC("name")), "A b");
  EXPECT_EQ(FourCCToText(table.Integer(glob, FourCC("dcor"))), "rdst");
  EXPECT_EQ(ConfigSectionsWithKey(table, FourCC("name")), std::vector{glob});

  ConfigTable swapped;
  // The entry is stored high byte first: the tag, section and key take 12 bytes, the double 1.0
  // takes 8, the text length 2 takes 4, and the text takes 2. The size 26 is given because the
  // bytes contain nulls, at which a plain literal would end.
  EXPECT_TRUE(ReadConfigBinary(swapped, folder.Write("big", {"scfgglobname\x3F\xF0\0\0\0\0\0\0\0\0\0\2x\0", 26})));
  EXPECT_EQ(swapped.Number(glob, FourCC("name")), 1);
  // The length claims 0x7FFFFFFF bytes of text where one follows, so it must be checked against
  // what is left in the file.
  EXPECT_FALSE(ReadConfigBinary(swapped, folder.Write("big", "scfgglobname12345678\x7F\xFF\xFF\xFFx")));

  Damage(kConfig, [&](const std::string& bytes) { ParseConfigText(swapped, bytes); });
  // Fewer copies are made because each one is written to disk before it is read.
  Damage(
      folder.Read("config.bin"), [&](auto& bytes) { ReadConfigBinary(swapped, folder.Write("bad", bytes)); }, 300);
}

TEST(Zip, ExtractsWholeMembersOnly) {
  const TempFolder folder, out;
  const std::string good = MakeZip(folder);
  ZipMemberReader reader(folder.File("a.zip"), out.Path());
  EXPECT_EQ(reader.Extract("missing"), "");
  // An empty member gives the same result as a missing one: no path.
  EXPECT_EQ(reader.Extract("empty"), "");

  std::string overstated = good;
  // Raises the low byte of the uncompressed size in both the local header and the central
  // directory, so that they agree. The size goes from 300 (0x12C) to 383 (0x17F), more than the
  // data yields.
  overstated[22] = overstated[good.find("PK\1\2") + 24] = '\x7F';
  EXPECT_EQ(ZipMemberReader(folder.Write("bad.zip", overstated), out.Path()).Extract("textures/wood.png"), "");
  // The failed extraction must leave no partial file. This is checked before the good archive puts
  // one in the same folder.
  EXPECT_TRUE(ListFolder(out.Path()).empty());
  // Members are found without regard to case, and the file gets the archive's own spelling without
  // its folder.
  EXPECT_EQ(reader.Extract("textures/wood.png"), out.File("Wood.PNG"));

  const auto extract = [&](const std::string& bytes) {
    const std::string path = ZipMemberReader(folder.Write("bad.zip", bytes), out.Path()).Extract("textures/wood.png");
    // Damage may go unnoticed or stop the extraction, but a returned path must hold all 300
    // original bytes.
    ASSERT_TRUE(path.empty() || ReadWholeFile(path) == std::string(300, 'w'));
  };
  Damage(good, extract, 500);
}
