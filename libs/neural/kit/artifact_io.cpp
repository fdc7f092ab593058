// Downloading, digesting and unpacking artifact archives.
#include "neural/kit/artifacts.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unzip.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ArtifactIO {
namespace {

using Clock = std::chrono::steady_clock;
// The grain of every wait here: the name lookup, the connect and each socket read give control
// back after this long so that a cancel can be seen.
constexpr auto kPollInterval = std::chrono::milliseconds(100);
// Limits one silent stretch, not a whole download; the limit on the whole is the caller's
// overallLimit.
constexpr auto kIdleTimeout = std::chrono::seconds(60);

// After a successful parseUrl the host is not empty and has no IPv6 brackets, the port is filled
// in, and the path keeps its query.
struct Url {
  bool secure = false;
  std::string host;
  std::string port;
  std::string path;
};

bool parseUrl(const std::string& text, Url& url) {
  const auto schemeEnd = text.find("://");
  if (schemeEnd == std::string::npos) return false;
  const std::string scheme = text.substr(0, schemeEnd);
  if (scheme != "http" && scheme != "https") return false;
  url.secure = scheme == "https";
  const auto hostStart = schemeEnd + 3;
  const auto pathStart = text.find('/', hostStart);
  std::string authority =
      text.substr(hostStart, pathStart == std::string::npos ? std::string::npos : pathStart - hostStart);
  url.path = pathStart == std::string::npos ? "/" : text.substr(pathStart);
  // Credentials before an '@' are not supported, so such an address is refused rather than taken
  // for a host name.
  if (authority.empty() || authority.find('@') != std::string::npos) return false;
  // An IPv6 host has colons of its own, so its port is looked for only after the closing bracket.
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) return false;
    url.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') url.port = authority.substr(close + 2);
  } else if (const auto colon = authority.rfind(':'); colon != std::string::npos) {
    url.host = authority.substr(0, colon);
    url.port = authority.substr(colon + 1);
  } else {
    url.host = authority;
  }
  if (url.port.empty()) url.port = url.secure ? "443" : "80";
  // Path and host go unescaped into the request's lines, where a space or a line break would
  // change what the request says. Such characters must arrive already percent-encoded.
  for (char c : url.path + url.host)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
  return !url.host.empty();
}

/// Asks the cancel callback, and reports the progress, at most once every poll interval, the first time one
/// interval after the download began: a host's callbacks are not called for every piece of data that arrives.
class Poller {
 public:
  // Keeps references to both callbacks, so they must outlive the poller.
  Poller(const Progress& progress, const Cancel& cancel) : progress_(progress), cancel_(cancel), last_(Clock::now()) {}

  /// True when the caller asks to stop. `fraction`, when not negative, is the progress reported at the same poll.
  bool cancelled(float fraction = -1) {
    const auto now = Clock::now();
    if (now - last_ < kPollInterval) return false;
    last_ = now;
    // A cancel wins over progress: the poll that sees it reports no fraction.
    if (cancel_ && cancel_()) return true;
    if (progress_ && fraction >= 0) progress_(fraction);
    return false;
  }
  // Skips the interval check, so the closing 1.0 is reported even right after another report.
  void finished() const {
    if (progress_) progress_(1.0f);
  }

 private:
  const Progress& progress_;
  const Cancel& cancel_;
  Clock::time_point last_;
};

/// A name lookup on a thread of its own, so that the caller can stop waiting for it: the system's lookup can be
/// neither cancelled nor given a time limit. A lookup given up on ends by itself and frees its result.
struct NameLookup {
  // Runs when the last of the two holders, the waiting caller or the lookup thread, lets go; a
  // failed lookup leaves no list to free.
  ~NameLookup() {
    if (result) freeaddrinfo(result);
  }
  // Guards the fields below until `finished` is set; after that the lookup thread no longer writes
  // them.
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int code = 0;
  addrinfo* result = nullptr;
};

// The numbers match the results of fetchUrl (0 done, 1 cancelled, 2 failed), which returns a
// failed opening's value as it is.
enum OpenResult { OPENED = 0, OPEN_CANCELLED = 1, OPEN_FAILED = 2 };

