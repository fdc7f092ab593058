/*
 * Starts a separate frame host process, talks to it over a loopback socket, and turns its replies
 * into images. A caller claims a slot, sends a request that names it, waits on the slot's `reply`,
 * takes the result and releases the slot. One receiver thread per driver reads the replies, checks
 * them and wakes the slot they belong to. Pixels arrive either inline on the socket or in blocks
 * of a shared memory pool, which are handed back once copied. `slotLock_` guards the slots' state,
 * `sendLock_` keeps a request in one piece, and when the connection ends `Die` fails the requests
 * still waiting. A table holds the current driver of a reader type, and a dead one is replaced at
 * the next call for it.
 */
#include "engine/rawclient/frame_host_driver.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <unordered_set>

#include "core/base/folders.h"
#include "core/base/log.h"
#include "core/image/half.h"
#include "core/os/assertion.h"
#include "core/os/local_socket.h"
#include "core/prefs/ids/footage_pref_ids.h"
#include "core/prefs/prefs.h"
#include "engine/formats/media_report.h"
#include "engine/rawclient/frame_host_reader.h"

using namespace framewire;

namespace {

// Bounds on what a host may announce: sizes beyond them are a broken or hostile host, not footage.
constexpr int kMaxSide = 32768;
// The limit on the sides isn't enough by itself: 32768 × 32768 pixels of 6 bytes would be 6 GiB,
// so an inline frame is also held to 1 GiB before its buffer is sized.
constexpr int64_t kMaxInlineBytes = int64_t(1) << 30;
/// What a request waiting on a reply learns when the receiver ends without a reply for it.
constexpr const char* kReceiverExited = "Receiver thread exited";

struct HostKind {
  char type;
  const char* program;
};
// A type missing here has no program, and `OpenSocket` throws for it unless the options bring
// their own `launch`.
constexpr HostKind kHosts[] = {
    {kReaderArri, "ArriFrameHost"},
    {kReaderBraw, "BrawFrameHost"},
    {kReaderRed, "RedFrameHost"},
    {kReaderTestHost, "framehost"},
};

// Goes through unsigned char so that a type above 127 prints as 200, say, and not as -56.
std::string DecimalType(char type) { return std::to_string(int(static_cast<unsigned char>(type))); }

/// A 32-bit start identifier that another program can't guess.
std::string MakeStartIdentifier() {
  std::random_device entropy;
  // The text is 8 hex digits, zero-padded. With its NUL that makes 9 bytes, which fits the 16-byte
  // buffer `Connect` receives it in; a longer identifier would need both buffers enlarged.
  char text[16];
  std::snprintf(text, sizeof text, "%08x", unsigned(entropy()));
  return text;
}

/// Names of pools never repeat in a process, even when two are made in one clock tick.
uint64_t NextPoolStamp() {
  static std::atomic<uint64_t> last{0};
  // 100-ns ticks since 1 January 1601, the 116444736000000000 ticks before 1970 added.
  const uint64_t now =
      uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                   .count() /
               100) +
      116444736000000000ull;
  // When another thread gets in first, the failed exchange loads its stamp into `previous` and the
  // loop tries again from there. With the last stamp at 1000, a clock reading of 1000 or 900 gives
  // 1001, and one of 1005 gives 1005.
  uint64_t previous = last.load();
  uint64_t next;
  do next = now > previous ? now : previous + 1;
  while (!last.compare_exchange_weak(previous, next));
  return next;
}

/// Reads exactly `size` bytes before the deadline.
bool ReadBefore(int socket, void* data, size_t size, std::chrono::steady_clock::time_point deadline) {
  char* to = static_cast<char*>(data);
  while (size > 0) {
    // The deadline is a point in time, so several calls can share it without adding up their
    // waits. The rest is cut to whole milliseconds: less than one left counts as run out.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || WaitForSocket(socket, false, int(left.count())) != 1) return false;
    const long count = ReceiveBytes(socket, to, size);
    // Zero is the other end closing and a negative count an error. Either way the bytes read so
    // far are of no use to the caller.
    if (count <= 0) return false;
    to += count;
    size -= size_t(count);
  }
  return true;
}

// Must be held for any use of `DriverTable` or `OptionsOverrides`. All three are made at first
// use, so they don't depend on the order in which static objects are initialized.
std::mutex& DriverTableLock() {
  static std::mutex lock;
  return lock;
}
// The table owns one share of a driver and its users own others, so taking an entry out doesn't
// end a driver that is still in use.
std::map<char, std::shared_ptr<AdvNetDriver>>& DriverTable() {
  static std::map<char, std::shared_ptr<AdvNetDriver>> table;
  return table;
}
std::map<char, FrameHostOptions>& OptionsOverrides() {
  static std::map<char, FrameHostOptions> overrides;
  return overrides;
}

}  // namespace

const char* FrameHostProgram(char type) {
  for (const HostKind& kind : kHosts)
    if (kind.type == type) return kind.program;
  return nullptr;
}

