// Reading request heads within the limits, and the answer's bytes.
#include "app/loopback_server.hpp"

#include <gtest/gtest.h>

namespace loopback_server_test {

using app::loopback::HeadRead;
using Outcome = HeadRead::Outcome;

app::loopback::Limits small_limits() {
  app::loopback::Limits limits;
  limits.request_line = 64;
  limits.head = 256;
  limits.header_count = 4;
  return limits;
}

TEST(ReadHead, ACompleteHead) {
  const std::string text =
      "POST /__invoke/plugin%3Aevent%7Clisten?key=a%2Fb&x HTTP/1.1\r\nHost: 127.0.0.1:80\r\n"
      "Content-LENGTH:  12 \r\nX-A: 1\r\n\r\n{\"event\":1}";
  const HeadRead read = app::loopback::read_head(text, app::loopback::Limits{});
  ASSERT_EQ(read.outcome, Outcome::complete);
  EXPECT_EQ(read.length, text.find("\r\n\r\n") + 4);
  EXPECT_EQ(read.head.method, "POST");
  EXPECT_EQ(read.head.path, "/__invoke/plugin:event|listen");
  EXPECT_EQ(read.head.query, "key=a%2Fb&x");
  EXPECT_EQ(read.head.parameter("key"), "a/b");
  EXPECT_EQ(read.head.parameter("x"), "");
  EXPECT_EQ(read.head.parameter("y"), "");
  EXPECT_EQ(read.head.content_length, 12u);
  EXPECT_EQ(read.head.header("content-length"), "12");
  EXPECT_EQ(read.head.header("host"), "127.0.0.1:80");
  EXPECT_EQ(read.head.header("x-b"), std::nullopt);
  EXPECT_EQ(read.head.minor_version, 1);
}

// Each limit refuses as soon as the bytes received break it, whether the
// head is complete or not: nothing beyond the limits is ever kept.
TEST(ReadHead, RefusalsAndIncompleteHeads) {
  struct Case {
    std::string text;
    Outcome outcome;
    int status = 0;
  };
  const std::string long_target = "GET /" + std::string(80, 'a') + " HTTP/1.1\r\n\r\n";
  const Case cases[] = {
      {"", Outcome::incomplete},
      {"GET / HTTP/1.1\r\nHost: a\r\n", Outcome::incomplete},
      {"GET / HTTP/1.1\n\n", Outcome::complete},
      {"GET / HTTP/1.0\r\n\r\n", Outcome::complete},
      {std::string(65, 'G'), Outcome::refused, 414},  // no line end within the request line's bound
      {long_target, Outcome::refused, 414},
      {"GET / HTTP/1.1\r\nA: " + std::string(300, 'a'), Outcome::refused, 431},
      {"GET / HTTP/1.1\r\nA: 1\r\nB: 1\r\nC: 1\r\nD: 1\r\nE: 1\r\n", Outcome::refused, 431},
      {"GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", Outcome::refused, 501},
      {"GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", Outcome::refused, 400},
      {"GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", Outcome::refused, 400},
      {"GET / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", Outcome::refused, 400},
      {"GET / HTTP/2\r\n\r\n", Outcome::refused, 400},
      {"GET http://a/ HTTP/1.1\r\n\r\n", Outcome::refused, 400},
      {"GET /%zz HTTP/1.1\r\n\r\n", Outcome::refused, 400},
      {"GET /%4 HTTP/1.1\r\n\r\n", Outcome::refused, 400},
      {"G(T / HTTP/1.1\r\n\r\n", Outcome::refused, 400},
      {"GET / HTTP/1.1\r\nBad Name: 1\r\n\r\n", Outcome::refused, 400},
      {"GET / HTTP/1.1\r\nNoColon\r\n\r\n", Outcome::refused, 400},
      {"GET /\r\n\r\n", Outcome::refused, 400},
  };
  for (const Case& c : cases) {
    const HeadRead read = app::loopback::read_head(c.text, small_limits());
    EXPECT_EQ(read.outcome, c.outcome) << c.text;
    EXPECT_EQ(read.status, c.status) << c.text;
  }
}

TEST(ResponseText, LengthAndConnection) {
  app::loopback::Response response;
  response.status = 403;
  response.headers = {{"Content-Type", "text/plain"}};
  response.body = "no";
  EXPECT_EQ(app::loopback::response_text(response, true),
            "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nno");
  response.stream = true;
  response.status = 200;
  EXPECT_EQ(app::loopback::response_text(response, true),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\nno");
}

}  // namespace loopback_server_test