/// One connection, plain or TLS, read with a short timeout so that a cancel is seen promptly. Each step of opening
/// it (the name lookup, the connect, the TLS handshake) is polled for a cancel and held to the idle limit.
class Connection {
 public:
  // The TLS session goes before the context and the socket it uses. SSL_set_fd leaves the
  // descriptor with the caller, so SSL_free does not close it and it is closed here.
  ~Connection() {
    if (ssl_) SSL_free(ssl_);
    if (context_) SSL_CTX_free(context_);
    if (socket_ >= 0) close(socket_);
  }

  // Resolves, connects, then does the TLS handshake if the address asks for it. `reason` is set on
  // OPEN_FAILED but not on a cancel.
  OpenResult open(const Url& url, Poller& poller, std::string& reason) {
    // Held until open returns, because the loop below walks the address list that the lookup owns.
    std::shared_ptr<NameLookup> lookup;
    if (const OpenResult result = resolve(url, poller, reason, lookup); result != OPENED) return result;
    bool timedOut = false;
    // Tries the addresses in the resolver's order until one sets socket_. A failed one only moves
    // on to the next; a cancel ends the whole attempt.
    for (addrinfo* address = lookup->result; address && socket_ < 0; address = address->ai_next) {
      const OpenResult result = connectTo(*address, poller, timedOut);
      if (result == OPEN_CANCELLED) return result;
    }
    if (socket_ < 0) {
      reason = "could not connect to " + url.host + ":" + url.port + (timedOut ? " (timed out)" : "");
      return OPEN_FAILED;
    }
    // 100 ms becomes 100000 microseconds with zero seconds. That field must stay below one
    // million, so a poll interval of a second or more would need the seconds filled in too.
    timeval timeout{0, static_cast<suseconds_t>(std::chrono::microseconds(kPollInterval).count())};
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (!url.secure) return OPENED;
    context_ = SSL_CTX_new(TLS_client_method());
    if (!context_ || SSL_CTX_set_default_verify_paths(context_) != 1) {
      reason = "could not set up TLS";
      return OPEN_FAILED;
    }
    // Makes the handshake fail when the server's certificate does not chain to the system's
    // trusted roots loaded above.
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, socket_);
    // Names the host in the handshake, so that a server with several sites can present the right
    // certificate.
    SSL_set_tlsext_host_name(ssl_, url.host.c_str());
    // Ties the certificate to this host; without it a valid certificate issued for another host
    // would be accepted.
    SSL_set1_host(ssl_, url.host.c_str());
    // The handshake runs with the short read timeout; retry while it only timed out.
    const auto start = Clock::now();
    while (SSL_connect(ssl_) != 1) {
      const int error = SSL_get_error(ssl_, -1);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        if (poller.cancelled()) return OPEN_CANCELLED;
        // Counted from the start of the handshake and not reset by partial progress, so the
        // handshake as a whole gets 60 seconds.
        if (Clock::now() - start < kIdleTimeout) continue;
        reason = "TLS handshake with " + url.host + " timed out";
        return OPEN_FAILED;
      }
      reason = "TLS handshake with " + url.host + " failed (certificate not trusted?)";
      return OPEN_FAILED;
    }
    return OPENED;
  }

  bool writeAll(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      // Either call may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
      // plain connection into an error return instead of a SIGPIPE that would end the process.
      const int count = ssl_ ? SSL_write(ssl_, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                             : static_cast<int>(send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL));
      if (count <= 0) return false;
      sent += static_cast<size_t>(count);
    }
    return true;
  }

  /// Bytes read; 0 at the end of the stream; -1 on a timeout (poll again); -2 on an error.
  long readSome(char* buffer, size_t size) {
    if (ssl_) {
      const int count = SSL_read(ssl_, buffer, static_cast<int>(size));
      if (count > 0) return count;
      const int error = SSL_get_error(ssl_, count);
      // The server's TLS close notice is the normal end of the stream.
      if (error == SSL_ERROR_ZERO_RETURN) return 0;
      if (error == SSL_ERROR_WANT_READ) return -1;
      if (error == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK)) return -1;
      return -2;
    }
    const ssize_t count = recv(socket_, buffer, size, 0);
    if (count >= 0) return count;
    // An interrupted call counts as a timeout: the caller polls and reads again.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? -1 : -2;
  }

 private:
  // On OPENED, `lookup` holds a non-empty address list. The mutex is still held when the loop
  // ends, and the thread has finished writing, so open can read the list without locking.
  static OpenResult resolve(const Url& url, Poller& poller, std::string& reason, std::shared_ptr<NameLookup>& lookup) {
    lookup = std::make_shared<NameLookup>();
    // The thread is detached and may outlive this call, so it captures copies of the host and port
    // and its own share of the lookup.
    std::thread([lookup, host = url.host, port = url.port] {
      // The zero family accepts both IPv4 and IPv6; the socket type keeps an address from being
      // listed once for each type.
      addrinfo hints{};
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* found = nullptr;
      const int code = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
      // Taken only after getaddrinfo has returned, so a slow lookup does not block the waiting
      // caller.
      std::lock_guard lock(lookup->mutex);
      lookup->code = code;
      lookup->result = found;
      lookup->finished = true;
      lookup->done.notify_all();
    }).detach();
    const auto start = Clock::now();
    std::unique_lock lock(lookup->mutex);
    while (!lookup->done.wait_for(lock, kPollInterval, [&] { return lookup->finished; })) {
      // The cancel callback runs without the lock, so the lookup thread can store its result
      // meanwhile. The lock is taken again before the next wait, which needs it.
      lock.unlock();
      if (poller.cancelled()) return OPEN_CANCELLED;
      if (Clock::now() - start > kIdleTimeout) {
        reason = "could not resolve " + url.host + " (timed out)";
        return OPEN_FAILED;
      }
      lock.lock();
    }
    if (lookup->code != 0 || !lookup->result) {
      reason = "could not resolve " + url.host;
      return OPEN_FAILED;
    }
    return OPENED;
  }

  /// Connects without blocking, polling for a cancel until the connection is made, refused or idle too long. The
  /// socket is kept (and made blocking again) only when connected.
  OpenResult connectTo(const addrinfo& address, Poller& poller, bool& timedOut) {
    const int candidate = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    // This address cannot be used here, for example because its family is not supported; open goes
    // on to the next.
    if (candidate < 0) return OPEN_FAILED;
    const int flags = fcntl(candidate, F_GETFL);
    fcntl(candidate, F_SETFL, flags | O_NONBLOCK);
    bool connected = connect(candidate, address.ai_addr, address.ai_addrlen) == 0;
    // A non-blocking connect may succeed at once; EINPROGRESS means it goes on in the background,
    // and other errors are final.
    if (!connected && errno == EINPROGRESS) {
      const auto start = Clock::now();
      pollfd wanted{candidate, POLLOUT, 0};
      while (true) {
        const int ready = poll(&wanted, 1, static_cast<int>(kPollInterval.count()));
        if (ready > 0) {
          int error = 0;
          socklen_t size = sizeof error;
          // The socket becomes ready on a refusal as well as on success; SO_ERROR tells which of
          // the two it was.
          connected = getsockopt(candidate, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
          break;
        }
        // An interrupted poll is not a failure and goes on to the checks below.
        if (ready < 0 && errno != EINTR) break;
        if (poller.cancelled()) {
          close(candidate);
          return OPEN_CANCELLED;
        }
        if (Clock::now() - start > kIdleTimeout) {
          timedOut = true;
          break;
        }
      }
    }
    if (!connected) {
      close(candidate);
      return OPEN_FAILED;
    }
    // Without this, reads would return at once instead of waiting out the receive timeout, and the
    // download loop would spin.
    fcntl(candidate, F_SETFL, flags);
    socket_ = candidate;
    return OPENED;
  }

  // -1 means not connected, which is also what keeps open's address loop going.
  int socket_ = -1;
  SSL_CTX* context_ = nullptr;
  // Null on a plain connection; writeAll and readSome choose between TLS and the bare socket by
  // it.
  SSL* ssl_ = nullptr;
};

