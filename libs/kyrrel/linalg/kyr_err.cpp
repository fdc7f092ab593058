// The error trace: a singly linked list of slots, newest first, ending in two static slots that are never freed.
// Ahead of the newest record there are always two spare slots, so that a failed allocation inside the trace can
// still be recorded without allocating.
#include "kyrrel/linalg/kyr_err.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kyrrel/linalg/numerics.h"

namespace {

// One slot of the trace; next leads to the older one. The two allocated flags record ownership:
// they decide whether the slot and its message are freed when the trace is emptied. The function
// and file names are borrowed pointers and are never freed here. in_use is 0 or 1 and is summed to
// count records.
struct Kyr_ErrorRecord {
  Kyr_ErrorRecord* next;
  int slot_allocated;
  int message_allocated;
  int in_use;
  const char* func_name;
  int code;
  const char* file_name;
  int line;
  const char* message;
  int number;
};

// A constant text, so that running out of memory can be recorded without asking for more.
const char kDeepError[] = "Deep Error: Memory allocation error occured in exception module.";

// The end of the list. Being static, these two slots give the trace its two spares before anything
// has been allocated and after each emptying.
Kyr_ErrorRecord static_slot2 = {nullptr, 0, 0, 0, nullptr, KYR_ERR_SPARE, nullptr, 0, nullptr, 0};
Kyr_ErrorRecord static_slot1 = {&static_slot2, 0, 0, 0, nullptr, KYR_ERR_SPARE, nullptr, 0, nullptr, 0};
Kyr_ErrorRecord* head = &static_slot1;
std::mutex trace_mutex;
// Held across each report, so that a registration on another thread cannot free the texts being printed.
std::recursive_mutex report_mutex;

// Leaves next and slot_allocated alone: the static slots must stay linked, and ownership of a slot
// does not change with its content.
void make_spare(Kyr_ErrorRecord* slot) {
  slot->in_use = 0;
  slot->code = KYR_ERR_SPARE;
  slot->func_name = nullptr;
  slot->file_name = nullptr;
  slot->message = nullptr;
  slot->message_allocated = 0;
  slot->line = 0;
  slot->number = 0;
}

// The caller holds trace_mutex. Frees allocated messages and slots and turns the static slots back
// into spares, which leaves the list as it was at program start.
void empty_trace_locked() {
  Kyr_ErrorRecord* slot = head;
  Kyr_ErrorRecord* first_static = nullptr;
  while (slot) {
    // Read before the slot may be freed.
    Kyr_ErrorRecord* next = slot->next;
    if (slot->message_allocated) std::free(const_cast<char*>(slot->message));
    slot->message = nullptr;
    slot->message_allocated = 0;
    if (slot->slot_allocated) {
      std::free(slot);
    } else {
      make_spare(slot);
      // New slots are pushed in front, so the first static slot met is the one that links to the
      // other.
      if (!first_static) first_static = slot;
    }
    slot = next;
  }
  head = first_static ? first_static : &static_slot1;
}

// On failure head is unchanged and the list stays intact.
Kyr_ErrorRecord* push_spare() {
  auto* slot = static_cast<Kyr_ErrorRecord*>(std::malloc(sizeof(Kyr_ErrorRecord)));
  if (!slot) return nullptr;
  make_spare(slot);
  slot->slot_allocated = 1;
  slot->next = head;
  head = slot;
  return slot;
}

// Fills a slot without allocating. It frees no earlier message, so it must be given a slot that
// owns none: a spare or an earlier deep error.
void make_deep_error(Kyr_ErrorRecord* slot, const char* func_name, const char* file_name, int line, int number) {
  slot->in_use = 1;
  slot->func_name = func_name;
  slot->file_name = file_name;
  slot->line = line;
  slot->code = KYR_ERR_DEEP;
  slot->message = kDeepError;
  slot->message_allocated = 0;
  slot->number = number;
}

int spare_slots_at_head() {
  int spares = 0;
  for (Kyr_ErrorRecord* slot = head; slot && !slot->in_use; slot = slot->next) ++spares;
  return spares;
}

// The caller holds trace_mutex. The record goes into the second spare, next to the older records,
// while the first stays in reserve for a deep error. From the empty list s1, s2 the first call
// fills s2 and pushes A, giving A, s1, s2; the second fills s1 and pushes B, giving B, A, s1, s2.
void register_locked(const char* func_name, int code, const char* file_name, int line, const char* message,
                     int number) {
  // Spares can be short only after an earlier allocation failure. Then head is a spare or a deep
  // error with its constant text, so it can be overwritten without losing an allocated message.
  while (spare_slots_at_head() < 2) {
    if (!push_spare()) {
      make_deep_error(head, func_name, file_name, line, number);
      return;
    }
  }
  Kyr_ErrorRecord* slot = head->next;
  slot->in_use = 1;
  slot->func_name = func_name;
  slot->file_name = file_name;
  slot->line = line;
  slot->code = code;
  slot->number = number;
  // A null message is stored as an empty string, and the copy lets the caller release its own text
  // straight after the call.
  const char* text = message ? message : "";
  size_t length = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(length));
  if (!copy) {
    std::fputs("FAILED\n", stdout);
    slot->message = nullptr;
    // The record itself stays, without a message, and the reserve slot in front of it tells why.
    make_deep_error(head, "et_register_error", "kyr_err", __LINE__, number);
    return;
  }
  std::memcpy(copy, text, length);
  slot->message = copy;
  slot->message_allocated = 1;
  Kyr_ErrorRecord* old_head = head;
  // The new record is complete by now. If the reserve cannot be refilled, the old one becomes a
  // deep error, which is then the newest record and sets the returned code.
  if (!push_spare()) make_deep_error(old_head, "et_register_error", "kyr_err", __LINE__, number);
}