// Builds the options from the preferences. The host gets its settings as one comma-separated line
// whose values are known by position, so their order here must match what the host reads. Other
// types get an empty line and 32 slots.
FrameHostOptions FrameHostOptionsFor(char type) {
  FrameHostOptions options;
  options.type = type;
  if (const char* program = FrameHostProgram(type)) options.program = BundleParentFolder() + "/" + program;
  int inFlight = 32;
  char line[1400] = {};
  switch (type) {
    case kReaderArri:
      inFlight = PrefInt(Pref::arriInFlight);
      std::snprintf(line, sizeof line, "%d,%d,%d", PrefInt(Pref::arriGPU), PrefInt(Pref::arriNWorkers),
                    PrefInt(Pref::arriCPUThreads));
      break;
    case kReaderBraw:
      inFlight = PrefInt(Pref::bmdInFlight);
      std::snprintf(line, sizeof line, "%d,%d,%d", PrefInt(Pref::bmdGPU), PrefInt(Pref::bmdNBuffers),
                    PrefInt(Pref::ignoreBMDaspect));
      break;
    case kReaderRed: {
      inFlight = PrefInt(Pref::redInFlight);
      std::string cache;
      if (ApplicationFolder().find('"') == std::string::npos) {
        cache = CachesFolder() + "/RedCache";
        // A failure here costs only a log line: `cache` is already set and is sent to the host all
        // the same.
        try {
          EnsureFolder(cache);
        } catch (const std::exception& error) {
          LogQuietText(std::string("The RED cache folder can't be made: ") + error.what());
        }
      }
      // The path is cut to 1020 bytes so that the closing quote always fits. Nine ints of up to 11
      // characters, nine commas, two quotes and the path come to 1130 characters, below the 1400
      // of `line`.
      std::snprintf(line, sizeof line, "%d,%d,%d,%d,%d,%d,%d,%d,%d,\"%s\"", PrefInt(Pref::redNWorkers),
                    PrefInt(Pref::redGPU), PrefInt(Pref::redDevice), PrefInt(Pref::redImage), PrefInt(Pref::redThread),
                    PrefInt(Pref::redConFrame), PrefInt(Pref::redMemPool), PrefInt(Pref::redGpuPool),
                    PrefInt(Pref::redTCselect), cache.substr(0, 1020).c_str());
      break;
    }
    default: break;
  }
  options.settings = line;
  // A preference outside 1 to `kMaxSlots` gives the maximum and not the nearest bound, so 0 means
  // as many slots as there can be.
  options.slots = inFlight >= 1 && inFlight <= kMaxSlots ? inFlight : kMaxSlots;
  // The block size is in KiB and the window in MiB, multiplied in 64 bits because a window of 4096
  // MiB is already beyond an int. 256 and 64 give blocks of 262144 bytes and 67108864 / 262144 =
  // 256 of them; a remainder is dropped. A block size of 0 gives no blocks, and `SharePool` then
  // leaves the frames to come inline.
  const int64_t blockSize = int64_t(PrefInt(Pref::advnetBkSize)) * 1024;
  const int64_t window = int64_t(PrefInt(Pref::advnetWinSize)) * 1048576;
  options.blockSize = int(blockSize);
  options.blockCount = blockSize > 0 ? int(window / blockSize) : 0;
  return options;
}

// The range of `slots` is checked again because options may come from `SetFrameHostOptions` and
// not from the preferences. `sluff_` gets its full size here and must keep it: callers and the
// receiver hold references to its elements without the lock. The semaphore starts with a count
// equal to the length of the free list.
AdvNetDriver::AdvNetDriver(FrameHostOptions options)
    : options_(std::move(options)),
      maxSlots_(options_.slots >= 1 && options_.slots <= kMaxSlots ? options_.slots : kMaxSlots),
      sluff_(size_t(maxSlots_)),
      freeSlots_(CreateSemaphore(nullptr, maxSlots_, maxSlots_, nullptr)) {
  // The last slot pushed is the first taken: the first claim gets the highest slot.
  for (int i = 0; i < maxSlots_; ++i) freeList_.push_back(i);
}

// The order matters. Shutting the socket down ends the receiver's blocking read; only after the
// receiver has exited may the descriptor be closed and the pool freed, since it uses both.
// `receiverStarted_` is false when `Connect` failed, and waiting then would never end.
AdvNetDriver::~AdvNetDriver() {
  if (socket_ >= 0) ShutDownSocket(socket_);
  if (receiverStarted_) receiverExited_.Wait();
  if (freeList_.size() != size_t(maxSlots_)) AssertFailed("a frame-host slot was not released before its driver ended");
  if (socket_ >= 0) CloseSocket(socket_);
  // The host ends when its connection does; its pool goes with this driver.
  memshare_.reset();
}

std::string AdvNetDriver::DeathSlotText() {
  std::lock_guard lock(deathLock_);
  return deathSlotText_;
}

// The full reason, for whoever asks about the driver, where `DeathSlotText` is what a failed
// request is told. The two differ when the connection ends: the requests learn just "Receiver
// thread exited".
std::string AdvNetDriver::DeathReason() {
  std::lock_guard lock(deathLock_);
  return deathReason_;
}

// Logs every error but records only the driver's first in the media usage, so where two are
// reported in a row the more telling one should go first. A block count of -1 there means that no
// pool was shared.
void AdvNetDriver::ReportError(const std::string& text) {
  LogInfo(text);
  if (errorCount_++ == 0)
    RecordMediaUsage("AdvRdrError", {{"ReaderType", std::string(1, options_.type)},
                                     {"Error", text},
                                     {"Slots", std::to_string(maxSlots_)},
                                     {"Blocksize", std::to_string(poolBlockSize_)},
                                     {"NBlock", std::to_string(memshare_ ? memshare_->BlockCount() : -1)}});
}

