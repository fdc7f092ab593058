// Engage words: hands-free sending of the chat window's input line. When the line ends with the activation word (at
// first "please") and stays unchanged for longer than the delay (at first 2 s), the word is cut off and the line is
// sent; when it ends with the cancellation word ("cancel") and stays unchanged as long, the line is emptied. Off
// until a rule turns it on (MACengagemanual, MACengagedelay, MACengageword); the window checks every 250 ms.
//
// The state is shared between the engine thread (the verbs) and the window's thread (the check): the mode and delay
// are atomics and the words are read and replaced under a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace lumessa {

inline constexpr int kEngageCheckMs = 250;

enum EngageMode : int32_t { kEngageOff = 0, kEngageManual = 1, kEngageWords = 2 };

enum class EngageAction { None, Send, Empty };

struct EngageDecision {
  EngageAction action = EngageAction::None;
  std::string line;  // for Send: the text cut just before the word
};

class EngageState {
 public:
  void SetMode(int32_t mode) { mode_ = mode; }
  int32_t Mode() const { return mode_; }
  void SetDelay(double seconds) { delay_ = seconds; }
  double Delay() const { return delay_; }
  void SetActivationWord(std::string word);
  void SetCancellationWord(std::string word);
  std::string ActivationWord() const;
  std::string CancellationWord() const;

  /// One check of the input line at `nowSeconds` (any monotonic clock): what the window does now.
  EngageDecision Check(std::string_view text, double nowSeconds);

 private:
  mutable std::mutex words_;
  std::string activation_ = "please";
  std::string cancellation_ = "cancel";
  std::atomic<int32_t> mode_ = kEngageOff;
  std::atomic<double> delay_ = 2.0;
  // Touched by the checking thread only.
  std::string lastText_;
  double stamp_ = 0;
  bool armed_ = false;
};

/// The process's engage state.
EngageState& Engage();

/// Where the word starts when the text, without trailing blanks, ends with it and the word starts the text or
/// follows a character that is neither letter nor digit; -1 otherwise. Case matters.
int FindEngageWord(std::string_view text, std::string_view word);

}  // namespace lumessa
