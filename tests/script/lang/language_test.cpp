#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "core/base/files.h"
#include "core/base/utf8.h"
#include "core/prefs/ids/system_pref_ids.h"
#include "core/prefs/prefs.h"
#include "core/prefs/preset_store.h"
#include "core/prefs/wf_prefs.h"
#include "script/lang/host.h"
#include "script/lang/json_values.h"
#include "script/lang/syntax/lexer.h"
#include "script/lang/syntax/nodes.h"
#include "script/lang/syntax/tokens.h"
#include "support/core/test_folders.h"
#include "support/script/run_tessel.h"

namespace {

struct Case {
  const char* script;
  const char* result;
};

std::string Output(const std::string& script, const std::string& path = "test.tsl") {
  TslInterp interp(nullptr);
  return RunTessel(interp, script, path);
}

void ExpectOutputs(std::span<const Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(Output(c.script), c.result) << c.script;
}

// clang-format off
const Case kGrammar[] = {
    {R"(0x1F " " 0xFFFFFFFF " " 0.5 " " 1.2.3 " " 1e3 " " 1e20)", "31 -1 0.5 1.2 1000 1e+20"},
    {R"("a\x41b\t\0101\u00e9" // comment)", "aAb\tA\xC3\xA9"},
    // A string ends at its first NUL; \0 without octal digits keeps the 0.
    {R"("ab\000cd" "|" "x\0y")", "ab|x0y"},
    // The digits of \0 may follow blanks, which stay when no digit does.
    {R"("a\0 12b" "|" "x\0 y")", "a\nb|x0 y"},
    {"//TESSELX title\nplain @ text@[ 1+1 ]@ tail", "plain @ text2 tail"},
    {"1 + 2 * 3; 1 | 2 & 3; -2 ** 2; 2 ** 3 ** 2; 1 << 33; -8 >> 1; ~5", "73-4642-4-6"},
    {R"(7 % 3; -7 % 3; 7.6 % 3; 2.5 % 2; 1 / 0; "3" + 4; ("a" 1 + 2); 1 / 3)", "1-120inf7a30.3333333333"},
    {R"("10" < "9"; 10 < "9"; 10 < 9; [1] == 1; [1] != 1; !"abc"; !1 == 2)", "1100111"},
    {"b = 2 a = 1 x = a b; x; y = (a b) y; (z = 5)", "21125"},
    {"x += 2 x *= 5 x -= 1 x /= 3 x |= 4 x &= 6 x ^= 1 x; x++; x; --x", "7787"},
    {"function f() n++ return 1 end 1 || f(); 0 && f(); (0 ? f() : 7); 0 || f(); n", "107011"},
    {"for (i = 0; i < 9; i++) if (i == 1) continue elsif (i == 4) break elseif (i == 2) \"t\" else i end end", "0t3"},
    {"i = 0 while (i < 2) i++ end for (;;) break end for (x in [5, 6]) x end x", "01566"},
    {"n = 9 fact(5); n; function fact(n) if (n < 2) return 1 end return n * fact(n - 1) end", "1209"},
    {"function g() x end function f() local x; x = 2 g() end x = 1 f() g()", "21"},
    {"function f(a) for (;;) return a end end g = f g(3); function sqrt(x) return 0 end sqrt(4)", "32"},
    {"function f() exit() 1 end for (;;) 7 f() end 2", "7"},
    {R"(x = 1 y = $"x" x = 2 y; x = $"y" x; v = Vector(1, 2, 3) n = "z" v.$n)", "223"},
};

const Case kValues[] = {
    {"x = [1, 2] y = x y[1] = 5 y[3] = 6 x[1]; #x; y[1]; #y", "1253"},
    {"x = MutableList(2, 0) y = x y[1] = 5 x[1]; z = x.cloneOnlyList() z[1] = 6 x[1]", "55"},
    // A list read as a value holds what its variables' cells held at the time.
    {R"(x = 1 l = [$"x"] y = l x = 2 y[1]; l[1]; m = MutableList() m[1] = $"x" n = m x = 3 n[1])", "123"},
    {R"(x = 1 l = [$"x"] c = l.mutableClone() m = MutableList() m[1] = $"x" d = m.cloneIncludingChildren() x = 2 c[1]; d[1]; m[1])", "112"},
    {R"(function f(a) x = x + a end x = 1 m = MutableList() m[1] = f c = m.cloneIncludingChildren() g = c[1] g(2) x)", "3"},
    {"a = MutableList(2) b = MutableList(-5) c = MutableList(2.9, 1) d = MutableDictionary(3) "
     "#a; #b; #c; #d; d.isDictionary; isNull(MutableDictionary(4, 1))", "002011"},
    {"a = [[1, 2], [3]] b = a b[1][2] = 7 b[2].remove(1) a[1][2]; #a[2]; b[1][2]; #b[2]", "2170"},
    {"function f(l) l[1] = 9 l.remove(2) end a = [1, 2] f(a) a[1]; #a; y = (x = [1]) x[1] = 2 y[1]", "121"},
    {R"(d["k"] = 4 d["j"] = 5 d["k"] = 6 d.keys[2]; d["k"]; d.index("j"); d.contains("z"); d.key(1); d.isKeyed)", "j620k2"},
    {R"(l = ["a": 1, "b", Vector(1, 2, 3)] l[2.5]; l.indexOfValue(Vector(1, 2, 3)); l.indexOfValue("b"); l[1] = l #l[1])", "b323"},
    {R"(l = [1, 2.5, "2.5", null] l.indexOfValue(2.5); l.indexOfValue("2.5"); l.indexOfValue(null); l.indexOfValue(3))", "2340"},
    {"l = [Vector(1, 2, 3)] m = l l[1].x = 8 l[1].x; m[1].x", "81"},
    // A written list holds clones of its elements: a mutable list in it is no longer the one it was made from.
    {"m = MutableList() m[1] = 1 x = [m, 1] x[2] = 5 m[1] = 9 x[1][1]; y = [m] y[1][1] = 3 m[1]", "13"},
    {R"(m = MutableList() m[1] = 1 x = [m] z = x x["k"] = 2 m[1] = 9 x[1][1]; z[1][1])", "19"},
    // Clones reach into lists within lists; a read still shares the mutable list itself.
    {"m = MutableList() m[1] = 1 x = [[m]] c = x.mutableClone() y = x y[2] = 0 n = MutableList() n[1] = [m] "
     "d = n.cloneIncludingChildren() m[1] = 2 c[1][1][1]; y[1][1][1]; d[1][1][1]; x[1][1][1]",
     "1112"},
    {R"(v = Vector(1, 0, 0) printf("%s %s %g", v.Cross(Vector(0, 1, 0)) * 2 - v, -Point(1, 2) / 2, v.Dot(v)))", "{-1,0,2} {-0.5,-1} 1"},
    {R"(t = RotZ(90) * Offset(Vector(1, 2, 3)) p = Vector(1, 0, 0) * t q = p * t.inv printf("%s %g %g %g", p, q.x, t.rz, t.det))", "{1,3,3} 1 90 1"},
    {R"(t = Transform(1) t.orient = Vector(10, 20, 30) t.py = 4 printf("%s %.4f %g", t.orient, t.bz, t.y))", "{10,20,30} 0.3420 4"},
    {R"(printf("%s %s", Vector(1, 2, 3) * Mangle(1), Vector(1, 2, 3) * Mangle(1) * Demangle(1)))", "{1,3,-2} {1,2,3}"},
    {R"(m = IdentityMap(3) m[3]; typeof(m); typeof(null); typeof(true); typeof(printf); true; printf("%s", true))", "3MrvIntListnullBooleanPrintf1true"},
};

const Case kBuiltIns[] = {
    {R"(s = "abcdef" for (i in [2, -2, 0, -10, 7]) substr(s, i) "," end substr(s, 2, 3))", "bcdef,ef,,abcdef,,bcd"},
    {R"(index("abcabc", "bc") rindex("abcabc", "bc") index("a", "") translate("hello", "lo", "01") strreplace("aa", "b", "aaa"))", "250he001ba"},
    {R"(for (p in explode("a,b\r\n,,c", ",")) p "|" end for (p in explode("  a\t b ", " ")) p "|" end atoi("12.9"))", "a|b||c|a|b|12"},
    {R"(printf("%5.2f|%-4d|%s|%ld|100%%|%i|%c%x|%.3e|%n", 3.14159, 42, "x", 7, 65.4, -1, 1234.56) printf("%d-%d", null, 5))", " 3.14|42  |x|7|100%|%i|Affffffff|1.235e+03|%n-"},
    {R"(sscanf("12abc 7", "%d%s %d", a, b, c) a b c; sscanf("ff -1f", "%x %*c%x", a, b) a b; sscanf("x1", "%d", a))", "312abc72255310"},
    {R"(sscanf("abc:de 1.5e3", "%[a-z]:%[^ ]%f", a, l[1], c) a l[1] c)", "3abcde1500"},
    {R"(sscanf("a", "%c%c%c%d", a, b, c, d) a b c)", "39700"},
    {R"(sin(30) " " atan2(1, -1) " " round(2.5) round(3.5) " " round(1e10) " " pow(2, 3) fmin(1, 2) floor(-0.5))", "0.5 135 24 -2147483648 81-1"},
    {R"(t = "a\u20acb\u20ac" utf8length(t) utf8index(t, "\u20ac") utf8rindex(t, "\u20ac") utf8substr(t, -2, 1) utf8ord("\xff") utf8errors("\xc0\x80"))", "424b565752"},
    {R"(utf8translate("a\u20ac", "\u20ac", "E") utf8to1252(utf8char(8364)) utf8from1252("\xa9"))", "aE\x80\xC2\xA9"},
    // The UTF-8 functions read a text up to its first NUL and write none.
    {R"(length(utf8char(56320)) utf8length("a\x00b") utf8index("a\x00b", "b") length(utf8substr("a\x00b", 1)) length(utf8char(0)))", "01010"},
    {R"(IncrementFileName("img0009.png") RenumberFileName("img0009.png", 25) MatchTemplateWithVars("shot_012", "shot_$N", "f$N"))", "img0010.pngimg0025.pngf012"},
    {R"(RenumberFileName("img0009.png", -1) " " RenumberFileName("take99", 7) " " RenumberFileName("shot.0001", 3))", "img0009.png take07 shot3.0001"},
    {R"(Output.OutShort(0x4241) Output.bigEndian = 1 Output.OutShort(0x4241) Output.IntToHex(258, "_") Output.HalfToHex(1))", "ABBA_00_00_01_023c00"},
    // A list written to holds a copy of Output, with a byte order of its own.
    {R"(L = [Output] L[2] = 0 L[1].bigEndian = 1 L[1].OutShort(0x4241) Output.OutShort(0x4241) Output.bigEndian)", "BAAB0"},
    // A scan's format ends at its 1,023rd byte.
    {R"(sscanf("5", sprintf("%1021s%%d", ""), a) a; sscanf("6", sprintf("%1023s%%d", ""), a) a)", "1505"},
    {R"(b = Blob() b.WriteUShort(258) b.bigEndian = 1 b.WriteShort(-2) b.WriteByte(300, 6) b.AppendString("a", 2) b.ToHex() b.Tell() b.ReadShort(3))", "0201fffe002c61005-2"},
    {R"(b = BlobFromHex("FF ff ffff ffffffff") b.PeekInt64() " " b.ReadUInt64() b.atEnd; b.Seek(-2, 2) b.WriteDouble(0.1) b.ReadDouble(7))", "-1 18446744073709551615170.1"},
    {R"(b = BlobFromString("abcd") b.ToBase64() c = b.Compress() b.Equals(c.Decompress()) isNull(b.Decompress()) b.Find("cd") b.Remove(1, 2) b[3] = 0 b.ReadString())", "YWJjZA==113cd"},
    {R"(b = BlobFromBase64("MTIzNDU2Nzg5") b.Crc32() c = b.Copy() c.AppendBlob(c) " " #b #c; b < c)", "3421780262 9181"},
};

const Case kErrors[] = {
    {"", "Syntax error, test.tsl::1 column 1, No shift or reduce\n"},
    {"1\n  x = 1 < 2 < 3", "Syntax error, test.tsl::2 column 13, More tokens than expected (more end's than if's?)\n"},
    {"if (1) 2", "Syntax error, test.tsl::1 column 9, No shift or reduce\n"},
    {R"("\q")", "Syntax error, test.tsl::1 column 1, bad backslash construct\n"},
    {"function f()\n x + 1\n 5 end\n1\nf() 2", "1Run-time error, test.tsl::2, Bad BinaryOp argument\nin test.tsl::5"},
    {"g(1)", "Run-time error, test.tsl::1, Call to an undefined function 'g'\n"},
    {"l = [1] l[2]", "Run-time error, test.tsl::1, Object list index out of bounds"},
    // A key that is neither number nor text, or none, is refused at the subscript's line and reads as null.
    {"l = [1]\nisNull(\n  l[l])", "1Run-time error, test.tsl::3, improper index type\nin test.tsl::3"},
    {"l = [1] l[q]", "Run-time error, test.tsl::1, improper index type"},
    {"\nl = [1]\nx = sqrt($\"l\")", "Run-time error, test.tsl::2, can not convert to double\nin test.tsl::3"},
    {"\nprintf = 1", "Run-time error, test.tsl::2, Can't assign to this object"},
    {"x = 5 % 0", "Run-time error, test.tsl::1, Remainder of a division by zero"},
    {"b = Blob(1) b.size = 1e18", "Run-time error, test.tsl::1, Can't assign to this object"},
    // A numeric write's argument count is checked before its value.
    {"b = Blob() b.WriteInt()", "Run-time error, test.tsl::1, Blob: wrong number of arguments\nin test.tsl::1"},
    {"b = Blob() b.AppendInt()", "Run-time error, test.tsl::1, Blob: wrong number of arguments\nin test.tsl::1"},
    {"b = Blob() b.AppendInt(1, 1)", "Run-time error, test.tsl::1, Blob: wrong number of arguments\nin test.tsl::1"},
    {"b = Blob() b.WriteInt(b.Decompress(), 1)", "Run-time error, test.tsl::1, Blob: Write/Append need a value\nin test.tsl::1"},
    {"abort(\"stop\") 1", "stop\nin test.tsl::1"},
    {"system(\"echo\")", "Run-time error, test.tsl::1, Use of the system() call is disabled. To enable this function, see Edit/Configure AIs.\nin test.tsl::1"},
};
// clang-format on

TEST(Tessel, FollowsItsGrammarAndScopes) { ExpectOutputs(kGrammar); }

TEST(Tessel, NumberRunsStopAt250Characters) {
  // Each run is 251 characters: the 250 kept give one number, the last
  // character starts the next token, printed before x.
  const std::string zeros(248, '0');
  EXPECT_EQ(Output("x = " + zeros + "012; x"), "21");
  EXPECT_EQ(Output("x = 0x" + zeros + "12; x"), "120");
  EXPECT_EQ(Output("x = 1e" + zeros + "2; x"), "21");
  EXPECT_EQ(Output("x = 1e-" + std::string(247, '0') + "2; x"), "21");
  EXPECT_EQ(Output("x = " + zeros + "12; x"), "12");
}

TEST(Tessel, ListsAndGeometryAreValuesButMutableListsAreShared) { ExpectOutputs(kValues); }

TEST(Tessel, BuiltInsGiveTheirResults) { ExpectOutputs(kBuiltIns); }

TEST(Tessel, ErrorsNameTheirPlaceAndStopTheRun) { ExpectOutputs(kErrors); }

// An error wholly inside a system script is the program's own and is filed for the crash reporter; the same error in
// a user's script is not.
TEST(Tessel, ErrorsOfSystemScriptsAreFiledForTheCrashReporter) {
  std::vector<std::string> filed;
  onSystemScriptError = [&](const std::string& text) { filed.push_back(text); };
  for (const std::string& path : {SystemScriptsFolder(nullptr) + "/ours.tsl", std::string("/elsewhere/theirs.tsl")}) {
    TslInterp interp(nullptr);
    interp.silent = true;
    RunTessel(interp, "l = [1] l[2]", path);
  }
  onSystemScriptError = nullptr;
  ASSERT_EQ(filed.size(), 1u);
  EXPECT_EQ(filed[0], "Run-time error, ours.tsl::1, Object list index out of bounds");
}

TEST(Tessel, RandomNumbersRepeatInEveryRunOfTheProgram) {
  // The generator lasts the whole run: its first draws are checked in a process started afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool first = Output(R"(random() " " random())") == "0.85953592 0.3253421225";
        std::exit(first ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Tessel, EndlessNestingIsAnErrorOrHarmless) {
  const std::string nested = Output("function f(n) return 1 + f(n) end f(1)");
  EXPECT_TRUE(nested.starts_with("Run-time error, test.tsl::1, Calls nested")) << nested.substr(0, 200);
  // The report names the 40 innermost calls and then says that there were more.
  size_t calls = 0;
  for (size_t at = nested.find("\nin "); at != std::string::npos; at = nested.find("\nin ", at + 1)) ++calls;
  EXPECT_EQ(calls, 40u);
  EXPECT_TRUE(nested.ends_with("\n...")) << nested.substr(nested.size() - 40);
  std::string sum = "1";
  for (int i = 0; i < 100000; ++i) sum += "+1";
  EXPECT_NE(Output(sum).find("nested too deeply"), std::string::npos);
  EXPECT_EQ(Output("for (i = 0; i < 200000; i += 1) l = [l] m = MutableList() m[1] = m m[2] = k k = m end #l"), "1");
}

TEST(Tessel, RunawayScriptsStopOnRequestOrAtTheMemoryCeiling) {
  // The poll stands for Escape in the window, the thread for the command port and the batch's cancel.
  SetScriptStopPoll([] { return true; });
  EXPECT_EQ(Output("i = 0 while (1) i += 1 end"), "Run-time error, test.tsl::1, Script stopped on request");
  SetScriptStopPoll(nullptr);
  std::atomic<bool> ended = false;
  std::thread requester([&] {
    while (!ended) {
      RequestScriptStop();
      std::this_thread::yield();
    }
  });
  EXPECT_EQ(Output("function f() while (1) x = 1 end end\nf()"),
            "Run-time error, test.tsl::1, Script stopped on request\nin test.tsl::2");
  ended = true;
  requester.join();
  // Work a script started on other threads sees a stop asked for after it began, and only such a stop.
  const ScriptStopProgress work;
  EXPECT_FALSE(work.Cancelled());
  RequestScriptStop();
  EXPECT_TRUE(work.Cancelled());
  EXPECT_FALSE(ScriptStopProgress().Cancelled());
  EXPECT_TRUE(Output("s = \"x\" while (1) s = sprintf(\"%s%s\", s, s) end")
                  .starts_with("Run-time error, test.tsl::1, Script stopped: a text of 536870912 bytes is more than a "
                               "script may hold"));
}

TEST(Tessel, ReadsAndWritesFilesAndReportsAFullDisk) {
  const TempFolder folder;
  const std::string path = '"' + folder.File("data") + '"';
  EXPECT_EQ(Output("openout(" + path + R"() "3,4 word;x\nrest\n" closeout() openinp()" + path +
                   R"() scanf("%d,%lf %[a-z]%n", a, b, c, d) a b c getline() closeinp() b = BlobFromFile()" + path +
                   ", 3, 1) b[1]"),
            "1334word;x\n52");
  EXPECT_NE(Output(R"(openout("/dev/full") "text")").find("Can't write output file"), std::string::npos);
}

TEST(Tessel, IncludesComeFromTheScriptFoldersAndKeepTheirLineNumbers) {
  const TempFolder low, high;
  ExtraScriptFolders() = {low.Path(), high.Path()};
  low.Write("lib/a.tsl", "\"a\"\n\nfunction bad() return -null end");
  low.Write("b.tsl", "\"low\"");
  high.Write("b.tsl", "\"high\"");
  const std::string main = high.File("main.tsl");
  EXPECT_EQ(
      Output("INCLUDE(\"lib/a.tsl\") INCLUDE(\"$/b.tsl\")\nbad()", main),
      "ahighRun-time error, " + low.File("lib/a.tsl") + "::3, Bad UnryOp argument after Eval\nin " + main + "::2");
  high.Write("main.tsl", "INCLUDE(\"main.tsl\")");
  EXPECT_NE(Output(high.Read("main.tsl"), main).find("INCLUDE stack too deep"), std::string::npos);
  ExtraScriptFolders().clear();
}

// A path below one script folder is looked for at the same place below the folders it overrides, and is left as it
// is when none has it.
TEST(Tessel, TheIncludeSearchReroutesAPathBelowAScriptFolder) {
  const TempFolder low, high;
  ExtraScriptFolders() = {low.Path(), high.Path()};
  low.Write("x/c.tsl", "1");
  std::string path = high.File("x/c.tsl");
  EXPECT_EQ(RerootIncludePath(path, 1, high.Path(), "/nowhere"), 1);
  EXPECT_EQ(path, low.File("x/c.tsl"));
  std::string elsewhere = "/elsewhere/x/c.tsl";
  EXPECT_EQ(RerootIncludePath(elsewhere, 2, high.Path(), low.Path()), 0);
  std::string missing = high.File("x/none.tsl");
  EXPECT_FALSE(FindIncludeInScriptFolders(nullptr, missing));
  EXPECT_EQ(missing, high.File("x/none.tsl"));
  std::string found = high.File("x/c.tsl");
  EXPECT_TRUE(FindIncludeInScriptFolders(nullptr, found));
  EXPECT_EQ(found, low.File("x/c.tsl"));
  ExtraScriptFolders().clear();
}

TEST(Tessel, ProfilesByLine) {
  const TempFolder folder;
  setenv("TSL_PROFILE", folder.File("profile").c_str(), 1);
  Output("function f()\nx = 1\nend f() f() f()");
  unsetenv("TSL_PROFILE");
  EXPECT_NE(folder.Read("profile").find("         3  test.tsl::2  f()\n"), std::string::npos);
}

TEST(Tessel, JsonGoesBothWays) {
  const Case cases[] = {
      {R"({"a": [1, 2.5,], "b": ["\u00e9\"", TRUE, null, {}]})",
       "{\n  \"a\": [1, 2.5],\n  \"b\": [\n    \"\\u00E9\\\"\",\n    true,\n    null,\n    {}\n  ]\n}\n"},
      // A faulty element reads as null; a fault in a list's own punctuation loses the list.
      {"[1, x, 3]", "[\n  1,\n  null,\n  3\n]\nRun-time error, Bad identifier in JSON"},
      {R"({"a": [1, @], "b": TRUE})",
       "{\n  \"a\": [\n    1,\n    null\n  ],\n  \"b\": true\n}\nRun-time error, Bad character in JSON file"},
      {"[1 2]", "null\nRun-time error, Missing comma in JSON file"},
      {R"({"a" 1})", "null\nRun-time error, Missing colon in JSON file"},
      {"{a: 1}", "null\nRun-time error, Missing quoted field name in JSON file"},
      {"-.", "null\nRun-time error, JSON Number with no digits"},
  };
  for (const Case& c : cases) {
    TslInterp interp(nullptr);
    interp.silent = true;
    std::string text;
    JSONwriteText(JSONparse(interp, true, c.script, 0), 0, text);
    EXPECT_EQ(text + interp.errorText, c.result);
  }
  TslInterp interp(nullptr);
  RunTessel(interp, "m = MutableList() m[1] = m m[2] = m");
  std::string text;
  EXPECT_EQ(JSONwriteText(interp.GetGlobal("m").Resolve(), 0, text), -1);
  EXPECT_FALSE(JSONparse(interp, false, std::string(100000, '['), 0));
}

