#include "programs/lumessa/link/lumessa_link.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/base/assistant_proof.h"
#include "core/os/local_socket.h"
#include "programs/lumessa/engine/rule.h"

namespace lumessa {
namespace {

constexpr size_t kTokenLimit = 1024;
constexpr size_t kWordLimit = 1023;
constexpr size_t kStringLimit = 1018;
constexpr size_t kReceiveBlock = 16384;
// A line is written as one piece, or in pieces this large: a word a write would wait out the peer's delayed
// acknowledgement at every exchange, some 40 ms each.
constexpr size_t kSendBlock = 65536;
// Waits are cut into slices so that the cancel flag is seen soon.
constexpr int kWaitSliceMs = 100;

std::mutex processLock;
std::string mainVersion;
bool versionFlag = false;
int64_t instanceNumber = 0;

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  return int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string MainVersionText() {
  std::lock_guard guard(processLock);
  return mainVersion;
}

bool VersionFlagFor(const std::string& version) {
  int major = 0, minor = 0, third = 0;
  std::sscanf(version.c_str(), "%d.%d.%d", &major, &minor, &third);
  return third <= 999;
}

bool MainVersionFlag() {
  std::lock_guard guard(processLock);
  return versionFlag;
}

int64_t InstanceNumber() {
  std::lock_guard guard(processLock);
  return instanceNumber;
}

void LumessaLink::MarkClosed() {
  open_ = false;
  if (openFlag_) *openFlag_ = false;
}

void LumessaLink::Fail() {
  MarkClosed();
  unread_ = 0;
  outgoing_.clear();
  CloseSocket(socket_);
  socket_ = -1;
}

void LumessaLink::SendRaw(std::string_view bytes) {
  if (!open_) return;
  outgoing_ += bytes;
  if (outgoing_.size() >= kSendBlock) Write();
}

void LumessaLink::Write() {
  std::string pending;
  pending.swap(outgoing_);
  std::string_view bytes = pending;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits_.sendMs);
  while (!bytes.empty()) {
    const long sent = SendWithoutWaiting(socket_, bytes);
    if (sent < 0) return Fail();
    if (sent > 0) {
      bytes.remove_prefix(size_t(sent));
      continue;
    }
    const int left = RemainingMs(deadline);
    if (left <= 0 || Cancelled()) return Fail();
    if (WaitForSocket(socket_, true, std::min(left, kWaitSliceMs)) < 0) return Fail();
  }
}

void LumessaLink::SendWord(std::string_view word) {
  std::string out(word.substr(0, kWordLimit));
  out += ' ';
  SendRaw(out);
}

void LumessaLink::SendString(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size() && out.size() < kStringLimit; ++i) {
    switch (text[i]) {
      case '\b': out += "\\b"; break;
      case '\n': out += "\\n"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += text[i];
    }
  }
  out += "\" ";
  SendRaw(out);
}

void LumessaLink::Tokenize(char c, bool* replyEnded) {
  const int previous = previous_;
  previous_ = (unsigned char)c;
  if (token_.empty()) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\b') return;
    if (c == '\n') {
      *replyEnded = true;
      return;
    }
    token_ += c;
    return;
  }
  if (token_[0] == '"') {
    if (c == '"') {
      if (previous == '\\') {
        token_.back() = '"';
      } else {
        replies.push_back({ReplyValue::kString, 0, 0, token_.substr(1)});
        token_.clear();
      }
    } else if (c == '\\' && previous == '\\') {
      previous_ = -1;  // the stored backslash stands for the pair
    } else if ((c == 'b' || c == 'n') && previous == '\\') {
      token_.back() = c == 'b' ? '\b' : '\n';
    } else if (c == '\b') {
      token_.pop_back();  // the opening quote too: then no string is open
    } else if (token_.size() < kTokenLimit) {
      token_ += c;
    }
    return;
  }
  if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
    ReplyValue value;
    if (IsLetter(token_[0])) {
      value.kind = ReplyValue::kWord;
      value.text = token_;
    } else {
      // A whole number that fits is an integer; a fraction, an exponent ("2e10") or a larger whole is a number;
      // anything else reads as the integer its leading digits make.
      const char* text = token_.c_str();
      char* wholeEnd = nullptr;
      char* numberEnd = nullptr;
      errno = 0;
      const long long whole = std::strtoll(text, &wholeEnd, 10);
      const bool fits = errno == 0 && whole >= INT32_MIN && whole <= INT32_MAX;
      const double number = std::strtod(text, &numberEnd);
      if (*wholeEnd == 0 && fits) {
        value.kind = ReplyValue::kInteger;
        value.integer = int32_t(whole);
      } else if (*numberEnd == 0 || token_.find('.') != std::string::npos) {
        value.kind = ReplyValue::kNumber;
        value.number = number;
      } else {
        value.kind = ReplyValue::kInteger;
        value.integer = std::atoi(text);
      }
    }
    replies.push_back(std::move(value));
    token_.clear();
    if (c == '\n') *replyEnded = true;
  } else if (c == '\b') {
    token_.pop_back();
  } else if (token_.size() < kTokenLimit) {
    token_ += c;
  }
}