/// The unzip library's text for one of its result codes; it has no such call of its own.
std::string unzipErrorText(int code) {
  switch (code) {
    // Uses errno as it stands, so extractZip clears it before the calls whose failure it may
    // describe; otherwise an older error could be named.
    case UNZ_ERRNO: return errno != 0 ? std::strerror(errno) : "i/o error";
    case UNZ_END_OF_LIST_OF_FILE: return "end of list of files";
    case UNZ_PARAMERROR: return "bad parameter";
    case UNZ_BADZIPFILE: return "bad zip file";
    case UNZ_INTERNALERROR: return "internal error";
    case UNZ_CRCERROR: return "crc error";
    // Also covers zlib's own codes passed through by the unzip library: -3 reads "unzip error -3".
    default: return "unzip error " + std::to_string(code);
  }
}

}  // namespace

namespace {

// The first request has hop 0, so ten redirects are followed and the eleventh fails.
constexpr int kMostRedirects = 10;

/// Where a redirect's Location leads from `from`: an absolute http(s) address as it stands, a path from the same
/// server, or a path relative to the folder of the current one.
std::string resolveLocation(const Url& from, const std::string& location) {
  if (location.find("://") != std::string::npos) return location;
  // parseUrl took the brackets off an IPv6 host; they go back on so that its colons are not read
  // as a port separator.
  const std::string origin = std::string(from.secure ? "https" : "http") + "://" +
                             (from.host.find(':') != std::string::npos ? "[" + from.host + "]" : from.host) + ":" +
                             from.port;
  // An address without a scheme names another host and keeps the current scheme.
  if (location.starts_with("//")) return std::string(from.secure ? "https:" : "http:") + location;
  if (location.starts_with("/")) return origin + location;
  // The query is cut first because it may contain slashes. From "/a/b/c.zip?x=1/2", the location
  // "d.zip" leads to "/a/b/d.zip".
  const std::string path = from.path.substr(0, from.path.find('?'));
  return origin + path.substr(0, path.rfind('/') + 1) + location;
}

// Fetches one address into `destination`, calling itself for redirects. Returns 0 when done, 1
// when cancelled and 2 on failure with `reason` set. `started` is handed on unchanged, so
// overallLimit covers the whole chain and not each hop.
int fetchUrl(const std::string& urlText, const std::filesystem::path& destination, Poller& poller, std::string& reason,
             Clock::duration overallLimit, Clock::time_point started, int hops) {
  Url url;
  if (!parseUrl(urlText, url)) {
    reason = "invalid url: " + urlText;
    return 2;
  }
  Connection connection;
  if (const OpenResult opened = connection.open(url, poller, reason); opened != OPENED) return opened;
  // HTTP/1.0 with a closing connection keeps the body plain: it runs to the end of the stream,
  // with no chunked encoding, which the loop below does not decode.
  const std::string request =
      "GET " + url.path + " HTTP/1.0\r\nHost: " + url.host + "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
  if (!connection.writeAll(request)) {
    reason = "could not send the request to " + url.host;
    return 2;
  }
  std::ofstream file;
  std::string header;
  bool inBody = false;
  int status = 0;
  // Zero for `expected` means that the length is not known; progress is then not reported and the
  // length not checked.
  uint64_t expected = 0, received = 0;
  std::vector<char> buffer(1 << 16);
  auto lastData = Clock::now();
  while (true) {
    const float fraction =
        expected > 0 ? std::min(1.0f, static_cast<float>(static_cast<double>(received) / static_cast<double>(expected)))
                     : -1.0f;
    if (poller.cancelled(fraction)) return 1;
    // Checked on every pass, including those where nothing arrived; a read waits about 100 ms at
    // most, so the limit is noticed soon after it passes.
    if (Clock::now() - started > overallLimit) {
      reason = "the download took longer than " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(overallLimit).count()) + " seconds";
      return 2;
    }
    const long count = connection.readSome(buffer.data(), buffer.size());
    if (count == -1) {
      // Restarted by every piece of data: a slow but steady download is bounded only by the
      // overall limit.
      if (Clock::now() - lastData > kIdleTimeout) {
        reason = "timed out";
        return 2;
      }
      continue;
    }
    if (count == -2) {
      reason = "connection to " + url.host + " failed";
      return 2;
    }
    if (count == 0) break;
    lastData = Clock::now();
    const char* data = buffer.data();
    size_t size = static_cast<size_t>(count);
    if (!inBody) {
      // The blank line that ends the header may be split between reads, so the search runs over
      // everything gathered so far.
      header.append(data, size);
      const auto end = header.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (header.size() > 65536) {
          reason = "response header too long";
          return 2;
        }
        continue;
      }
      const auto space = header.find(' ');
      // "HTTP/1.1 200 OK" gives 200. A first line without a space gives 0, which the range check
      // below refuses.
      status = space == std::string::npos ? 0 : std::atoi(header.c_str() + space + 1);
      // Lower-cased for finding field names only. Offsets are the same in both strings, so the
      // Location value is cut from the original with its case intact.
      std::string lower = header.substr(0, end);
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // A redirect is followed, and the status judged is that of the response it ends at.
      if (const auto at = lower.find("\r\nlocation:");
          at != std::string::npos &&
          (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)) {
        if (hops >= kMostRedirects) {
          reason = "too many redirects from " + urlText;
          return 2;
        }
        // 11 is the length of "\r\nlocation:". An empty value makes `from` equal to `to` and gives
        // an empty location.
        const size_t from = header.find_first_not_of(" \t", at + 11), to = header.find("\r\n", at + 11);
        const std::string location = from < to ? header.substr(from, to - from) : std::string();
        return fetchUrl(resolveLocation(url, location), destination, poller, reason, overallLimit, started, hops + 1);
      }
      if (status < 200 || status > 299) {
        reason = "HTTP " + std::to_string(status);
        return 2;
      }
      // 17 is the length of "\r\ncontent-length:"; strtoull skips the spaces after it.
      if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos)
        expected = std::strtoull(lower.c_str() + at + 17, nullptr, 10);
      // Opened only after a 2xx status, so redirects and error pages write nothing.
      file.open(destination, std::ios::binary | std::ios::trunc);
      if (!file) {
        reason = "could not write " + destination.string();
        return 2;
      }
      // The read that completed the header may already hold the start of the body, which begins
      // after the four bytes of the blank line.
      const std::string body = header.substr(end + 4);
      inBody = true;
      file.write(body.data(), static_cast<std::streamsize>(body.size()));
      received += body.size();
    } else {
      file.write(data, static_cast<std::streamsize>(size));
      received += size;
    }
    if (!file) {
      reason = "could not write " + destination.string() + " (disk full?)";
      return 2;
    }
  }
  if (!inBody) {
    reason = "no response from " + url.host;
    return 2;
  }
  // A connection cut early looks like a normal end of the stream; only the announced length tells
  // them apart.
  if (expected > 0 && received != expected) {
    reason = "download ended after " + std::to_string(received) + " of " + std::to_string(expected) + " bytes";
    return 2;
  }
  // Closing writes out what is still buffered, so a full disk may show only here.
  file.close();
  if (!file) {
    reason = "could not write " + destination.string() + " (disk full?)";
    return 2;
  }
  return 0;
}

}  // namespace