// Spares lie ahead of the records, so the first slot in use is the newest one.
int newest_code_locked() {
  for (Kyr_ErrorRecord* slot = head; slot; slot = slot->next)
    if (slot->in_use) return slot->code;
  return -1;
}

}  // namespace

Kyr_ErrReporter kyr_err_reporter = err_default_reporter;
int kyr_err_trace_on = 0;

int kyr_err_register_fileline(const char* func_name, int code, const char* file_name, int line, const char* message,
                              int number) {
  // The report lock is taken before the trace lock, as in the flush; the opposite order in one
  // place could deadlock. It is recursive because the default reporter locks it again on this
  // thread.
  std::lock_guard report(report_mutex);
  std::unique_lock lock(trace_mutex);
  if (!kyr_err_trace_on) empty_trace_locked();
  register_locked(func_name, code, file_name, line, message, number);
  // Taken before the reporter runs, because the trace is emptied afterwards.
  int result = newest_code_locked();
  if (!kyr_err_trace_on) {
    // The reporter reads the trace through functions that take this non-recursive lock themselves,
    // so it has to be released for the call.
    lock.unlock();
    Kyr_ErrReporter reporter = kyr_err_reporter ? kyr_err_reporter : err_default_reporter;
    // The value for no reporting is not a callable address, so it must be compared before the
    // call.
    if (reporter != KYR_ERR_REPORTER_NONE) reporter();
    lock.lock();
    empty_trace_locked();
  }
  return result;
}

void kyr_err_flush_trace() {
  // Also waits for a report in progress on another thread, which reads the texts this frees.
  std::lock_guard report(report_mutex);
  std::lock_guard lock(trace_mutex);
  empty_trace_locked();
}

int kyr_err_get_error_count() {
  std::lock_guard lock(trace_mutex);
  int count = 0;
  for (Kyr_ErrorRecord* slot = head; slot; slot = slot->next) count += slot->in_use;
  return count;
}

// The texts handed out point into the trace and are valid only until it is emptied, which with
// tracing off happens at the next registration.
int kyr_err_get_error(int n, const char** func_name, int* code, const char** file_name, int* line, const char** message,
                      int* number) {
  std::lock_guard lock(trace_mutex);
  int count = 0;
  for (Kyr_ErrorRecord* slot = head; slot; slot = slot->next) count += slot->in_use;
  if (count == 0) return KYR_ERR_EMPTY_TRACE;
  if (n < 1 || n > count) return KYR_ERR_OUT_OF_RANGE_RECORD;
  Kyr_ErrorRecord* slot = head;
  // Counts only slots in use, so the spares in front are skipped. The loop needs no end test,
  // since n was checked against the count under the same lock.
  for (int seen = 0;; slot = slot->next) {
    if (slot->in_use && ++seen == n) break;
  }
  if (func_name) *func_name = slot->func_name;
  if (code) *code = slot->code;
  if (file_name) *file_name = slot->file_name;
  if (line) *line = slot->line;
  if (message) *message = slot->message;
  if (number) *number = slot->number;
  return 0;
}