// The receiver has to run before `Configure`, which waits for a reply that only the receiver can
// deliver. When a step fails, returning the error drops the sole reference to the driver, and its
// destructor shuts the connection and waits for the thread.
std::variant<std::shared_ptr<AdvNetDriver>, std::string> AdvNetDriver::OpenSocket(FrameHostOptions options) {
  if (!FrameHostProgram(options.type) && !options.launch)
    throw std::logic_error("AdvNetDriver::OpenSocket: Invalid reader type");
  std::shared_ptr<AdvNetDriver> driver(new AdvNetDriver(std::move(options)));
  if (std::optional<std::string> error = driver->Connect()) return *error;
  driver->receiverStarted_ = true;
  // The thread gets a plain pointer on purpose. A shared one would keep the driver alive, and the
  // destructor, which is what ends the thread, could never run. The pointer stays valid because
  // the destructor waits for `receiverExited_`.
  AdvNetDriver* const raw = driver.get();
  BeginThread("frame host receiver", [raw] { raw->ReceiverThread(); });
  if (std::optional<std::string> error = driver->Configure()) return *error;
  if (std::optional<std::string> error = driver->SharePool()) return *error;
  return driver;
}

// Listens on a port of this machine, starts the host with that port and an identifier, and takes
// the first connection that sends the identifier back. Returns nothing on success, else an error
// text; the details go to `ReportError`.
std::optional<std::string> AdvNetDriver::Connect() {
  const std::string failed = "Failed to open socket";
  int error = 0;
  // Port 0 lets the system pick a free one, so the number to pass to the host has to be asked for
  // afterwards.
  const int listener = ListenOnLoopback(0, 128, &error);
  if (listener < 0) {
    ReportError(listener == kNoSocket   ? "Couldn't create the listening socket"
                : listener == kNotBound ? "Couldn't bind"
                                        : "can't listen");
    return failed;
  }
  const int port = SocketPort(listener);
  if (port == 0) {
    CloseSocket(listener);
    ReportError("can't getsockname");
    return failed;
  }
  const std::string identifier = MakeStartIdentifier();
  if (options_.launch) {
    hostProcess_ = options_.launch(port, identifier);
  } else {
    // An argument vector, not a shell line: the path may hold any character, and the pid is kept.
    child_ = ChildProcess::Start({options_.program, "-l", std::to_string(port), identifier});
    hostProcess_ = child_ ? child_->Id() : 0;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.connectTimeoutMs);
  // A process id of 0 means that the host couldn't be started; the loop is skipped and the failure
  // reported below.
  while (hostProcess_ != 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Look now and then whether the host is still there, so that one that ended at once is not waited for.
    const int ready = WaitForSocket(listener, false, int(std::min<int64_t>(left.count(), 100)));
    if (ready < 0) break;
    if (ready == 0) {
      // Only a child started here can be checked. A host from `options_.launch` that has ended is
      // noticed when the deadline passes.
      if (child_ && !child_->IsRunning()) break;
      continue;
    }
    const int connection = AcceptConnection(listener);
    if (connection < 0) {
      CloseSocket(listener);
      ReportError("OpenSocket accept failed");
      return failed;
    }
    // The first thing a host sends is the identifier it was started with; anyone else is refused.
    int32_t length = 0;
    // The length on the wire counts the NUL, so 8 digits are announced as 9. It is compared before
    // the second read, which therefore can't run past `received`. After a refusal the loop goes on
    // listening until the same deadline.
    char received[16] = {};
    if (ReadBefore(connection, &length, sizeof length, deadline) && length == int32_t(identifier.size() + 1) &&
        ReadBefore(connection, received, size_t(length), deadline) && identifier == received) {
      CloseSocket(listener);
      SetNoDelay(connection);
      socket_ = connection;
      sender_.SetSocket(connection);
      receiver_.SetSocket(connection);
      return std::nullopt;
    }
    CloseSocket(connection);
    ReportError("A connection that did not give the frame host's start identifier was refused");
  }
  CloseSocket(listener);
  ReportError("Error: image-reading server didn't start! Unsupported OS for this file type?");
  if (hostProcess_ == 0) ReportError("The frame host program was " + options_.program);
  return failed;
}

// Sends a header, then the optional payload and text. A negative slot marks a request that expects
// no reply, such as handing blocks back. False means that it wasn't sent, and the caller must then
// release the slot without waiting.
bool AdvNetDriver::Request(const RequestHeader& header, const void* payload, size_t payloadSize,
                           const std::string* text) {
  // The slot is marked before anything is sent, since the reply may arrive before `Flush` returns,
  // and the receiver ends the connection over a reply for a slot that awaits none.
  if (header.slot >= 0) {
    std::lock_guard lock(slotLock_);
    FrameHostSlot& slot = sluff_[size_t(header.slot)];
    slot.command = header.command;
    slot.awaiting = true;
    slot.failed = false;
  }
  bool sent;
  {
    // Held from the header to the flush, so that requests from several threads don't mix their
    // parts on the wire.
    std::lock_guard lock(sendLock_);
    sent = sender_.Queue(&header, sizeof header) && (!payloadSize || sender_.Queue(payload, payloadSize)) &&
           (!text || sender_.QueueText(*text));
    sent = sender_.Flush() && sent;
  }
  if (!sent && header.slot >= 0) {
    std::lock_guard lock(slotLock_);
    sluff_[size_t(header.slot)].awaiting = false;
  }
  return sent;
}