int LumessaLink::Exchange() {
  if (!open_) return int(replies.size());
  SendRaw("\n");
  Write();
  const int lines = unread_ + 1;
  unread_ = 0;
  ReadReplies(lines);
  return int(replies.size());
}

void LumessaLink::Post() {
  if (!open_) return;
  SendRaw("\n");
  Write();
  if (open_) ++unread_;
}

void LumessaLink::ReadReplies(int lines) {
  // The replies come in the order of the lines; those of posted lines end before the one wanted and are dropped.
  const size_t held = replies.size();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits_.replyMs);
  char block[kReceiveBlock];
  while (lines > 0) {
    if (!open_) break;
    const int left = RemainingMs(deadline);
    if (left <= 0 || Cancelled()) {
      Fail();
      break;
    }
    const int ready = WaitForSocket(socket_, false, std::min(left, kWaitSliceMs));
    if (ready < 0) {
      Fail();
      break;
    }
    if (ready == 0) continue;
    const long received = ReceiveBytes(socket_, block, sizeof block);
    if (received <= 0) {
      Fail();
      break;
    }
    for (long i = 0; i < received; ++i) {
      bool ended = false;
      Tokenize(block[i], &ended);
      if (ended && --lines > 0) replies.resize(held);
    }
  }
}

bool LumessaLink::WaitForClose(int timeoutMs) {
  if (!open_) return true;
  const int ready = WaitForSocket(socket_, false, timeoutMs);
  if (ready == 0) return false;
  char block[kReceiveBlock];
  if (ready < 0 || ReceiveBytes(socket_, block, sizeof block) <= 0) Fail();
  return !open_;
}

void LumessaLink::ShutDown() {
  if (socket_ >= 0) ShutDownSocket(socket_);
}

void LumessaLink::Close() {
  if (open_) CloseSocket(socket_);
  MarkClosed();
  unread_ = 0;
  outgoing_.clear();
  socket_ = -1;
  replies.clear();
}

int LumessaConnect(LumessaLink& link, int port, std::string_view pin) {
  int error = 0;
  bool noSocket = false;
  const int socket = ConnectToLoopbackWithin(port, link.limits_.connectMs, &error, &noSocket);
  if (socket < 0) {
    // Only a connection that failed is told; a socket that can't be made fails quietly.
    if (!noSocket) {
      std::printf("Connect failed with error: %d\n", error);
      std::fflush(stdout);
    }
    return 0;
  }
  link.socket_ = socket;
  link.open_ = true;
  link.SendRaw(std::string(pin) + "\n");

  link.SendWord("MRVERSION");
  link.ClearReplies();
  if (link.Exchange() != 1 || link.replies[0].kind != ReplyValue::kString) return 0;
  {
    std::lock_guard guard(processLock);
    if (mainVersion.empty()) {
      mainVersion = link.replies[0].text;
      versionFlag = VersionFlagFor(mainVersion);
    }
    if (instanceNumber == 0) instanceNumber = NewRuleId();
  }
  link.ClearReplies();

  link.SendString(std::to_string(InstanceNumber()));
  link.SendWord("LMAQUERY");
  if (link.Exchange() != 1 || link.replies[0].kind != ReplyValue::kString) return 0;
  // The challenge is an unsigned 64-bit number: read as signed, half of all challenges would be cut to the largest
  // signed value and every such handshake would fail.
  const std::optional<uint64_t> challenge = ParseAssistantChallenge(link.replies[0].text);
  link.ClearReplies();
  if (!challenge) return 0;

  link.SendString(AssistantAnswer(*challenge));
  link.SendWord("LMARESPONSE");
  return link.Exchange() == 0 ? 1 : 0;
}

}  // namespace lumessa
