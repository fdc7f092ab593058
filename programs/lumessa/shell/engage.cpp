/*
 * Decides from repeated looks at the input line whether it should be sent or emptied. Check
 * remembers the last matching text and when it first saw it, and acts once that text has outlasted
 * the delay.
 */
#include "programs/lumessa/shell/engage.h"

namespace lumessa {
namespace {

bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

EngageState& Engage() {
  static EngageState state;
  return state;
}

void EngageState::SetActivationWord(std::string word) {
  std::lock_guard guard(words_);
  activation_ = std::move(word);
}

void EngageState::SetCancellationWord(std::string word) {
  std::lock_guard guard(words_);
  cancellation_ = std::move(word);
}

std::string EngageState::ActivationWord() const {
  std::lock_guard guard(words_);
  return activation_;
}

std::string EngageState::CancellationWord() const {
  std::lock_guard guard(words_);
  return cancellation_;
}

// "Hello please " gives 6; "xplease" gives -1 because a letter precedes the word. An empty word
// never matches.
int FindEngageWord(std::string_view text, std::string_view word) {
  if (word.empty() || word.size() > text.size()) return -1;
  size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) --end;
  if (end < word.size() || text.substr(end - word.size(), word.size()) != word) return -1;
  const size_t start = end - word.size();
  if (start > 0 && IsLetterOrDigit(text[start - 1])) return -1;
  return int(start);
}

EngageDecision EngageState::Check(std::string_view text, double nowSeconds) {
  if (Mode() != kEngageWords) return {};
  const std::string activation = ActivationWord(), cancellation = CancellationWord();
  const bool cancelled = FindEngageWord(text, cancellation) >= 0;
  // Cancellation wins when both words match.
  const int activated = cancelled ? -1 : FindEngageWord(text, activation);
  if (!cancelled && activated < 0) {
    lastText_.clear();
    armed_ = false;
    return {};
  }
  // Any edit restarts the wait, even one that leaves the word at the end.
  if (text != lastText_) {
    lastText_ = std::string(text);
    stamp_ = nowSeconds;
    armed_ = true;
    return {};
  }
  // With a delay of 2, a text first seen at 10.0 still waits at 12.0 and is acted on at 12.25.
  // Unchanged text gets the same answer at the next check, so the caller must change the line.
  if (nowSeconds - stamp_ <= Delay()) return {};
  if (cancelled) return {EngageAction::Empty, {}};
  if (!armed_) return {};
  return {EngageAction::Send, std::string(text.substr(0, size_t(activated)))};
}

}  // namespace lumessa