// Call it once after each successful `Request` for a slot. On return either the reply is in the
// slot or `failed` is set, and the slot's contents belong to the caller until `ReleaseSlot`.
void AdvNetDriver::WaitForReply(int index) {
  FrameHostSlot& slot = sluff_[size_t(index)];
  {
    std::lock_guard lock(slotLock_);
    if (dead_ && slot.awaiting) {
      // The receiver has drained already: no reply will come.
      slot.awaiting = false;
      slot.failed = true;
      if (slot.text.empty()) slot.text = DeathSlotText();
      return;
    }
    // Tells `Die` that somebody is about to block and has to be released. If the reply came before
    // this point, its `Release` has already been counted and the wait below returns at once.
    slot.slotStatus = SLOTSTATUS_WAITING;
  }
  slot.reply.Wait();
}

// Blocks until a slot is free and returns its index, or -1 once the driver is dead. Whoever opens
// a clip must set the slot's `reader` before sending the request, because it is cleared here and
// the receiver refuses an open reply without one.
int AdvNetDriver::GetFreeSlot(int clipId) {
  if (clipId == -1) AssertFailed("GetFreeSlot for INVALID_CLIP_ID");
  // The wait comes before the lock: `ReleaseSlot` needs `slotLock_` to give a slot back, so
  // waiting while holding it would block everyone.
  WaitForSingleObject(freeSlots_.get(), INFINITE);
  std::lock_guard lock(slotLock_);
  if (dead_ || freeList_.empty()) {
    ReleaseSemaphore(freeSlots_.get(), 1, nullptr);  // so that every other waiter wakes as well
    return -1;
  }
  const int index = freeList_.back();
  freeList_.pop_back();
  FrameHostSlot& slot = sluff_[size_t(index)];
  if (slot.slotStatus != SLOTSTATUS_FREE) AssertFailed("a busy frame-host slot was on the free list");
  slot.slotStatus = SLOTSTATUS_BUSY;
  slot.clipid = clipId;
  slot.reader = nullptr;
  slot.text.clear();
  slot.failed = false;
  return index;
}

// Makes the slot available again. Copy `text` and take the image before calling it, since another
// thread may claim the slot straight away.
void AdvNetDriver::ReleaseSlot(int index) {
  std::shared_ptr<MacSema> waiter;
  {
    std::lock_guard lock(slotLock_);
    FrameHostSlot& slot = sluff_[size_t(index)];
    if (slot.slotStatus == SLOTSTATUS_FREE) AssertFailed("a free frame-host slot was released");
    freeList_.push_back(index);
    slot.slotStatus = SLOTSTATUS_FREE;
    slot.clipid = -1;
    slot.reader = nullptr;
    slot.blocks.clear();
    slot.metadata.reset();
    // Taken out of the slot under the lock, so that one watch gives one release and the next user
    // of the slot doesn't inherit it.
    waiter = std::exchange(slot.closeWaiter, nullptr);
  }
  // Comes after the slot is back on the free list; a waiter woken earlier could find the list
  // empty.
  ReleaseSemaphore(freeSlots_.get(), 1, nullptr);
  if (waiter) waiter->Release();
}

// Lets a caller wait until a clip's requests are done: `waiter` is released once for each slot
// counted, as it comes free. With 3 slots busy for the clip it returns 3, and the caller has three
// releases to wait for; with 0 none will come. A slot holds one waiter, so a later call replaces
// an earlier one.
int AdvNetDriver::WatchClipSlots(int clipId, const std::shared_ptr<MacSema>& waiter) {
  std::lock_guard lock(slotLock_);
  int count = 0;
  for (FrameHostSlot& slot : sluff_)
    if (slot.slotStatus != SLOTSTATUS_FREE && slot.clipid == clipId) {
      slot.closeWaiter = waiter;
      ++count;
    }
  return count;
}

// An empty text in the reply means success. Anything else is the host's complaint, or the reason
// the driver died while this waited.
std::optional<std::string> AdvNetDriver::Configure() {
  const int slot = GetFreeSlot(kNoClip);
  std::string text;
  if (slot < 0) {
    text = "Configure had no slot";
  } else if (!Request({kConfigure, slot, kNoClip, -1}, nullptr, 0, &options_.settings)) {
    ReleaseSlot(slot);
    text = "Configure flush failed";
  } else {
    WaitForReply(slot);
    text = sluff_[size_t(slot)].text;
    ReleaseSlot(slot);
  }
  if (text.empty()) return std::nullopt;
  ReportError(text);
  return "Failed to configure driver [" + text + "]";
}

// Without a usable block size or count no pool is made, which is not an error: frames then come
// inline.
std::optional<std::string> AdvNetDriver::SharePool() {
  if (options_.blockSize <= 0 || options_.blockCount <= 0) return std::nullopt;
  poolBlockSize_ = options_.blockSize;
  auto pool = std::make_unique<SharedFrameMemory>(options_.blockSize, options_.blockCount);
  const std::string name = SharedFrameMemoryName(reinterpret_cast<uintptr_t>(pool.get()) ^ NextPoolStamp());
  std::string text, systemReason;
  if (!pool->Create(name)) {
    systemReason = pool->Error();
    text = systemReason.starts_with("mmap") ? "Couldn't CreateShared: Failed to map shared memory"
                                            : "Couldn't CreateShared: Failed to open shared memory";
  } else {
    // The pool is in place before the host hears of it, because the receiver refuses blocks as
    // long as `memshare_` is null.
    memshare_ = std::move(pool);
    const int slot = GetFreeSlot(kNoClip);
    if (slot < 0) {
      text = "Couldn't GetFreeSlot.";
    } else if (!Request({kShareMemory, slot, options_.blockSize, options_.blockCount}, nullptr, 0, &name)) {
      ReleaseSlot(slot);
      text = "BFlush failed.";
    } else {
      WaitForReply(slot);
      text = sluff_[size_t(slot)].text;
      ReleaseSlot(slot);
      // Reported before the wrapped message below, so that the host's own words are what the media
      // usage records if this is the first error.
      if (!text.empty()) ReportError(text);
    }
  }
  if (text.empty()) return std::nullopt;
  const std::string error = "Couldn't open shared memory: " + text;
  ReportError(error);
  if (!systemReason.empty()) ReportError(systemReason);
  return error;
}

