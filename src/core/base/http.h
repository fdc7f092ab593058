// HTTP and HTTPS requests, each on a worker thread of its own and one at a time in the process. Outcomes are logged.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct HttpOptions {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // makes the request a POST
  std::string contentType = "application/x-www-form-urlencoded";
  std::string targetFile;  // receives the reply in place of memory; replaced only by a complete one
  int timeoutMs = 15000;   // of silence
};

struct HttpReply {
  bool ok = false;  // the whole reply arrived without an error status
  int status = 0;   // 0 when none was received
  std::string body;
  std::string error;
};

class HttpRequest {
 public:
  /// Starts at once. `completed` runs on the worker after a successful reply, once the next request may begin, so it
  /// may wait for another request.
  explicit HttpRequest(HttpOptions options, std::function<void(const HttpReply&)> completed = {});

  /// Stops the request soon. Destruction does this too, and waits for the worker.
  void Cancel() { worker_.request_stop(); }
  bool Finished() const { return finished_; }
  const HttpReply& Wait();

 private:
  HttpReply reply_;
  std::atomic<bool> finished_ = false;
  std::jthread worker_;
};

/// Performs a request under the program's own user agent and waits for it. Answers the reply's body (empty with a
/// target file), or nothing on failure.
std::optional<std::string> NetworkRequest(const std::string& url, std::optional<std::string> body = std::nullopt,
                                          const std::string& targetFile = {});
