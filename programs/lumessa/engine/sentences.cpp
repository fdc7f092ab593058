/*
 * Takes input from text to answers. `RunText` and `RunFile` tokenize it, and `RunSentences`
 * applies the substitutions, splits the words and passes each sentence to `RunSentence`, which
 * parses it and then either runs or records it. Answers collect in the show and say lists of the
 * world through `Respond`. The resolver of the world carries bindings from one sentence to the
 * next; each sentence ends by putting its resolver into the history and starting a new one from
 * it, or by going back to an earlier one after an error.
 */
#include "programs/lumessa/engine/sentences.h"
#include "programs/lumessa/engine/procedures.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "core/base/files.h"
#include "core/base/strings.h"
#include "core/os/clock.h"
#include "programs/lumessa/engine/eval.h"
#include "programs/lumessa/engine/printing.h"
#include "programs/lumessa/engine/replies.h"
#include "programs/lumessa/engine/tokenizer.h"
#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/shell/console_lines.h"

namespace lumessa {
namespace {

double Seconds(int64_t from, int64_t to) {
  // Worked out at the first call and kept. The starting value of 1 keeps the division defined if
  // the query leaves the variable untouched.
  static const double perTick = [] {
    int64_t frequency = 1;
    QueryPerformanceFrequency(&frequency);
    return 1.0 / double(frequency);
  }();
  return double(to - from) * perTick;
}

int64_t Now() {
  int64_t ticks = 0;
  QueryPerformanceCounter(&ticks);
  return ticks;
}

/// The input with its substitution rules applied: at each position the longest matching rule (the newest of equal
/// ones) replaces its words by the heads of its `auxdata` list.
AtomList Substitute(RCLWorld& world, const AtomList& words) {
  RuleBase& base = *world.ruleBase;
  const AtomRef input = world.Intern("input", WK::Word);
  const AtomRef substitution = world.Intern("substitution", WK::Word);
  const AtomRef forWord = world.Intern("for", WK::Word);
  AtomList out;
  for (int i = 0; i < words.Count();) {
    // Substitution rules are found by pattern: the words `input substitution for`, followed by the
    // words to replace. The probe holds the first of these, so only rules that start with the
    // current word come up.
    const AtomList probe{input, substitution, forWord, words[i]};
    Rule* best = nullptr;
    int bestLength = 0;
    // The walk counts on rules with the same first four atoms being neighbours in the pattern
    // index. It begins at the first candidate and ends at the first rule that differs in one of
    // them.
    for (int at = base.FirstByPattern(probe); at >= 0; ++at) {
      Rule* rule = base.ByPatternAt(at);
      if (!rule || rule->pattern.Count() < 4) break;
      bool samePrefix = true;
      for (int k = 0; k < 4; ++k) samePrefix = samePrefix && rule->pattern[k] == probe[k];
      if (!samePrefix) break;
      // The number of input words the rule replaces: `input substitution for new york` has five
      // atoms, so `k` is 2.
      const int k = rule->pattern.Count() - 3;
      // A rule that needs more words than are left is skipped without ending the walk, as a
      // shorter one may follow.
      if (i + k > words.Count() || !rule->auxdata) continue;
      bool matches = true;
      for (int j = 0; j < k && matches; ++j) matches = rule->pattern[3 + j] == words[i + j];
      if (!matches) continue;
      if (!best || k > bestLength || (k == bestLength && rule->ruid > best->ruid)) {
        best = rule;
        bestLength = k;
      }
    }
    if (best) {
      // The replacement goes straight to the output and is not searched again, so rules can't feed
      // each other or loop. An empty list simply deletes the matched words.
      for (const ValuePtr& element : best->auxdata->children)
        if (element && element->head) out.Append(element->head.get());
      // `bestLength` is at least 1, because patterns with fewer than four atoms were turned away
      // above, so the loop moves forward.
      i += bestLength;
    } else {
      out.Append(words[i]);
      ++i;
    }
  }
  return out;
}

// Splits `open it . what is this ?` into `open it` and `what is this ?`. A sentence is opened by
// the first word after an end, so nothing is added after the last mark, while a full stop with no
// words before it yields an empty sentence.
std::vector<AtomList> SplitSentences(RCLWorld& world, const AtomList& words) {
  std::vector<AtomList> sentences;
  bool quoted = false, open = false;
  for (RuleAtom* word : words) {
    if (!open) {
      sentences.emplace_back();
      open = true;
    }
    // Between quotes a full stop is kept as a word and ends nothing. If a quote is never closed,
    // the rest of the input is one sentence.
    const bool period = word == world.Wk(WK::Period);
    // A question or exclamation mark ends its sentence and stays in it; the rules read it.
    if (!(period && !quoted)) sentences.back().Append(word);
    if (word == world.Wk(WK::DoubleQuote))
      quoted = !quoted;
    else if (!quoted && (period || word == world.Wk(WK::Question) || word == world.Wk(WK::Exclamation)))
      open = false;
  }
  return sentences;
}

/// Whether the rules at the top of the tree ask to be run while a block is being recorded.
bool RunsDuringRecord(RCLWorld& world, const RuleValue* tree) {
  const RuleValue* node = tree;
  // Follows first children only, through at most four rule calls. A mark on a rule deeper down or
  // in another child has no effect, and a null tree gives false.
  for (int depth = 0; depth < 4 && node && node->type == ValueType::RuleCall; ++depth) {
    Rule* rule = world.ruleBase->FindByName(node->head.get());
    if (!rule) break;
    if (rule->HasMark(world.Wk(WK::RunDuringRecord))) return true;
    if (node->Count() == 0 || !node->Child(0)) break;
    node = node->Child(0);
  }
  return false;
}

/// Whether the sentence asks for one attribute of one thing: "what is" a meta-attribute read, with nothing around it.
bool AsksForOneAttribute(RCLWorld& world, const RuleValue* tree) {
  const auto procOf = [&](const RuleValue* node) -> std::string {
    if (!node || node->type != ValueType::RuleCall) return {};
    Rule* rule = world.ruleBase->FindByName(node->head.get());
    return rule && rule->proc ? rule->proc->name : std::string();
  };
  // The first comparison also guards the second: for a null tree `procOf` gives an empty string,
  // so `tree` is not dereferenced.
  if (procOf(tree) != "LLarg3" || tree->Count() != 3) return false;
  const std::string read = procOf(tree->Child(2));
  return read == "MetaGet1" || read == "MetaGet2";
}

/// Says a number read from an attribute with the unit the attribute declares.
void SayWithUnit(RCLWorld& world, const RuleValue* result) {
  // Only a number is said this way; without a declared unit, or with another kind of result,
  // nothing is said here. A value of 12 with the unit `px` is said as `12 px`.
  if (world.lastReadUnit.empty() || !result || result->type != ValueType::Word || !result->head ||
      !result->head->In(world.Wk(WK::Number)))
    return;
  Respond(world, StringPrintf("%g %s", result->head->number, world.lastReadUnit.c_str()));
  world.answerSaid = true;
}

}  // namespace

ValuePtr RecordSentence(RCLWorld& world, const RuleValue* tree) { return RecordStep(world, tree); }

namespace {

void DropBrokenLinkOrUnlock(RCLWorld& world) {
  if (!world.session) return;
  // The broken link is tested first, so in that case the link is dropped and no unlock is tried on
  // it.
  if (world.session->LinkBroken())
    world.session->DropLink();
  else if (world.session->lockState != 0)
    world.session->Unlock();
}

}  // namespace

bool StringList::Contains(const std::string& text) const {
  return std::find(texts_.begin(), texts_.end(), text) != texts_.end();
}

// Queues the text and does not print it. The spoken copy is added only while speech is on.
void Respond(RCLWorld& world, const std::string& text) {
  world.showList.Add(text);
  if (world.speechOn) world.sayList.Add(text);
}

void AddParseHint(RCLWorld& world, const std::string& text) {
  if (!world.parseHints.Contains(text)) world.parseHints.Add(text);
}

// `words` is replaced by its substituted form, which the caller sees afterwards. Returns false if
// at least one sentence gave an error, even when the later ones ran.
bool RunSentences(RCLWorld& world, AtomList& words, bool stopAtError, bool quiet) {
  words = Substitute(world, words);
  const std::vector<AtomList> sentences = SplitSentences(world, words);
  bool complete = true;
  for (size_t i = 0; i < sentences.size(); ++i) {
    ValuePtr result = RunSentence(world, sentences[i]);
    // Errors are handled before the `quiet` test, so they are shown in quiet runs too. The flush
    // comes at once, ahead of whatever the next sentence adds.
    if (result && result->type == ValueType::Error) {
      Respond(world, result->text);
      FlushOutput(world);
      complete = false;
      if (stopAtError) break;
      continue;
    }
    if (quiet) {
      // The rules files run at start: only their errors are shown, not a name for every rule they define.
      world.showList.Clear();
      world.sayList.Clear();
      world.warnings.Clear();
      continue;
    }
    RespondToResult(world, result.get(), i + 1 == sentences.size());
  }
  // Done once after the last sentence, also when an error ended the loop early, so a session lock
  // can last across the sentences of one input.
  DropBrokenLinkOrUnlock(world);
  return complete;
}

ValuePtr RunSentence(RCLWorld& world, const AtomList& words) {
  const int64_t start = Now();
  const int32_t number = ++world.sentenceNumber;
  // Cleared before parsing, so that the warnings found afterwards belong to this sentence alone.
  world.warnings.Clear();
  ValuePtr tree = world.parser->ParseSentence(words);
  const int64_t parsed = Now();

  ValuePtr result;
  // While a block is being recorded the sentence is stored and not run, unless its rules ask to
  // run anyway. This branch is also taken when parsing gave no tree, and the recorder then
  // receives null.
  if (world.blockRule.get() && (world.blockMode == 3 || world.blockMode == 4) && !RunsDuringRecord(world, tree.get())) {
    result = RecordSentence(world, tree.get());
  } else if (tree) {
    // Must be emptied before the run: otherwise a unit left by an earlier sentence could be
    // attached to this answer.
    world.lastReadUnit.clear();
    result = EvalXtree(tree.get(), nullptr, world);
    if (AsksForOneAttribute(world, tree.get())) SayWithUnit(world, result.get());
  }
  const int64_t ran = Now();

  if (world.regression) {
    ConsolePrintf("Input:");
    for (RuleAtom* word : words) ConsolePrintf(" %s", word->name.c_str());
    ConsolePrintf("\n");
    if (tree) DumpXTree(world, tree.get(), 0, true);
    if (!result) {
      ConsolePrintf("(null result)\n");
    } else {
      ConsolePrintf("XTree %s\n", "Result:");
      DumpXTree(world, result.get(), 0, false);
    }
    // `title` is used as the format and must hold exactly one `%d` for the count.
    auto printList = [](const char* title, const StringList& list) {
      if (list.Empty()) return;
      ConsolePrintf(title, list.Count());
      for (const std::string& text : list.Texts()) ConsolePrintf(" %s", text.c_str());
      ConsolePrintf("\n");
    };
    printList("Show list(%d):", world.showList);
    printList("Say list:(%d)", world.sayList);
    ConsolePrintf("### Parse %lg sec (%d shifts), run %lg sec\n\n", Seconds(start, parsed), world.parser->Shifts(),
                  Seconds(parsed, ran));
    ConsoleWake();
  }
  tree.reset();
  if (world.debugLevel) ConsolePrintf("Parse %lg sec, run %lg sec\n", Seconds(start, parsed), Seconds(parsed, ran));

  std::unique_ptr<Resolver> sentenceResolver;
  if (!result || result->type != ValueType::Error) {
    // The carry-over has to be made before the old resolver is moved into the history below. A
    // null result, as when nothing was parsed, counts as success here.
    sentenceResolver = std::move(world.resolver);
    world.resolver = Resolver::CarryOver(*sentenceResolver, true);
  } else {
    // After an error the bindings of the failed sentence are given up. Failed sentences leave
    // history entries without a resolver, so the search runs from the newest entry back to the
    // first that has one; if there is none, an empty resolver is made.
    const Resolver* previous = nullptr;
    for (auto it = world.history.rbegin(); it != world.history.rend() && !previous; ++it) previous = it->resolver.get();
    world.resolver = previous ? Resolver::CarryOver(*previous, true) : std::make_unique<Resolver>(world);
  }
  AddHistoryEntry(world, number, words, std::move(sentenceResolver));
  return result;
}

void AddHistoryEntry(RCLWorld& world, int32_t number, const AtomList& words, std::unique_ptr<Resolver> scope) {
  HistoryRecord record;
  record.number = number;
  record.words.Assign(words);
  record.resolver = std::move(scope);
  world.history.push_back(std::move(record));
  // The oldest entries go first: with a limit of 20, the 21st entry makes `over` 1 and pushes out
  // the first.
  const int over = int(world.history.size()) - world.historyLimit;
  if (over > 0) world.history.erase(world.history.begin(), world.history.begin() + over);
}

bool RunText(RCLWorld& world, const std::string& text) {
  AtomList words;
  TokenizeText(world, text, words);
  return RunSentences(world, words);
}

ValuePtr RunFile(RCLWorld& world, const std::string& path, bool stopAtError, bool quiet) {
  ConsolePrintf("Running from file %s\n", path.c_str());
  const int64_t length = FileLength(path);
  // An empty file ends here with the same error as one whose length can't be read.
  if (length <= 0) return RuleValue::Error("couldn't get file length");
  FilePtr file = OpenFile(path, "rb");
  if (!file) return RuleValue::Error("couldn't open file");
  std::optional<std::string> text;
  // The length comes from the file, so a huge one can fail in two ways: no memory, or more than a
  // string can hold. Both turn into an error value.
  try {
    text.emplace(size_t(length), '\0');
  } catch (const std::bad_alloc&) {
    return RuleValue::Error("couldn't allocate storage for file");
  } catch (const std::length_error&) {
    return RuleValue::Error("couldn't allocate storage for file");
  }
  if (std::fread(text->data(), 1, text->size(), file.get()) != text->size())
    return RuleValue::Error("couldn't read file");
  const int64_t start = Now();
  AtomList words;
  TokenizeText(world, *text, words);
  const bool complete = RunSentences(world, words, stopAtError, quiet);
  ConsolePrintf("Execution time: %lf\n", Seconds(start, Now()));
  ConsoleWake();
  // Null means that every sentence ran. The error is also returned when `stopAtError` was false
  // and the sentences after the failing one were carried out.
  return complete ? nullptr : RuleValue::Error("Couldn't execute entire file");
}

void JoinTexts(const std::vector<std::string>& texts, std::string& out) {
  // Counts over all of `out`, including what the caller had put there; an odd count means that a
  // quote is open.
  auto quoteCount = [&out] { return std::count(out.begin(), out.end(), '"'); };
  char lastFirst = 0;
  for (const std::string& text : texts) {
    // An empty text is judged by the first character of the last text that had one, or by 0 if
    // there was none yet.
    const char first = text.empty() ? lastFirst : text[0];
    if (!text.empty()) lastFirst = text[0];
    bool blank = !out.empty();
    if (blank) {
      const char last = out.back();
      if (std::string_view(" \t\n'(<[{").find(last) != std::string_view::npos) blank = false;
      if (first && std::string_view(" \t\n'!),.:;>?]}").find(first) != std::string_view::npos) blank = false;
      // Keeps blanks off the inner side of quotes. The texts `say`, `"`, `hi`, `"`, `now` join to:
      // say "hi" now.
      if (quoteCount() % 2 == 1 && (last == '"' || first == '"')) blank = false;
    }
    if (blank) out += ' ';
    out += text;
  }
}

void PrintShowList(RCLWorld& world, const StringList& list) {
  std::string line;
  // Typed input gets its numbered prompt even if there is nothing to show. The prompt is already
  // in `line` when the texts are joined, so a blank follows its colon.
  if (world.typedInput)
    line = StringPrintf("Lumessa[%d]:", world.sentenceNumber);
  else if (list.Empty())
    return;
  JoinTexts(list.Texts(), line);
  ConsolePrint(line);
}

}  // namespace lumessa
