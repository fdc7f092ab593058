// The main program's side of a frame host: starts the host program, keeps its connection, runs up to 32 requests at
// once over it in numbered slots, receives the replies on a thread of its own and owns the shared-memory pool.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/base/frame_host_wire.h"
#include "core/base/shared_frame_memory.h"
#include "core/image/img_buffer.h"
#include "core/image/meta_dict.h"
#include "core/os/process.h"
#include "core/os/sync.h"
#include "engine/formats/fetch_options.h"

class AdvNetReader;

/// Reader types of the frame hosts.
inline constexpr char kReaderArri = 'A';
inline constexpr char kReaderBraw = 'B';
inline constexpr char kReaderProResRaw = 'P';
inline constexpr char kReaderRed = 'R';
/// The test host, which decodes pattern clips and DNG files; never chosen by a file's extension.
inline constexpr char kReaderTestHost = 'T';

/// The host program of a reader type, or null when there is none to start.
const char* FrameHostProgram(char type);

/// What starting a host takes. The defaults come from the preferences and the program's own folder.
struct FrameHostOptions {
  char type = 0;
  std::string program;          // the host's path
  std::string settings;         // sent with Configure
  int slots = 32;               // 1-32
  int blockSize = 2048 * 1024;  // pool blocks in bytes; 0 without pool
  int blockCount = 2560;
  int connectTimeoutMs = 3000;
  /// Starts the host with the listening port and the start identifier and answers its process id, or 0 when it could
  /// not be started. The default spawns `program` with an argument vector; tests may play the host themselves.
  std::function<int(int port, const std::string& identifier)> launch;
};
/// The options of a reader type from the preferences: slots, pool and the settings line.
FrameHostOptions FrameHostOptionsFor(char type);

enum SlotStatus { SLOTSTATUS_FREE = 0, SLOTSTATUS_BUSY = 1, SLOTSTATUS_WAITING = 2 };

/// One request in flight and, once the receiver has stored it, its reply.
struct FrameHostSlot {
  MacSema reply;
  std::shared_ptr<MacSema> closeWaiter;
  AdvNetReader* reader = nullptr;  // the reader of an Open
  int slotStatus = SLOTSTATUS_FREE;
  int clipid = -1;
  int command = -1;       // of the request, which the reply must echo
  bool awaiting = false;  // a request was sent and its reply has not come
  framewire::ReplyHeader header;
  int bytesPerPixel = 0;
  std::vector<uint8_t> inlinePixels;
  std::vector<int32_t> blocks;
  std::optional<MetaDict> metadata;
  std::string text;
  bool failed = false;  // no reply came: the connection ended or broke the protocol
};

class AdvNetDriver : public std::enable_shared_from_this<AdvNetDriver> {
 public:
  /// Starts, connects and configures a host, and attaches a pool; or answers why not.
  static std::variant<std::shared_ptr<AdvNetDriver>, std::string> OpenSocket(FrameHostOptions options);
  /// Shuts the connection down, waits for the receiver, unlinks the pool and reaps the host.
  ~AdvNetDriver();

  char Type() const { return options_.type; }
  int MaxSlots() const { return maxSlots_; }
  bool IsDead() const { return dead_.load(); }
  /// Why the connection ended, once it has.
  std::string DeathReason();
  int HostProcessId() const { return hostProcess_; }
  const SharedFrameMemory* Pool() const { return memshare_.get(); }

  /// Blocks while every slot is busy; -1 when the driver is dead.
  int GetFreeSlot(int clipId);
  void ReleaseSlot(int slot);
  FrameHostSlot& Slot(int slot) { return sluff_[size_t(slot)]; }

  /// Sends a request on its slot, with its payload, whole under the send lock.
  bool Request(const framewire::RequestHeader& header, const void* payload = nullptr, size_t payloadSize = 0,
               const std::string* text = nullptr);
  /// Marks the slot waiting and sleeps until its reply has been stored or the connection ended.
  void WaitForReply(int slot);
  /// The image of a frame reply from its blocks (which go back to the host) or its inline pixels; null without one.
  ImgPtr TakeImage(int slot, const FetchOptions& options);

  /// Reads a still image through the host; the host's reply text comes back in `message`.
  ImgPtr ReadStill(const std::string& path, const FetchOptions& options, std::string& message);
  /// Logs the text; the first one of a driver is also a usage record.
  void ReportError(const std::string& text);

  /// Gives every busy slot of the clip the waiter and answers how many there were.
  int WatchClipSlots(int clipId, const std::shared_ptr<MacSema>& waiter);

 private:
  explicit AdvNetDriver(FrameHostOptions options);
  std::optional<std::string> Connect();
  std::optional<std::string> Configure();
  std::optional<std::string> SharePool();
  void ReceiverThread();
  /// Reads one reply; false when the connection ended, with `violation` set when the host broke the protocol.
  bool ReceiveReply(std::string& violation);
  /// Ends the connection for `reason`; each request still waiting gets `slotText`.
  void Die(const std::string& reason, const std::string& slotText);
  std::string DeathSlotText();
  ImgPtr ImageFromBlocks(FrameHostSlot& slot, const FetchOptions& options);
  ImgPtr ImageFromInline(FrameHostSlot& slot, const FetchOptions& options);

  FrameHostOptions options_;
  int maxSlots_;
  std::vector<FrameHostSlot> sluff_;
  UniqueHandle freeSlots_;  // a semaphore: one signal a free slot
  std::mutex slotLock_;
  std::vector<int> freeList_;
  std::mutex sendLock_;
  framewire::WireStream sender_;
  framewire::WireStream receiver_;
  int socket_ = -1;
  int hostProcess_ = 0;
  std::optional<ChildProcess> child_;
  std::unique_ptr<SharedFrameMemory> memshare_;
  int poolBlockSize_ = 0;  // once a pool is being set up, whether or not it could be made
  std::atomic<bool> dead_{false};
  std::mutex deathLock_;
  std::string deathReason_, deathSlotText_;
  std::atomic<int> errorCount_{0};
  MacSema receiverExited_;
  bool receiverStarted_ = false;
};

/// The one live driver of a reader type, started when there is none or the last one died; or why there is none.
std::variant<std::shared_ptr<AdvNetDriver>, std::string> EnsureAdvDriver(char type);
/// Replaces how drivers of a type are started (tests start the test host or play a host themselves).
void SetFrameHostOptions(char type, std::optional<FrameHostOptions> options);