void err_default_reporter() {
  std::lock_guard report(report_mutex);
  // The report lock keeps other threads from registering or flushing, so the count holds for the
  // whole loop.
  int count = kyr_err_get_error_count();
  for (int n = 1; n <= count; ++n) {
    const char* func_name = nullptr;
    const char* file_name = nullptr;
    const char* message = nullptr;
    int code = 0, line = 0, number = 0;
    if (kyr_err_get_error(n, &func_name, &code, &file_name, &line, &message, &number) != 0) {
      std::fputs("**** kyr_err_get_error unsuccessful\n", stderr);
      continue;
    }
    std::fprintf(stderr, "\nError number %d\n", n);
    std::fprintf(stderr, "func_name   = %s\n", func_name ? func_name : "");
    std::fprintf(stderr, "err_code    = %d\n", code);
    std::fprintf(stderr, "file_name   = %s\n", file_name ? file_name : "");
    std::fprintf(stderr, "line_number = %d\n", line);
    std::fprintf(stderr, "message     = %s\n", message ? message : "");
  }
  std::fputs("err_default_reporter()\n", stderr);
}

namespace {

/// The wide text as UTF-8; nothing when a character is no Unicode scalar value (a surrogate or beyond U+10FFFF).
bool wideToUtf8(const wchar_t* text, size_t length, char* out, size_t capacity, size_t& written) {
  written = 0;
  const auto put = [&](unsigned value) {
    // Keeps one byte free for the terminator, which the caller writes.
    if (written + 1 >= capacity) return false;
    out[written++] = static_cast<char>(value);
    return true;
  };
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<uint32_t>(text[i]);
    bool ok;
    if (c < 0x80) {
      ok = put(c);
    } else if (c < 0x800) {
      // For example U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
      ok = put(0xC0 | (c >> 6)) && put(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      ok = false;
    } else if (c < 0x10000) {
      ok = put(0xE0 | (c >> 12)) && put(0x80 | ((c >> 6) & 0x3F)) && put(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
      ok = put(0xF0 | (c >> 18)) && put(0x80 | ((c >> 12) & 0x3F)) && put(0x80 | ((c >> 6) & 0x3F)) &&
           put(0x80 | (c & 0x3F));
    } else {
      ok = false;
    }
    if (!ok) {
      // A partial text is dropped, so the caller can tell failure from the length alone.
      written = 0;
      return false;
    }
  }
  return true;
}

}  // namespace

std::wstring kyr_err_widen(const char* text) {
  std::wstring wide;
  const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  while (*p) {
    const unsigned lead = *p;
    // The number of continuation bytes the lead byte announces, or -1 when it cannot start a
    // character.
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    uint32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
    int k = 1;
    // Each continuation byte adds six bits: C3 A9 starts with 3 and gives (3 << 6) | 0x29 = 0xE9.
    // The terminator is no continuation byte, so a text cut short stops the loop before its end.
    for (; extra > 0 && k <= extra && (p[k] & 0xC0) == 0x80; ++k) c = (c << 6) | (p[k] & 0x3F);
    if (extra < 0 || k <= extra || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      wide.push_back(static_cast<wchar_t>(0xFFFD));
      // Skips only the bytes that were accepted, so the one that broke the sequence is read
      // afresh. E2 82 41 gives one U+FFFD and then the letter A.
      p += extra < 0 ? 1 : k;
      continue;
    }
    wide.push_back(static_cast<wchar_t>(c));
    p += k;
  }
  return wide;
}

int kyr_err_register_fileline_unicode(const char* func_name, int code, const char* file_name, int line,
                                      const wchar_t* message, int number) {
  const wchar_t* text = message ? message : L"";
  const size_t length = std::wcslen(text);
  // Converted to UTF-8 rather than copied byte by byte, since a plain narrowing copy
  // loses every non-ASCII character; up to four bytes a character, and the terminator.
  const size_t size = 4 * length + 1;
  auto* narrow = static_cast<char*>(std::malloc(size));
  if (!narrow) {
    KYR_ERR_NEW("kyr_err_register_fileline_unicode", KYR_ERR_NO_MEMORY, "kyr_err", "char[]", static_cast<int>(size));
    return KYR_ERR_NO_MEMORY;
  }
  size_t written = 0;
  wideToUtf8(text, length, narrow, size, written);
  narrow[written] = '\0';
  int result;
  // A nonempty text that converts yields at least one byte, so zero bytes here means failure; an
  // empty message is registered normally.
  if (written == 0 && length > 0) {
    KYR_ERR_NEW("kyr_err_register_fileline_unicode", -1, "kyr_err",
                "Failed to convert error message from unicode to char.", 0);
    result = KYR_ERR_DEEP;
  } else {
    result = kyr_err_register_fileline(func_name, code, file_name, line, narrow, number);
  }
  // The registration made its own copy of the message, so the buffer is no longer needed.
  kyr_free_va(narrow, nullptr);
  return result;
}