// Each fault in a JSON text is reported; a text nested too deeply is reported once and read no further.
TEST(Tessel, JsonReaderReportsEveryFault) {
  const struct {
    std::string text;
    int reports;
  } cases[] = {{"[x, y, z, @, #, -., -1e, t]", 8}, {std::string(100000, '['), 1}, {"[1, [2, x]] {\"a\" 1}", 1}};
  for (const auto& c : cases) {
    TslInterp interp(nullptr);
    interp.silent = true;
    JSONparse(interp, false, c.text, 0);
    EXPECT_EQ(interp.errorCount, c.reports) << c.text.substr(0, 40);
  }
}

TEST(Tessel, DamagedScriptsEndWithAtWorstAnError) {
  std::mt19937 random(1);
  int failures = 0;
  for (const std::span<const Case> cases : {std::span<const Case>(kValues), std::span<const Case>(kBuiltIns)}) {
    for (const Case& c : cases) {
      for (int trial = 0; trial < 150; ++trial) {
        std::string script = c.script;
        // The loops that remain are over lists, so damage can't make one endless.
        if (script.find("File") != script.npos) continue;
        script[random() % script.size()] = trial % 2 ? char(random()) : script[random() % script.size()];
        failures += Output(script).find(" error, test.tsl::") != std::string::npos;
      }
    }
  }
  EXPECT_GT(failures, 1000);
}

