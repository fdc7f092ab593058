#include "core/base/http.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <chrono>
#include <clocale>
#include <memory>
#include <mutex>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/os/system_info.h"

namespace {

constexpr std::chrono::milliseconds kCancelPollInterval(20);

std::mutex requestMutex;

/// Qt's event loop needs an application object, which a run without windows does not have.
std::unique_ptr<QCoreApplication> ApplicationIfMissing() {
  if (QCoreApplication::instance()) return nullptr;
  static char name[] = "moravelle";
  static char* arguments[] = {name, nullptr};
  static int count = 1;
  auto application = std::make_unique<QCoreApplication>(count, arguments);
  std::setlocale(LC_NUMERIC, "C");  // Qt has just switched to the user's locale
  return application;
}

QUrl UrlOf(const HttpOptions& options) { return QUrl(QString::fromStdString(options.url)); }

/// Hands the reply's bytes to `store` as they arrive.
void Transfer(const HttpOptions& options, const std::stop_token& stop, HttpReply& result,
              const std::function<void(const QByteArray&)>& store) {
  QNetworkRequest request(UrlOf(options));
  // Qt would also serve "file:" and other local schemes, which would let a script allowed the network read local files.
  if (request.url().scheme() != "http" && request.url().scheme() != "https") {
    result.error = "not an http or https address";
    return;
  }
  request.setTransferTimeout(options.timeoutMs);
  if (options.body) request.setRawHeader("Content-Type", QByteArray::fromStdString(options.contentType));
  for (const auto& [name, value] : options.headers) {
    request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  }

  QNetworkAccessManager manager;
  const std::unique_ptr<QNetworkReply> reply(
      options.body ? manager.post(request, QByteArray::fromStdString(*options.body)) : manager.get(request));
  QEventLoop loop;
  QTimer cancelPoll;
  QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] { store(reply->readAll()); });
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
    if (stop.stop_requested()) reply->abort();
  });
  cancelPoll.start(kCancelPollInterval);
  if (!reply->isFinished()) loop.exec();

  result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  result.ok = reply->isFinished() && reply->error() == QNetworkReply::NoError;
  if (result.ok) return store(reply->readAll());
  // Qt's text for an error status quotes the whole address, whose query may hold a secret.
  result.error =
      result.status >= 400 ? StringPrintf("HTTP status %d", result.status) : reply->errorString().toStdString();
  if (reply->hasRawHeader("Retry-After")) {
    result.error += " (retry after " + reply->rawHeader("Retry-After").toStdString() + "s)";
  }
}

HttpReply Perform(const HttpOptions& options, const std::stop_token& stop) {
  HttpReply reply;
  long long received = 0;
  if (options.targetFile.empty()) {
    Transfer(options, stop, reply, [&](const QByteArray& bytes) { reply.body.append(bytes.data(), bytes.size()); });
    received = reply.body.size();
  } else {
    reply.ok = WriteFileSafely(options.targetFile, [&](const std::string& path) {
      FilePtr file = OpenFile(path, "wb");
      if (!file) return false;
      Transfer(options, stop, reply,
               [&](const QByteArray& bytes) { received += std::fwrite(bytes.data(), 1, bytes.size(), file.get()); });
      return CloseFile(std::move(file)) && reply.ok;
    });
    if (!reply.ok && reply.error.empty()) reply.error = "cannot write " + options.targetFile;
  }

  const std::string what = std::string("NetworkRequestQt: ") + (options.body ? "POST to " : "download of ") +
                           UrlOf(options).toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toStdString();
  if (reply.ok) {
    LogQuietf("%s fetched %lld bytes (HTTP status %d)", what.c_str(), received, reply.status);
  } else if (!stop.stop_requested()) {
    LogQuietText(what + " failed: " + reply.error);
  }
  return reply;
}

}  // namespace

HttpRequest::HttpRequest(HttpOptions options, std::function<void(const HttpReply&)> completed) {
  worker_ = std::jthread([this, options = std::move(options), completed = std::move(completed)](std::stop_token stop) {
    SetThreadDescription("http_request");
    std::unique_lock lock(requestMutex, std::defer_lock);
    while (!stop.stop_requested() && !lock.try_lock()) std::this_thread::sleep_for(kCancelPollInterval);
    if (lock) {
      {
        const auto application = ApplicationIfMissing();
        reply_ = Perform(options, stop);
      }
      // The completion may hand the reply to a thread that is itself waiting for a request of its own.
      lock.unlock();
    }
    if (reply_.ok && completed && !stop.stop_requested()) completed(reply_);
    finished_ = true;
  });
}

const HttpReply& HttpRequest::Wait() {
  if (worker_.joinable()) worker_.join();
  return reply_;
}

std::optional<std::string> NetworkRequest(const std::string& url, std::optional<std::string> body,
                                          const std::string& targetFile) {
  HttpRequest request({.url = url,
                       .headers = {{"User-Agent", "MoravelleUpdate/1.0"}},
                       .body = std::move(body),
                       .targetFile = targetFile});
  const HttpReply& reply = request.Wait();
  if (!reply.ok) return std::nullopt;
  return reply.body;
}