// Marks the driver dead and wakes everyone who waits on it. The first reason given is kept. The
// texts are stored before `dead_` is set, because `WaitForReply` reads them as soon as it sees the
// flag.
void AdvNetDriver::Die(const std::string& reason, const std::string& slotText) {
  {
    std::lock_guard lock(deathLock_);
    if (deathReason_.empty()) deathReason_ = reason, deathSlotText_ = slotText;
  }
  dead_ = true;
  ShutDownSocket(socket_);
  // Every request that waits for a reply gets the reason instead; later ones see the flag under the same lock.
  std::lock_guard lock(slotLock_);
  for (FrameHostSlot& slot : sluff_)
    if (slot.awaiting) {
      slot.failed = true;
      slot.inlinePixels.clear();
      slot.blocks.clear();
      slot.text = slotText;
      // A requester that has yet to wait finds the flag and the text in WaitForReply.
      if (slot.slotStatus == SLOTSTATUS_WAITING) {
        slot.awaiting = false;
        slot.slotStatus = SLOTSTATUS_BUSY;
        slot.reply.Release();
      }
    }
  // One release is enough: a claimer that wakes to a dead driver passes it on in `GetFreeSlot`,
  // until none is left waiting.
  ReleaseSemaphore(freeSlots_.get(), 1, nullptr);
}

namespace {
/// What a request waiting on a reply learns when the connection ends in the middle of that reply.
constexpr const char* kCutInsideReply = "AdvRdr Recv failure";
}  // namespace

// Reads replies until one can't be taken. An empty `violation` means that the connection ended
// between two replies, which is the normal end. Nothing may touch the driver after the last
// `Release`, since the destructor goes on from there.
void AdvNetDriver::ReceiverThread() {
  std::string violation;
  while (ReceiveReply(violation)) {
  }
  if (violation.empty()) {
    Die("Receiver thread exited: the frame host ended the connection", kReceiverExited);
  } else if (violation == kCutInsideReply) {
    Die("Receiver thread exited: the frame host ended the connection inside a reply", kReceiverExited);
    ReportError("Abnormal receiver exit");
  } else {
    const std::string reason = "the frame host broke the protocol: " + violation;
    Die(reason, reason);
    ReportError("Abnormal receiver exit: " + violation);
  }
  // Signalled at once, without waiting for every slot to come free: `Die` has failed the slots that wait, and one
  // claimed after it fails in `WaitForReply`. The slots still held are held by readers and callers that share the
  // driver, so its destructor, which needs them all free, runs only once the last of them has let go: the shared
  // ownership stands in for a drain that waits.
  receiverExited_.Release();
}