// The lexer's tokens are nodes: keywords and operators, names, and the values of strings and numbers.
TEST(Tessel, TheLexerMakesANodeForEveryToken) {
  TslInterp interp(nullptr);
  TslLexer lexer(interp, R"(local count += "text" 2)", "test.tsl");
  struct Expected {
    int code;
    std::string type, description;
    TslKind kind;
  };
  const auto keyword = [](int code) {
    return Expected{code, "Keyword", "Keyword " + std::to_string(code), KIND_TOKEN};
  };
  const Expected expected[] = {keyword(TOK_LOCAL),
                               {TOK_IDENT, "Ident", "Ident count", KIND_TOKEN},
                               keyword(TOK_ADD_ASSIGN),
                               {TOK_STRING, "String", "String(text)", KIND_STRING},
                               {TOK_NUMBER, "Double", "Double 2", KIND_NUMBER},
                               keyword(TOK_END_OF_INPUT)};
  for (const Expected& e : expected) {
    const TslToken token = lexer.NextToken();
    ASSERT_TRUE(token.node);
    EXPECT_EQ(token.Code(), e.code);
    EXPECT_EQ(token.node->TypeName(), e.type);
    EXPECT_EQ(token.node->Description(), e.description);
    EXPECT_EQ(token.node->ValueKind(), e.kind);
    const TslPtr copy = token.node->Clone();
    EXPECT_EQ(copy->TokenType(), e.code);
    EXPECT_EQ(copy->Description(), e.description);
    if (e.kind == KIND_TOKEN) {
      EXPECT_FALSE(token.node->Resolve());
    }
  }
  const TslPtr name = new IdentThing(interp, "count", 1), unnamed = new IdentThing(interp, std::nullopt, 1);
  EXPECT_EQ(name->ToString(), "count");
  EXPECT_EQ(unnamed->ToString(), "");
  EXPECT_EQ(unnamed->Description(), "Ident ");
}