// Returns 0, 1 or 2 as fetchUrl does.
int downloadFile(const std::string& urlText, const std::filesystem::path& destination, const Progress& progress,
                 const Cancel& cancel, std::string& reason, std::chrono::seconds overallLimit) {
  // The body goes to a file of its own beside the destination, which it replaces only once the whole of it has
  // come: a failed or cancelled download leaves a file that stood at the destination as it was.
  static std::atomic<unsigned> downloads{0};
  // The process id and the counter keep simultaneous downloads to one destination apart: "m.zip"
  // becomes "m.zip.download-4242-1" in process 4242. Staying in the same folder keeps the rename
  // within one file system.
  const std::filesystem::path temporary =
      destination.parent_path() / (destination.filename().string() + ".download-" + std::to_string(getpid()) + "-" +
                                   std::to_string(downloads.fetch_add(1) + 1));
  Poller poller(progress, cancel);
  const int result = fetchUrl(urlText, temporary, poller, reason, overallLimit, Clock::now(), 0);
  std::error_code error;
  if (result == 0) {
    std::filesystem::rename(temporary, destination, error);
    if (!error) {
      // Full progress is reported only once the file stands at its destination.
      poller.finished();
      return 0;
    }
    // Taken before the cleanup below reuses `error`.
    const std::string description = error.message();
    reason = "could not move download into place: " + (description.empty() ? "unknown error" : description);
  }
  std::filesystem::remove(temporary, error);
  // A result of 0 here means that the download succeeded but the rename did not.
  return result == 0 ? 2 : result;
}