// Reads one reply: the header, then an open record or a frame's blocks or pixels and metadata,
// then the text. It returns false when the receiver must stop. Sizes are checked before they are
// used to allocate or read, and a reply that will be dropped is still read to its end, or the next
// header would be looked for in the middle of it.
bool AdvNetDriver::ReceiveReply(std::string& violation) {
  ReplyHeader header;
  if (!receiver_.Read(&header, sizeof header)) return false;
  const auto broke = [&](std::string what) {
    violation = std::move(what);
    return false;
  };
  // Once the header is in, the connection ending is no longer a clean end. The request whose reply was cut learns
  // so at once; the others that wait are failed as the receiver ends.
  const auto cut = [&] {
    // Clearing `awaiting` keeps `Die`, which runs next, from releasing the same `reply` again. A
    // reply that breaks the protocol leaves it set instead, and `Die` fails that request with the
    // others.
    if (header.slot >= 0) {
      std::lock_guard lock(slotLock_);
      FrameHostSlot& cutShort = sluff_[size_t(header.slot)];
      cutShort.inlinePixels.clear();
      cutShort.blocks.clear();
      cutShort.metadata.reset();
      cutShort.text = kCutInsideReply;
      cutShort.failed = true;
      cutShort.awaiting = false;
      cutShort.slotStatus = SLOTSTATUS_BUSY;
      cutShort.reply.Release();
    }
    return broke(kCutInsideReply);
  };
  if (header.slot >= maxSlots_)
    return broke("a reply for slot " + std::to_string(header.slot) + ", of " + std::to_string(maxSlots_));
  // A reply to no slot (any negative one) is read by its code, an unknown code as a text reply, and dropped.
  if (header.slot >= 0 && (header.command < kConfigure || header.command > kShareMemory))
    return broke("a reply with the code " + std::to_string(header.command));
  if (header.textLength < 0 || header.textLength > kMaxText)
    return broke("a text of " + std::to_string(header.textLength) + " bytes, above the limit of " +
                 std::to_string(kMaxText));
  // The reply is read straight into its slot's buffers, which the receiver owns while the slot awaits it; replies to
  // negative slots are read into a slot of their own and dropped.
  FrameHostSlot scratch;
  FrameHostSlot& slot = header.slot >= 0 ? sluff_[size_t(header.slot)] : scratch;
  AdvNetReader* reader = nullptr;
  if (header.slot >= 0) {
    std::lock_guard lock(slotLock_);
    if (!slot.awaiting) return broke("a reply for slot " + std::to_string(header.slot) + ", which awaits none");
    if (slot.command != header.command)
      return broke("a reply with the code " + std::to_string(header.command) + " to a request " +
                   std::to_string(slot.command));
    // Copied under the lock and used further down without it, so the requester must leave `reader`
    // alone until the reply is in.
    reader = slot.reader;
  }

  std::optional<OpenRecord> record;
  std::vector<int32_t>& blocks = slot.blocks;
  std::optional<MetaDict>& metadata = slot.metadata;
  blocks.clear();
  metadata.reset();
  int bytesPerPixel = 0;
  switch (header.command) {
    case kOpen: {
      if (header.slot >= 0 && (!reader || reader->ClipId() != 0))
        return broke("an open reply for a slot that opens no clip");
      if (header.width < 0 || header.height < 0 || header.width > kMaxSide || header.height > kMaxSide)
        return broke("a clip of " + std::to_string(header.width) + " × " + std::to_string(header.height));
      record.emplace();
      if (!receiver_.Read(&*record, sizeof *record)) return cut();
      if (record->frameCount < 0) return broke("a clip of " + std::to_string(record->frameCount) + " frames");
      break;
    }
    case kGetFrame:
    case kReadStill: {
      // A frame without pixels is valid and may still carry metadata and a text. `bytesPerPixel`
      // stays 0 for it, which skips the inline read below.
      if (header.width == 0 || header.height == 0) {
        if (header.blockCount != 0) return broke("blocks for a frame without pixels");
      } else {
        if (header.width < 0 || header.height < 0 || header.width > kMaxSide || header.height > kMaxSide)
          return broke("a frame of " + std::to_string(header.width) + " × " + std::to_string(header.height));
        bytesPerPixel = WireBytesPerPixel(header.format);
        if (bytesPerPixel == 0) return broke("the pixel format " + std::to_string(header.format));
        if (header.depth < kDepthOfSource || header.depth > kDepthFloat)
          return broke("the storage depth " + std::to_string(header.depth));
      }
      // Alpha is a plane of its own after the colour, with one byte a pixel.
      const bool alpha = header.format & kAlphaFlag;
      if (header.blockCount != 0 && (header.width == 0 || header.height == 0)) {
        return broke("blocks for a frame without pixels");
      } else if (header.blockCount != 0) {
        if (!memshare_) return broke(std::to_string(header.blockCount) + " blocks while no pool is shared");
        const std::optional<BlockLayout> layout = LayoutInBlocks(header.width, header.height, bytesPerPixel, alpha,
                                                                 memshare_->BlockSize(), memshare_->BlockCount());
        // The count is checked before it sizes a read: it must be what the frame takes.
        if (!layout || layout->Total() != header.blockCount)
          return broke("a block count of " + std::to_string(header.blockCount) + " for a frame of " +
                       std::to_string(header.width) + " × " + std::to_string(header.height));
        blocks.resize(size_t(header.blockCount));
        if (!receiver_.Read(blocks.data(), blocks.size() * sizeof(int32_t))) return cut();
        // Each index must lie in the pool and occur once; a repeated one would have two groups of
        // rows share the same memory.
        std::unordered_set<int32_t> seen;
        for (const int32_t index : blocks)
          if (index < 0 || index >= memshare_->BlockCount() || !seen.insert(index).second)
            return broke("the block index " + std::to_string(index) + " in a pool of " +
                         std::to_string(memshare_->BlockCount()));
      } else if (bytesPerPixel) {
        // For 1920 × 1080 at 6 bytes a pixel with alpha this is 1080 × (11520 + 1920) = 14515200
        // bytes. It is worked out in 64 bits because the largest sides allowed would overflow an
        // int.
        const int64_t bytes =
            int64_t(header.height) * (int64_t(header.width) * bytesPerPixel + (alpha ? header.width : 0));
        if (bytes > kMaxInlineBytes) return broke("an inline frame of " + std::to_string(bytes) + " bytes");
        // The buffer is kept between requests and only grows.
        slot.inlinePixels.resize(size_t(bytes));
        if (!receiver_.Read(slot.inlinePixels.data(), slot.inlinePixels.size())) return cut();
      }
      if (header.metaCount < 0 || header.metaCount > kMaxMetadataPairs)
        return broke("a metadata count of " + std::to_string(header.metaCount));
      if (header.metaCount > 0) {
        metadata.emplace();
        for (int i = 0; i < header.metaCount; ++i) {
          std::string why;
          std::optional<std::string> name = receiver_.ReadText(&why);
          std::optional<std::string> value = name ? receiver_.ReadText(&why) : std::nullopt;
          // An empty `why` means that the connection ended; otherwise it says what was wrong with
          // the text.
          if (!value) return why.empty() ? cut() : broke("metadata with " + why);
          metadata->Set(*name, *value);
        }
      }
      break;
    }
    default:
      if (header.blockCount != 0 || header.metaCount != 0) return broke("a text reply with blocks or metadata");
      break;
  }
  std::string text;
  if (header.textLength > 0) {
    // The length includes the closing NUL, so "error" arrives as 6 bytes and is kept as 5. A lone
    // NUL gives an empty text, which callers take as success.
    text.resize(size_t(header.textLength));
    if (!receiver_.Read(text.data(), text.size())) return cut();
    if (text.back() != '\0') return broke("a text without its closing NUL");
    text.resize(std::strlen(text.c_str()));
  }
  if (header.slot < 0) return true;

  // The reader gets its clip before the slot is released below, so the thread that asked finds it
  // filled in when it wakes.
  if (record && reader) reader->TakeOpenReply(header.clip, header.width, header.height, *record);
  std::lock_guard lock(slotLock_);
  slot.header = header;
  slot.bytesPerPixel = bytesPerPixel;
  // Drops pixels left from an earlier request when this reply brought none inline, or `TakeImage`
  // could make an image of them.
  if (!bytesPerPixel || !blocks.empty()) slot.inlinePixels.clear();
  slot.text = std::move(text);
  slot.awaiting = false;
  slot.failed = false;
  slot.slotStatus = SLOTSTATUS_BUSY;
  // Comes last, as the requester reads the slot without the lock once it is through.
  slot.reply.Release();
  return true;
}