TEST(Tessel, EdgesOfLocalsListsGeometryAndTextBuiltIns) {
  const Case cases[] = {
      {"function f() return 1 end function g() local f; f() end g()",
       "Run-time error, test.tsl::1, Call to an undefined function 'f'\n\nin test.tsl::1"},
      {"function g() local sqrt; sqrt(4) end g() x = 1 function h() local x, x; x = 5 end h() x", "21"},
      // A local of a loop body is emptied on every pass and back at the end of each; a parameter likewise per call.
      {"x = 7 for (i = 0; i < 2; i++) x; local x; x = i end x; function f(x) x end f(3) x", "77737"},
      // A name given twice as a parameter takes the last argument, and the caller's variable gets its own value back.
      {"a = 5 function f(a, a) a end f(1, 2) a", "25"},
      {R"(l = ["a": 1, "a": 2] l.index("a") l["a"] l["a"] = 5 l[1] l[2] l.key(1.5) "|" l.key(0) "|")", "1152a||"},
      {"l = [1] l.remove([1])", "Run-time error, test.tsl::1, Can only delete by index or key string\nin test.tsl::1"},
      {"l = [1] l.remove(0)", "Run-time error, test.tsl::1, Attempt to delete non-existent element\nin test.tsl::1"},
      {"m = MutableDictionary() m.isDictionary = 2.7 c = m.cloneOnlyList() m.isDictionary c.isDictionary #zz", "200"},
      {"v = Vector(1, 2, 3) v.w = 1", "Run-time error, test.tsl::1, Can't assign to this object"},
      {R"(t = RotZ(30) s = Transform(1) s.orient = t.orient printf("%.9f %.9f", s.ax - t.ax, s.bx - t.bx))",
       "0.000000000 0.000000000"},
      {R"(rotOrder = 1 w = Vector(10, 20, 30) v = Vector(10, 20, 350) printf("%s %s", w.Conform(Vector(190, 160, 210)), v.Conform(Vector(0, 0, 0))))",
       "{190,160,210} {10,20,-10}"},
      {R"(translate("abc", "aa", "xy") translate("abc", "abc", "X") #explode("", ","); #explode("a;b", ";;;"); explode("a", ""))",
       "ybcXbc120"},
      {R"(printf("%i %u %E|%100001d|%d", 1, 2, 3, 4, 2.5) sscanf("3;4", "%d,%d", a, b) a)", "%i %u %E|%100001d|113"},
      {R"(utf8length("\xff") utf8errors("\xff") utf8ord("\xff") utf8length("\xc0\x80") length(utf8char(55296)) length(utf8char(1114112)))",
       "1156575230"},
      {R"(utf8ord(utf8to1252("\u4e2d")) utf8ord(utf8to1252("\xff")) utf8char(65.5) utf8char(64.5))", "5646956469B@"},
  };
  ExpectOutputs(cases);
}

