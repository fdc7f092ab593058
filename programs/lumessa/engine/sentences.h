// The top level for text: a typed line or a file of sentences is tokenised, has its input substitutions applied, is
// split into sentences, and each is parsed, evaluated (or recorded) and answered.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "programs/lumessa/engine/rule_value.h"

namespace lumessa {

class Resolver;

/// Ordered owned texts with a parallel code (0 here).
class StringList {
 public:
  void Add(std::string text, int32_t code = 0) {
    texts_.push_back(std::move(text));
    codes_.push_back(code);
  }
  void Clear() {
    texts_.clear();
    codes_.clear();
  }
  bool Empty() const { return texts_.empty(); }
  int Count() const { return int(texts_.size()); }
  bool Contains(const std::string& text) const;
  const std::string& operator[](int i) const { return texts_[i]; }
  const std::vector<std::string>& Texts() const { return texts_; }

 private:
  std::vector<std::string> texts_;
  std::vector<int32_t> codes_;
};

/// Runs every sentence of one input; false when one ended in an error (the rest are not run). The word list becomes
/// its substituted form.
bool RunSentences(RCLWorld& world, AtomList& words, bool stopAtError = true, bool quiet = false);
ValuePtr RunSentence(RCLWorld& world, const AtomList& words);
/// Appends the history entry of sentence `number` with a copy of its words and the scope it left (null when it ended
/// in an error), and drops the oldest entries beyond the history's limit.
void AddHistoryEntry(RCLWorld& world, int32_t number, const AtomList& words, std::unique_ptr<Resolver> scope);
/// Null on success, else an error value. Each sentence is answered as if typed unless `quiet`, which shows only the
/// errors. A rules file run at start goes on past a sentence that fails: stopping there would leave the user's later
/// rules out of the rule base, and the next save of the user's rules would write the file again without them.
ValuePtr RunFile(RCLWorld& world, const std::string& path, bool stopAtError = true, bool quiet = false);
/// Tokenises and runs one typed or given text; false as RunSentences.
bool RunText(RCLWorld& world, const std::string& text);

/// Records a copy of the sentence as the next step of the block being recorded or edited, and answers the value to
/// report. The recorded procedures set the handler; without one recording answers an error.
ValuePtr RecordSentence(RCLWorld& world, const RuleValue* tree);

/// To the show list, and to the say list while speech is on.
void Respond(RCLWorld& world, const std::string& text);
void AddParseHint(RCLWorld& world, const std::string& text);
void PrintShowList(RCLWorld& world, const StringList& list);
/// Appends the texts with the spacing rule of replies.
void JoinTexts(const std::vector<std::string>& texts, std::string& out);

}  // namespace lumessa
