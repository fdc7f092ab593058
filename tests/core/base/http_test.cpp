/*
 * Drives the HTTP client against a local server that the test controls, so that both the bytes
 * sent and the answer are known. Each answer is arranged before the request that takes it, because
 * the client call waits for its reply. The second test holds a connection open without replying to
 * check that a request can be abandoned.
 */
#include "core/base/http.h"

#include <gtest/gtest.h>

#include "support/core/local_http_server.h"
#include "support/core/test_folders.h"

TEST(Http, PostsAndDownloads) {
  const LocalServer server;
  const std::string hello = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
  auto request = server.Answer(hello, "a=1");
  EXPECT_EQ(NetworkRequest(server.url, "a=1"), "hello");
  // The future yields the raw request. Giving a body is what makes it a POST.
  const std::string sent = request.get();
  EXPECT_TRUE(sent.starts_with("POST /page "));
  EXPECT_NE(sent.find("MoravelleUpdate/1.0"), sent.npos);

  const TempFolder folder;
  request = server.Answer(hello);
  EXPECT_TRUE(NetworkRequest(server.url, std::nullopt, folder.File("saved")));
  request = server.Answer("HTTP/1.1 429 Slow\r\nRetry-After: 9\r\nContent-Length: 2\r\n\r\nno");
  // The refused answer has a body of its own, "no". It must neither reach the callback nor replace
  // the "hello" saved earlier under the same name.
  HttpRequest refused({.url = server.url, .targetFile = folder.File("saved")}, [](auto&) { ADD_FAILURE(); });
  EXPECT_EQ(refused.Wait().error, "HTTP status 429 (retry after 9s)");
  EXPECT_EQ(folder.Read("saved"), "hello");
  EXPECT_FALSE(NetworkRequest("file://" + folder.File("saved")));
}

TEST(Http, DestructionEndsARequestThatIsNeverAnswered) {
  const LocalServer server;
  auto request = std::make_unique<HttpRequest>(HttpOptions{.url = server.url, .timeoutMs = 0});
  // Accepting first makes sure that the request is connected and waiting when it is destroyed. The
  // client side is closed only afterwards, so a destructor that waited for an answer would hang.
  const int client = server.Accept();
  EXPECT_FALSE(request->Finished());
  request.reset();
  close(client);
}
