#include "programs/lumessa/link/snoop.h"

#include <memory>
#include <thread>

#include "programs/lumessa/engine/world.h"
#include "programs/lumessa/link/session.h"
#include "programs/lumessa/shell/event_queue.h"

namespace lumessa {
namespace {

// The main program's event types.
constexpr int32_t kHostActionStarted = 1;
constexpr int32_t kHostActionDone = 2;
constexpr int32_t kHostRunRulesFile = 43;
// Command ids from here on are menu commands; below are controls.
constexpr int32_t kFirstMenuCommand = 40000;

std::atomic<int> runningThreads = 0;

/// The thread body. The session's destructor ends the thread's waits and then waits for the thread, so the session
/// outlives it; the queue is shared, since the world drops its own reference first.
void SnoopThread(LumessaSession* session, std::shared_ptr<EventQueue> queue, ListenerAddress address) {
  // The last thing the thread does: the destructor of the session may go on from here.
  struct Ended {
    LumessaSession* session;
    ~Ended() {
      std::lock_guard guard(SnoopLock());
      --runningThreads;
      --session->snoopThreads;
      session->snoopThreadEnded.notify_all();
    }
  } ended{session};
  auto link = std::make_unique<LumessaLink>();
  link->SetCancelFlag(session->linkCancel);
  link->SetHaltFlag(&session->snoopEnding);
  // SNOOP waits without limit for the next event: the link is ended by a shut-down, never by time.
  LinkLimits limits;
  limits.replyMs = 1 << 30;
  link->SetLimits(limits);
  if (!LumessaConnect(*link, address.port, address.pin)) {
    link->Close();
    return;
  }
  {
    std::lock_guard guard(SnoopLock());
    if (session->snoopEnding) return;
    link->owner = session;
    session->snoopLink = link.get();
  }
  link->SendWord("STARTSNOOPING");
  link->ClearReplies();
  link->Exchange();
  while (link->IsOpen()) {
    link->ClearReplies();
    link->SendWord("SNOOP");
    if (!link->IsOpen()) break;
    if (link->Exchange() != 4 || !link->IsOpen()) break;
    SnoopReport report;
    const std::vector<ReplyValue>& v = link->replies;
    report.id = v[0].kind == ReplyValue::kInteger ? v[0].integer : 0;
    report.window = v[1].kind == ReplyValue::kString ? v[1].text : "";
    report.type = v[2].kind == ReplyValue::kInteger ? v[2].integer : 0;
    report.text = v[3].kind == ReplyValue::kString ? v[3].text : "";
    if (const std::optional<SnoopPost> post = MapSnoopReport(report))
      queue->PostUnique(post->type, post->name.c_str(), post->value, post->text.c_str(), post->replace);
  }
  {
    std::lock_guard guard(SnoopLock());
    if (auto* owner = static_cast<LumessaSession*>(link->owner); owner && owner->snoopLink == link.get())
      owner->snoopLink = nullptr;
    link->owner = nullptr;
  }
  link->Close();
}

}  // namespace

std::optional<SnoopPost> MapSnoopReport(const SnoopReport& report) {
  SnoopPost post{report.type, report.window, report.id, report.text, false};
  switch (report.type) {
    case kHostActionStarted: return std::nullopt;
    case kHostActionDone: post.type = (report.id & 0xFFFF) >= kFirstMenuCommand ? kEventMenu : kEventControl; break;
    case kEventMoved:
    case 10: post.replace = true; break;
    case kHostRunRulesFile:
      post.name = report.text;
      post.text.clear();
      break;
    default: break;
  }
  return post;
}

int RunningSnoopThreads() { return runningThreads.load(); }

void StartSnoopThread(LumessaSession& session) {
  {
    std::lock_guard guard(SnoopLock());
    ++runningThreads;
    ++session.snoopThreads;
  }
  std::thread(SnoopThread, &session, session.world.queue, HostAddress()).detach();
}

}  // namespace lumessa