namespace {

/// Writes one wire row into the image, converting as the image's depth needs.
void PutWireRow(ImgBuffer& image, int y, int format, const uint8_t* row, std::vector<float>& floats,
                std::vector<uint16_t>& shorts) {
  const int width = image.Width();
  switch (format & kFormatMask) {
    case kBgr8: image.PutRow8(0, y, width, row); return;
    case kBgr16: {
      shorts.resize(size_t(width) * 4);
      for (int x = 0; x < width; ++x) {
        // Copied out byte by byte, since a wire row need not be aligned for 16-bit access. The
        // order is turned round and a zero fourth channel added: 1, 2, 3 on the wire becomes 3, 2,
        // 1, 0.
        uint16_t bgr[3];
        std::memcpy(bgr, row + x * 6, 6);
        shorts[size_t(x) * 4] = bgr[2], shorts[size_t(x) * 4 + 1] = bgr[1], shorts[size_t(x) * 4 + 2] = bgr[0];
        shorts[size_t(x) * 4 + 3] = 0;
      }
      image.PutRow16(0, y, width, shorts.data());
      return;
    }
    case kRgbHalf: {
      // Half floats go in unchanged when the image stores halves; for any other depth they are
      // widened to floats first.
      if (image.Depth() == kDepthHalf) return image.PutRowHalf(0, y, width, reinterpret_cast<const Half*>(row));
      floats.resize(size_t(width) * 3);
      HalvesToFloats(reinterpret_cast<const Half*>(row), floats.data(), width * 3);
      image.PutRowFloat(0, y, width, floats.data());
      return;
    }
    default: {
      floats.resize(size_t(width) * 3);
      std::memcpy(floats.data(), row, size_t(width) * 12);
      image.PutRowFloat(0, y, width, floats.data());
    }
  }
}

}  // namespace

// Makes the image of the reply in a slot, or returns null if the request failed or the frame has
// no pixels. Call it after `WaitForReply` and before `ReleaseSlot`, which clears the blocks and
// metadata it needs.
ImgPtr AdvNetDriver::TakeImage(int index, const FetchOptions& options) {
  FrameHostSlot& slot = sluff_[size_t(index)];
  ImgPtr image;
  if (!slot.failed) {
    if (!slot.blocks.empty())
      image = ImageFromBlocks(slot, options);
    else if (slot.header.width > 0 && !slot.inlinePixels.empty())
      image = ImageFromInline(slot, options);
  }
  // For example, a `rangeAdjust` of 2 gives a scale of exp(2 × 0.5 × ln 2) = 2 and one of 4 gives
  // 4, while 0 leaves the scale as it was.
  if (image) {
    if (slot.metadata) image->MergeMeta(*slot.metadata);
    // The range adjustment gives floating-point frames their white level, 2 to the power of half the stops.
    if (image->FloatKind() && (options.rangeAdjust != 0 || std::isnan(options.rangeAdjust)))
      image->SetFloatScale(float(std::exp(options.rangeAdjust * 0.5 * std::log(2.0))));
  }
  slot.metadata.reset();
  return image;
}

namespace {

/// The image of a frame reply, its colour rows and alpha rows taken from wherever `colourRow` and `alphaRow` say.
template <typename ColourRow, typename AlphaRow>
ImgPtr AssembleImage(const ReplyHeader& header, ColourRow colourRow, AlphaRow alphaRow) {
  const int width = header.width, height = header.height;
  const int wire = header.format & kFormatMask;
  // The host may ask for a storage depth other than the wire's, and `PutWireRow` converts to it.
  // `kDepthOfSource` keeps the wire format.
  ImgPtr image = ImgBuffer::Create(width, height, header.depth == kDepthOfSource ? wire : header.depth);
  std::vector<float> floats;
  std::vector<uint16_t> shorts;
  for (int y = 0; y < height; ++y) PutWireRow(*image, y, header.format, colourRow(y), floats, shorts);
  if (header.format & kAlphaFlag) {
    image->AllocateAlpha();
    for (int y = 0; y < height; ++y) image->WriteAlphaSpan(0, y, width, alphaRow(y));
  }
  return image;
}

}  // namespace