// A text argument that has no text form reports once and refuses the call with the function's refusal result.
TEST(Tessel, StringFunctionsRefuseAnArgumentWithoutText) {
  const struct {
    const char* call;
    const char* result;
  } cases[] = {{R"(translate("abc", [1], "x"))", ""},
               {R"(translate([1], "a", "x"))", ""},
               {"substr([1], 1)", ""},
               {R"(index("abc", [1]))", "0"},
               {R"(rindex([1], "a"))", "0"},
               {"length([1, 2])", "0"},
               {"atof([1])", "0"},
               {"atoi([2])", "0"}};
  for (const auto& c : cases) {
    TslInterp interp(nullptr);
    interp.silent = true;
    RunTessel(interp, std::string("x = ") + c.call);
    EXPECT_EQ(interp.GetGlobal("x").Resolve()->ToString(), c.result) << c.call;
    EXPECT_EQ(interp.errorCount, 1) << c.call;
  }
  EXPECT_EQ(Output(R"(translate("abc", "b", 7) length(12.5) index(1234, 3))"), "a7c43");
}

// A list or dictionary asked for with more than 50,000,000 elements is refused as a script error, which ends the
// script, however far past the integer range the count lies; a negative count, or one that is not a number, makes
// an empty list; one of a thousand is made.
TEST(Tessel, ListsOfMoreThanFiftyMillionElementsAreRefused) {
  const std::string inf = "(1e300 * 1e300)";
  for (const std::string& call :
       {std::string("IdentityMap(50000001)"), std::string("MutableList(50000001)"),
        std::string("MutableList(5e7 + 1, 0)"), std::string("MutableDictionary(50000001)"),
        std::string("IdentityMap(2e9)"), std::string("IdentityMap(3e9)"), std::string("IdentityMap(1e300)"),
        "IdentityMap" + inf, std::string("MutableList(3e9)"), std::string("MutableList(3e9, 0)"),
        "MutableList(" + inf + ", 0)", std::string("MutableDictionary(3e9)"), "MutableDictionary" + inf}) {
    TslInterp interp(nullptr);
    interp.silent = true;
    EXPECT_EQ(RunTessel(interp, "x = " + call + " y = 1"), "Run-time error, test.tsl::1, List too long\nin test.tsl::1")
        << call;
    EXPECT_EQ(interp.errorCount, 1) << call;
  }
  const std::string nan = "(" + inf + " - " + inf + ")";
  for (const std::string& call : {std::string("IdentityMap(-5)"), std::string("IdentityMap(-3e9)"),
                                  "IdentityMap(-" + inf + ")", "IdentityMap" + nan, std::string("MutableList(-3e9, 0)"),
                                  "MutableList(-" + inf + ", 0)", "MutableList(" + nan + ", 0)", "MutableList" + nan,
                                  "MutableDictionary(-" + inf + ")", "MutableDictionary" + nan}) {
    TslInterp interp(nullptr);
    interp.silent = true;
    EXPECT_EQ(RunTessel(interp, "#" + call + ";"), "0") << call;
    EXPECT_EQ(interp.errorCount, 0) << call;
  }
  EXPECT_EQ(Output("m = IdentityMap(1000) #m; m[1000]; #MutableList(1000, 0); #MutableList(1000); "
                   "#MutableDictionary(1000)"),
            "1000"
            "1000"
            "1000"
            "0"
            "0");
}