// Writes the digest as 64 lower-case hex characters and returns 0; returns 1 when cancelled and 2
// when the file cannot be read, leaving `digest` as it was.
int sha256File(const std::filesystem::path& path, const Cancel& cancel, std::string& digest, std::string& reason) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) {
    reason = "could not read " + path.string();
    return 2;
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
  std::vector<char> buffer(4 * 1024 * 1024);
  // Set one interval back, so that a cancel is asked about after the first chunk.
  auto lastPoll = Clock::now() - kPollInterval;
  while (stream) {
    stream.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and fails the stream, yet its bytes count; they are
    // digested before the loop tests the stream again.
    EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(stream.gcount()));
    if (Clock::now() - lastPoll >= kPollInterval) {
      lastPoll = Clock::now();
      if (cancel && cancel()) return 1;
    }
  }
  // Reaching the end also fails the stream; only `bad` marks a real read error.
  if (stream.bad()) {
    reason = "could not read " + path.string();
    return 2;
  }
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), bytes, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  digest.clear();
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xa7 becomes "a7".
    digest += kHex[bytes[i] >> 4];
    digest += kHex[bytes[i] & 15];
  }
  return 0;
}

// Turns an entry's name into a path below the destination, dropping the first stripComponents
// parts: "pkg/bin/./tool" with 1 gives "bin/tool". With no parts left it returns true and an empty
// path, which extractZip skips.
bool entryRelativePath(const std::string& entryName, int stripComponents, std::string& relativePath,
                       std::string& error) {
  auto refuse = [&] {
    error = "unsafe path in archive: " + entryName;
    return false;
  };
  // Refuses absolute paths and colons, which cover drive letters; either could lead outside the
  // destination.
  if (entryName.empty() || entryName[0] == '/' || entryName[0] == '\\' || entryName.find(':') != std::string::npos ||
      entryName.find('\0') != std::string::npos)
    return refuse();
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i <= entryName.size(); ++i) {
    // Runs one step past the end so that the last part is handled like the others. Backslashes
    // separate too, so a ".." behind one is also found.
    if (i == entryName.size() || entryName[i] == '/' || entryName[i] == '\\') {
      if (part == "..") return refuse();
      if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
    } else {
      part += entryName[i];
    }
  }
  relativePath.clear();
  // A negative count strips nothing.
  for (size_t i = static_cast<size_t>(std::max(0, stripComponents)); i < parts.size(); ++i)
    relativePath += (relativePath.empty() ? "" : "/") + parts[i];
  return true;
}