ImgPtr AdvNetDriver::ImageFromBlocks(FrameHostSlot& slot, const FetchOptions&) {
  const ReplyHeader& header = slot.header;
  const size_t width = size_t(header.width), rowBytes = width * size_t(slot.bytesPerPixel);
  // The optional is read without a check because the receiver has made the same calculation from
  // this header and refused a reply for which it failed.
  const BlockLayout layout =
      *LayoutInBlocks(header.width, header.height, slot.bytesPerPixel, header.format & kAlphaFlag,
                      memshare_->BlockSize(), memshare_->BlockCount());
  ImgPtr image = AssembleImage(
      header,
      [&](int y) {
        // A row lies whole within one block. With 10 colour rows a block, row 23 is the fourth row
        // of the third block listed. Alpha blocks follow the colour ones in the list: after 3
        // colour blocks, with 40 alpha rows a block, alpha row 45 is in entry 3 + 1 = 4, at its
        // sixth row.
        return memshare_->Block(slot.blocks[size_t(y / layout.colourRowsPerBlock)]) +
               size_t(y % layout.colourRowsPerBlock) * rowBytes;
      },
      [&](int y) {
        return memshare_->Block(slot.blocks[size_t(layout.colourBlocks + y / layout.alphaRowsPerBlock)]) +
               size_t(y % layout.alphaRowsPerBlock) * width;
      });
  image->SetSourceDepth(header.format & kFormatMask);
  // The blocks go back whether or not an image could be made of them.
  if (!Request({kFreeRemBlocks, -1, kNoClip, int32_t(slot.blocks.size())}, slot.blocks.data(),
               slot.blocks.size() * sizeof(int32_t)))
    ReportError("FreeRemBlocks");
  // The host may fill these blocks again once it has the request, so the image has to be finished
  // before that and the slot must not hand them back twice.
  slot.blocks.clear();
  return image;
}

ImgPtr AdvNetDriver::ImageFromInline(FrameHostSlot& slot, const FetchOptions&) {
  const ReplyHeader& header = slot.header;
  const size_t width = size_t(header.width), rowBytes = width * size_t(slot.bytesPerPixel);
  const uint8_t* pixels = slot.inlinePixels.data();
  // The alpha plane starts right after the colour rows. In a frame without alpha this points to
  // the end of the buffer and is not read.
  const uint8_t* alpha = pixels + size_t(header.height) * rowBytes;
  ImgPtr image = AssembleImage(
      header, [&](int y) { return pixels + size_t(y) * rowBytes; }, [&](int y) { return alpha + size_t(y) * width; });
  image->SetSourceDepth(header.depth);
  return image;
}

// Runs one request from claim to release on the calling thread. `message` gets the host's text
// even when the image is null, but is left untouched when the request couldn't be made at all.
ImgPtr AdvNetDriver::ReadStill(const std::string& path, const FetchOptions& options, std::string& message) {
  const int slot = GetFreeSlot(kNoClip);
  if (slot < 0) {
    ReportError("Server task likely crashed, no free slot to ReadStill.");
    return nullptr;
  }
  // The options go over the wire as raw bytes, so the two structs must agree in size; a field
  // added to one has to be added to the other in the same place.
  static_assert(sizeof(FetchOptions) == sizeof(FrameRequestParams));
  if (!Request({kReadStill, slot, kNoClip, -1}, &options, sizeof options, &path)) {
    ReleaseSlot(slot);
    ReportError("Server task likely crashed, couldn't send ReadStill request.");
    return nullptr;
  }
  WaitForReply(slot);
  ImgPtr image = TakeImage(slot, options);
  message = sluff_[size_t(slot)].text;
  ReleaseSlot(slot);
  return image;
}

// Returns the running driver of a type or starts one. The table lock is held throughout the start,
// so two callers can't start two hosts for one type; the second waits and gets the first one's
// driver.
std::variant<std::shared_ptr<AdvNetDriver>, std::string> EnsureAdvDriver(char type) {
  std::unique_lock lock(DriverTableLock());
  const auto overridden = OptionsOverrides().find(type);
  // The test host has a program name but is refused here unless options were set for it.
  if (type != kReaderArri && type != kReaderBraw && type != kReaderRed && overridden == OptionsOverrides().end())
    return "EnsureAdvDriver: Invalid reader type " + DecimalType(type);
  std::shared_ptr<AdvNetDriver>& entry = DriverTable()[type];
  if (entry && !entry->IsDead()) return entry;
  if (entry) {
    // The dead driver is let go on a thread of its own, so that nobody here waits for its requests to fail.
    BeginThread("frame host teardown", [dead = std::move(entry)]() mutable { dead.reset(); });
    entry.reset();
  }
  // An override is copied and stays in place, so a host restarted after a crash gets the same
  // options.
  FrameHostOptions options = overridden != OptionsOverrides().end() ? overridden->second : FrameHostOptionsFor(type);
  options.type = type;
  std::variant<std::shared_ptr<AdvNetDriver>, std::string> result = AdvNetDriver::OpenSocket(std::move(options));
  // Only a success is stored. After a failure the entry stays empty and the next call tries again.
  if (auto* driver = std::get_if<std::shared_ptr<AdvNetDriver>>(&result))
    entry = *driver;
  else if (std::get<std::string>(result).empty())
    return "EnsureAdvDriver: Could not start driver for reader type " + DecimalType(type);
  return result;
}

// Sets the options for a type, or with none goes back to the preferences. The current driver is
// dropped from the table so that the next `EnsureAdvDriver` starts a host with the new options,
// while those who still hold the old driver can go on using it.
void SetFrameHostOptions(char type, std::optional<FrameHostOptions> options) {
  std::lock_guard lock(DriverTableLock());
  if (options)
    OptionsOverrides()[type] = std::move(*options);
  else
    OptionsOverrides().erase(type);
  if (auto entry = DriverTable().find(type); entry != DriverTable().end()) {
    // If this was the last share, the destructor runs at the end of this block with the table lock
    // held, so it must never take that lock.
    std::shared_ptr<AdvNetDriver> old = std::move(entry->second);
    DriverTable().erase(entry);
  }
}