// Blobs order by their first differing byte, by how far apart the two bytes are; a blob that is the other's
// beginning is smaller by one.
TEST(Tessel, BlobsCompareByTheirFirstDifferingByte) {
  TslInterp interp(nullptr);
  RunTessel(interp, R"(a = BlobFromHex("0102ff") b = BlobFromHex("0102ff0000") c = BlobFromHex("01f0") d = a.Copy())");
  const auto blob = [&](const char* name) { return interp.GetGlobal(name).Resolve(); };
  EXPECT_EQ(blob("a")->Compare(*blob("b")), -1);
  EXPECT_EQ(blob("b")->Compare(*blob("a")), 1);
  EXPECT_EQ(blob("a")->Compare(*blob("c")), 0x02 - 0xf0);
  EXPECT_EQ(blob("c")->Compare(*blob("b")), 0xf0 - 0x02);
  EXPECT_EQ(blob("a")->Compare(*blob("d")), 0);
}

// A blob's errors that come from no call of its own give the line where the blob was made.
TEST(Tessel, BlobErrorsGiveTheBlobsLine) {
  TslInterp interp(nullptr);
  interp.silent = true;
  RunTessel(interp, "\nb = Blob(1)\n\n\nx = 1");
  TslRef& blob = *interp.GetGlobal("b").Resolve();
  const TslPtr minusOne = NewDoubleThing(interp, -1), huge = NewDoubleThing(interp, 1e15);
  const struct {
    std::function<bool()> change;
    const char* report;
  } cases[] = {
      {[&] { return blob.SetElement(5, minusOne, blob); }, "Blob index out of bounds"},
      {[&] { return blob.SetAttribute("offset", minusOne, blob); }, "Blob: offset is 1-based, must be >= 1"},
      {[&] { return blob.SetAttribute("size", minusOne, blob); }, "Blob: value must be non-negative"},
      {[&] { return blob.SetAttribute("capacity", huge, blob); }, "Blob: out of memory"},
  };
  for (const auto& c : cases) {
    interp.errorText.clear();
    EXPECT_FALSE(c.change());
    EXPECT_EQ(interp.errorText, std::string("Run-time error, test.tsl::2, ") + c.report) << c.report;
  }
}