// Walks the archive twice: first to check every entry and add up the sizes, then to write. Returns
// 0, 1 when cancelled or 2 with `reason`; files already written by then stay in the destination.
int extractZip(const std::filesystem::path& archive, const std::filesystem::path& destination, int stripComponents,
               const Progress& progress, const Cancel& cancel, std::string& reason) {
  unzFile zip = unzOpen64(archive.string().c_str());
  if (!zip) {
    // The unzip library gives no code for this; the file system's says why a file that won't open didn't.
    errno = 0;
    std::FILE* file = std::fopen(archive.string().c_str(), "rb");
    reason = "could not open zip: " + (file ? std::string("not a zip archive") : unzipErrorText(UNZ_ERRNO));
    if (file) std::fclose(file);
    return 2;
  }
  // Closes the archive on every return below.
  std::unique_ptr<void, decltype(&unzClose)> closer(zip, &unzClose);
  struct Entry {
    std::string name;
    std::string relative;
    bool directory;
    uint64_t size;
  };
  std::vector<Entry> entries;
  uint64_t total = 0;
  // The scan refuses the archive before anything is written.
  errno = 0;
  int scan = unzGoToFirstFile(zip);
  // errno is cleared before each step so that a failure's text comes from that step.
  for (; scan == UNZ_OK; errno = 0, scan = unzGoToNextFile(zip)) {
    unz_file_info64 info{};
    char name[4096];
    errno = 0;
    if (const int code = unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        code != UNZ_OK) {
      reason = "could not read zip entry: " + unzipErrorText(code);
      return 2;
    }
    const std::string entryName = name;
    // Bit 0: encrypted; bit 5: patch data; bit 6: strong encryption.
    if ((info.flag & 0x61) != 0 || (info.compression_method != 0 && info.compression_method != Z_DEFLATED)) {
      reason = "unsupported zip entry (encrypted or unknown compression): " + entryName;
      return 2;
    }
    Entry entry{entryName, {}, entryName.ends_with("/") || entryName.ends_with("\\"), info.uncompressed_size};
    if (!entryRelativePath(entryName, stripComponents, entry.relative, reason)) return 2;
    // Sums the sizes the archive declares, as the measure for progress.
    if (!entry.directory) total += entry.size;
    // Every entry is kept, even one with an empty relative path, because the second walk finds its
    // entry by position.
    entries.push_back(std::move(entry));
  }
  // A damaged central directory ends the walk early; what it listed so far is not the whole archive.
  if (scan != UNZ_END_OF_LIST_OF_FILE) {
    reason = "could not read zip entry: " + unzipErrorText(scan);
    return 2;
  }
  uint64_t written = 0;
  // The first chunk already asks about a cancel and tells the progress.
  Clock::time_point lastPoll{};
  int index = 0;
  std::vector<char> buffer(1 << 16);
  // The index advances in the loop header, so the `continue` statements below cannot put it out of
  // step with the walk.
  for (int result = unzGoToFirstFile(zip); result == UNZ_OK; result = unzGoToNextFile(zip), ++index) {
    if (cancel && cancel()) return 1;
    const Entry& entry = entries.at(static_cast<size_t>(index));
    if (entry.relative.empty()) continue;
    const std::filesystem::path target = destination / entry.relative;
    std::error_code error;
    if (entry.directory) {
      std::filesystem::create_directories(target, error);
      if (error) {
        reason = "could not create " + target.string() + " (" + error.message() + ")";
        return 2;
      }
      continue;
    }
    // An archive need not list the folders its files are in.
    std::filesystem::create_directories(target.parent_path(), error);
    if (error) {
      reason = "could not create " + target.parent_path().string() + " (" + error.message() + ")";
      return 2;
    }
    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    if (!file) {
      reason = "could not write " + target.string();
      return 2;
    }
    // Opening the target has already created an empty file, so an entry of size zero needs no
    // reading.
    if (entry.size > 0) {
      if (const int opened = unzOpenCurrentFile(zip); opened != UNZ_OK) {
        reason = "could not extract " + entry.name + ": " + unzipErrorText(opened);
        return 2;
      }
      int count = 0;
      while ((count = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
        file.write(buffer.data(), count);
        if (!file) {
          unzCloseCurrentFile(zip);
          reason = "could not write " + target.string() + " (disk full?)";
          return 2;
        }
        // Counts unpacked bytes, as `total` does; the cap at 1.0 below holds if an entry unpacks
        // to more than it declared.
        written += static_cast<uint64_t>(count);
        if (Clock::now() - lastPoll >= kPollInterval) {
          lastPoll = Clock::now();
          if (cancel && cancel()) {
            unzCloseCurrentFile(zip);
            return 1;
          }
          if (progress && total)
            progress(std::min(1.0f, static_cast<float>(static_cast<double>(written) / static_cast<double>(total))));
        }
      }
      // The checksum is compared on closing, once the entry has been read to its end, so the data
      // is not known to be good before this. A read error, being the earlier cause, is the one
      // reported.
      const int closed = unzCloseCurrentFile(zip);
      if (count < 0 || closed != UNZ_OK) {
        reason = "could not extract " + entry.name + ": " + unzipErrorText(count < 0 ? count : closed);
        return 2;
      }
    }
    file.close();
    if (!file) {
      reason = "could not write " + target.string() + " (disk full?)";
      return 2;
    }
  }
  // Skipped entries count in `total` but not in `written`, and reports are spaced out, so the last
  // one may fall short of 1.0. An archive with nothing but folders and empty files reports no
  // progress.
  if (progress && total) progress(1.0f);
  return 0;
}

}  // namespace ArtifactIO