// A blob's argument errors give the line where the blob was made, as its other errors do.
TEST(Tessel, BlobArgumentErrorsGiveTheBlobsLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"b.ReadString(1, 0)", "Blob: offsets are 1-based, must be >= 1"},
      {"b.ReadString(-1)", "Blob: offset/count must be a non-negative number"}};
  for (const auto& [call, report] : cases) {
    TslInterp interp(nullptr);
    interp.silent = true;
    RunTessel(interp, std::string("\nb = Blob(4)\n\n\n") + call);
    EXPECT_TRUE(interp.errorText.starts_with(std::string("Run-time error, test.tsl::2, ") + report))
        << interp.errorText;
  }
}

// A DateTime format is read to its first 1,023 bytes, and those are formatted.
TEST(Tessel, ADateTimeFormatIsCutTo1023Bytes) {
  EXPECT_EQ(Output("length(DateTime(\"" + std::string(2000, 'a') + "\"))"), "1023");
  EXPECT_EQ(Output("DateTime(\"%%Y\")"), "%Y");
}

// A text's number is the one it starts with, as the C library reads it: decimal, hexadecimal, infinity and NaN
// included, and 0 when it starts with none.
TEST(Tessel, TextsGiveTheNumberTheyStartWith) {
  TslInterp interp(nullptr);
  const struct {
    const char* text;
    double number;
  } cases[] = {{"12", 12},
               {"  -3.5kg", -3.5},
               {"+.25", 0.25},
               {"1e3x", 1000},
               {"2.5E-1", 0.25},
               {"7e", 7},
               {"7e+", 7},
               {"1.2.3", 1.2},
               {"0x1A", 26},
               {"0x10", 16},
               {"-0x8p1", -16},
               {"inf", HUGE_VAL},
               {"-INF", -HUGE_VAL},
               {"infinity", HUGE_VAL},
               {"", 0},
               {"abc", 0},
               {"-", 0},
               {".", 0},
               {"-.e5", 0},
               {"\t\n4", 4},
               {"1e400", HUGE_VAL},
               {"-1e400", -HUGE_VAL},
               {"1e-400", 0},
               {"007", 7},
               {"0x", 0}};
  for (const auto& c : cases) EXPECT_EQ(NewStringThing(interp, c.text)->ToDouble(), c.number) << c.text;
  for (const char* text : {"nan", "-nan", "NaN(1)"}) EXPECT_TRUE(std::isnan(NewStringThing(interp, text)->ToDouble()));
  EXPECT_EQ(RunTessel(interp, "x = \"0x10\" * 1 x \" \" \"1e2\" * 1"), "16 100");
}

// utf8to1252 converts through the built-in table, whatever table the interface language has loaded.
TEST(Tessel, Utf8To1252IgnoresTheLanguageTable) {
  SetLanguageUniMap({{0x4E2D, "zh"}, {0xE9, "e"}});
  const std::string converted = Output(R"(utf8to1252("\u4e2d\u00e9"))");
  SetLanguageUniMap({});
  EXPECT_EQ(converted, "\x95\xE9");
}

// What the debug dump shows of geometric values, access nodes and built-ins, and the numbers a geometric value hands
// out.
TEST(Tessel, ValuesNodesAndBuiltInsDescribeThemselves) {
  TslInterp interp(nullptr);
  RunTessel(interp, "p = Point(0.5, 2) v = Vector(1, 2, 3.25) t = Offset(Vector(1, -2, 1234567))");
  const auto held = [&](const char* name) { return interp.GetGlobal(name).Resolve(); };
  EXPECT_EQ(held("p")->Description(), "Point 0.5,2");
  EXPECT_EQ(held("v")->Description(), "Vector 1 2 3.25");
  EXPECT_EQ(held("t")->Description(), "Transform, trans 1,-2,1.23457e+06");
  double coords[12] = {};
  EXPECT_EQ(held("p")->GetCoords(nullptr), 2);
  EXPECT_EQ(held("v")->GetCoords(coords), 3);
  EXPECT_EQ(coords[2], 3.25);
  EXPECT_EQ(held("t")->GetCoords(coords), 12);
  EXPECT_EQ(coords[0], 1);
  EXPECT_EQ(coords[11], 1234567);
  EXPECT_EQ(NewStringThing(interp, "1")->GetCoords(coords), 0);

  // An integer list names where its values are; a copy has values of its own, and the same contents.
  const TslPtr indices = NewIntListThing(interp, {4, 5}), copy = indices->Clone();
  EXPECT_TRUE(indices->Description().starts_with("MrvIntList ")) << indices->Description();
  EXPECT_GT(indices->Description().size(), std::string("MrvIntList ").size());
  EXPECT_NE(copy->Description(), indices->Description());
  EXPECT_EQ(copy->ElementCount(), 2);
  EXPECT_EQ(copy->Element(2, 0)->ToDouble(), 5);
  EXPECT_NE(copy->Compare(*indices), 0);

  const struct {
    const char* name;
    const char* description;
  } builtIns[] = {{"index", "IndexStr"},        {"rindex", "RIndexStr"},  {"abs", "MathLib 0"},
                  {"atan", "MathLib 5"},        {"random", "MathLib 14"}, {"Message", "Message 0"},
                  {"YesNoCancel", "Message 1"}, {"printf", "Printf"},     {"utf8index", "UTF8Index"},
                  {"utf8rindex", "UTF8RIndex"}};
  for (const auto& builtIn : builtIns)
    EXPECT_EQ(held(builtIn.name)->Description(), builtIn.description) << builtIn.name;

  // Access nodes: their names, and copies that read the same.
  const TslSite site{interp, 0};
  const TslPtr vector = held("v");
  const TslPtr attribute = NewAttribThing(interp, vector, "y"), indirect = NewAttribThing(interp, vector, "n", 0, true);
  const TslPtr nodes[] = {NewSubscriptThing(interp, NewListThing(interp), NewDoubleThing(interp, 1)),
                          attribute,
                          indirect,
                          NewIndirNameThing(site, NewStringThing(interp, "v")),
                          NewEvalThing(site, attribute),
                          NewOperatorNewThing(site, vector),
                          NewOperatorDeleteThing(site, vector)};
  const char* names[] = {"Subscript", "Attrib", "Attrib", "IndirName", "Eval", "OperatorNew", "OperatorDelete"};
  for (size_t i = 0; i < std::size(nodes); ++i) {
    const TslPtr copy = nodes[i]->Clone();
    EXPECT_NE(copy.Get(), nodes[i].Get()) << names[i];
    EXPECT_STREQ(copy->TypeName(), names[i]);
    EXPECT_EQ(copy->ValueKind(), KIND_OPERATOR) << names[i];
  }
  EXPECT_EQ(attribute->Description(), "Attrib .");
  EXPECT_EQ(indirect->Clone()->Description(), "Attrib $");
  EXPECT_EQ(nodes[4]->Clone()->Resolve()->ToDouble(), 2);
}

// Once the setting lets every script run commands, system() runs one in the folder given, and with a third argument
// above 0 leaves it running in the background.
TEST(Tessel, SystemRunsItsCommandInTheFolderAndMayLeaveItRunning) {
  const auto allow = [](int who) {
    PresetTransaction transaction;
    Prefs().SetSecureInt(Pref::whatCanRunSystem, who, false);
    transaction.Accept("Set what can run programs");
  };
  const int before = PrefInt(Pref::whatCanRunSystem);
  allow(2);
  const TempFolder folder;
  const std::string in = "\"" + folder.Path() + "\"";
  EXPECT_EQ(Output("system(\"pwd > where.txt\", " + in + ")"), "0");
  // The background command (one list, which the shell puts in the background whole) goes on only once this test
  // lets it, or after a minute: a system() that waited for it would take that minute, whatever the load.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Output("system(\"i=0 && while [ ! -e go ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done && "
                   "echo late > late.txt\", " +
                   in + ", 1)"),
            "0");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_FALSE(ReadWholeFile(folder.File("late.txt")));
  WriteWholeFile(folder.File("go"), "");
  // A background of 0 waits for the command, as without one.
  EXPECT_EQ(Output("system(\"echo now > now.txt\", " + in + ", 0)"), "0");
  allow(before);
  EXPECT_EQ(ReadWholeFile(folder.File("now.txt")), "now\n");
  EXPECT_EQ(ReadWholeFile(folder.File("where.txt")).value_or("").find(folder.Path()), 0u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ReadWholeFile(folder.File("late.txt")).value_or("") != "late\n" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ReadWholeFile(folder.File("late.txt")), "late\n");
}

// The debug print of a parsed script shows each node below the one that holds it, a missing child as "(null)": a call
// holds its name, its argument list and its object; a definition its parameter list and body; an if its condition,
// body, the elsif parts as one list, and the else body.
TEST(Tessel, ADumpShowsEveryNodeWithItsMissingChildren) {
  using Lines = std::vector<std::string>;
  const struct {
    const char* script;
    Lines lines;
  } cases[] = {
      {"f(1)\n",
       {"StmtList", "   Outputter", "      FunctionCall", "         Ident f", "         StmtList",
        "            Double 1", "         (null)"}},
      {"o.m()\n",
       {"StmtList", "   Outputter", "      FunctionCall", "         Ident m", "         (null)", "         Container"}},
      {"if (1) 2 elsif (3) 4 elsif (5) 6 else 7 end\n",
       {"StmtList", "   IfElse", "      Double 1", "      StmtList", "         Outputter", "            Double 2",
        "      StmtList", "         Double 3", "         StmtList", "            Outputter", "               Double 4",
        "         Double 5", "         StmtList", "            Outputter", "               Double 6", "      StmtList",
        "         Outputter", "            Double 7"}},
      {"if (1) 2 end\n",
       {"StmtList", "   IfElse", "      Double 1", "      StmtList", "         Outputter", "            Double 2",
        "      (null)", "      (null)"}},
  };
  for (const auto& c : cases) {
    TslInterp interp(nullptr);
    interp.OpenScriptText(c.script, "test.tsl");
    ASSERT_TRUE(interp.Parse()) << c.script;
    Lines lines = DumpLines(*interp.rootProgram);
    for (std::string& line : lines) line = line.substr(0, line.find(" ["));
    EXPECT_EQ(lines, c.lines) << c.script;
  }
  // A definition is no statement of the list; its cell holds it.
  TslInterp interp(nullptr);
  interp.OpenScriptText("function g(a, b) a end\n", "test.tsl");
  ASSERT_TRUE(interp.Parse());
  Lines lines = DumpLines(*interp.GetGlobal("g").Resolve());
  for (std::string& line : lines) line = line.substr(0, line.find(" ["));
  EXPECT_EQ(lines, (Lines{"FunctionDef", "   StmtList", "      Ident a", "      Ident b", "   StmtList",
                          "      Outputter", "         Eval", "            Container"}));
}

}  // namespace
