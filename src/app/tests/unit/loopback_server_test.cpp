// Reading request heads within the limits, the answer's bytes, the table of
// connections when it is full, and the replies of requests taken by the
// handler.
#include "app/loopback_server.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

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



namespace loopback_table_test {

using app::loopback::Head;
using app::loopback::Response;

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

// Sends a request and reads its whole answer (a short one); empty when the
// connection was closed or reset instead.
std::string ask(int fd, const std::string& request) {
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return {};
  std::string answer;
  char buffer[4096];
  while (answer.find("\r\n\r\nok") == std::string::npos && answer.find("\r\n\r\nno") == std::string::npos) {
    const auto got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return {};
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  return answer;
}

// Closed by the server within `wait`: a read sees the end, or a reset.
bool closed(int fd, std::chrono::milliseconds wait = std::chrono::milliseconds(2000)) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return false;
  char byte = 0;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// The table of connections, full: a new connection takes the place of the
// one that has gone longest without a complete, admitted request, never
// the place of one whose admitted request is being read, so that an
// admitted client always gets through.
TEST(ConnectionTable, WhenFullTheLongestWithoutAnAdmittedRequestIsClosed) {
  app::loopback::Limits limits;
  limits.connections = 4;
  limits.body = 1024;
  limits.idle = std::chrono::seconds(30);
  app::loopback::Server server(
      limits, {[](const Head& head) -> std::optional<Response> {
                 if (head.header("x-admitted")) return std::nullopt;
                 Response refused;
                 refused.status = 403;
                 refused.body = "no";
                 return refused;
               },
               [](const Head&, std::string) {
                 Response answer;
                 answer.body = "ok";
                 return answer;
               }});
  const int port = server.bind(0);
  server.start();
  const std::string admitted = "GET / HTTP/1.1\r\nX-Admitted: 1\r\n\r\n";

  // A client with an admitted request, kept alive, and one reading its body.
  const int client = connect_to(port);
  ASSERT_NE(ask(client, admitted).find("ok"), std::string::npos);
  const int uploading = connect_to(port);
  const std::string upload = "POST / HTTP/1.1\r\nX-Admitted: 1\r\nContent-Length: 10\r\n\r\n12345";
  ASSERT_EQ(::send(uploading, upload.data(), upload.size(), MSG_NOSIGNAL), static_cast<ssize_t>(upload.size()));
  // Silent connections fill the table, then as many again come.
  std::vector<int> silent;
  for (int i = 0; i < 8; ++i) {
    silent.push_back(connect_to(port));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The oldest silent ones went first; the newest two hold the table with the clients.
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(closed(silent[i])) << "silent connection " << i;
  for (int i = 6; i < 8; ++i) EXPECT_FALSE(closed(silent[i], std::chrono::milliseconds(200))) << "silent connection " << i;
  EXPECT_NE(ask(client, admitted).find("ok"), std::string::npos) << "the admitted client was dropped";
  const std::string rest = "67890";
  ASSERT_EQ(::send(uploading, rest.data(), rest.size(), MSG_NOSIGNAL), 5);
  std::string answer;
  char buffer[4096];
  while (answer.find("ok") == std::string::npos) {
    const auto got = ::recv(uploading, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  EXPECT_NE(answer.find("ok"), std::string::npos) << "the body being read was dropped";

  // A refused request does not count as admitted: its connection is closed anyway.
  const int refused = connect_to(port);
  EXPECT_NE(ask(refused, "GET / HTTP/1.1\r\n\r\n").find("403"), std::string::npos);
  for (const int fd : silent) ::close(fd);
  ::close(client);
  ::close(uploading);
  ::close(refused);
  server.stop();
}

// The answers of one connection, one after the other: each its head, then
// as many bytes as its Content-Length says; empty when the connection ends
// first. Bytes of the next answer read with one are kept for it.
class Answers {
 public:
  explicit Answers(int fd) : fd_(fd) {}
  std::string next() {
    std::size_t whole = std::string::npos;  // once the head is in
    char buffer[65536];
    for (;;) {
      const std::size_t end = whole == std::string::npos ? received_.find("\r\n\r\n") : std::string::npos;
      if (end != std::string::npos) {
        const std::size_t field = received_.find("Content-Length: ");
        whole = end + 4 + (field < end ? std::stoul(received_.substr(field + 16)) : 0);
      }
      if (received_.size() >= whole) {
        std::string answer = received_.substr(0, whole);
        received_.erase(0, whole);
        return answer;
      }
      const auto got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return {};
      received_.append(buffer, static_cast<std::size_t>(got));
    }
  }

 private:
  int fd_;
  std::string received_;
};

// A request the handler takes is answered through its reply, later, from
// another thread: the connection then serves its next request, taken or
// not, also one that came with the last; a long answer does not hold the replying thread until a slow client
// has taken it; a reply dropped unanswered answers 503.
TEST(Replies, ATakenRequestIsAnsweredFromAnyThread) {
  app::loopback::Limits limits;
  limits.body = 1024;
  const std::string long_body(32 << 20, 'x');  // more than the sockets hold
  std::atomic<bool> long_replied = false;
  std::vector<std::jthread> repliers;  // joined after the server has stopped
  app::loopback::Server server(
      limits, {[](const Head&) -> std::optional<Response> { return std::nullopt; },
               [](const Head&, std::string) {
                 Response answer;
                 answer.body = "served";
                 return answer;
               },
               [&](const Head& head, std::string&, app::loopback::Reply& reply) {
                 if (head.path == "/worker") return false;
                 repliers.emplace_back([&, path = head.path, reply = std::move(reply)]() mutable {
                   std::this_thread::sleep_for(std::chrono::milliseconds(20));
                   if (path == "/drop") return;
                   Response answer;
                   answer.body = path == "/long" ? long_body : "later";
                   reply(std::move(answer));
                   if (path == "/long") long_replied = true;
                 });
                 return true;
               }});
  const int port = server.bind(0);
  server.start();
  const auto request = [](std::string_view path) { return fmt::format("GET {} HTTP/1.1\r\n\r\n", path); };

  const int client = connect_to(port);
  Answers answers(client);
  for (const char* path : {"/later", "/later", "/worker", "/later"}) {
    ASSERT_EQ(::send(client, request(path).data(), request(path).size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request(path).size()));
    const std::string answer = answers.next();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << path << ": " << answer;
    EXPECT_TRUE(answer.ends_with(path == std::string_view("/worker") ? "\r\n\r\nserved" : "\r\n\r\nlater")) << path;
  }

  // Two requests in one write: the second waits in the connection's buffer, not on the socket.
  const std::string both = request("/later") + request("/later");
  ASSERT_EQ(::send(client, both.data(), both.size(), MSG_NOSIGNAL), static_cast<ssize_t>(both.size()));
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(answers.next().ends_with("\r\n\r\nlater")) << "request " << i;

  ASSERT_GT(::send(client, request("/drop").data(), request("/drop").size(), MSG_NOSIGNAL), 0);
  EXPECT_TRUE(answers.next().starts_with("HTTP/1.1 503 Service Unavailable\r\n"));

  ASSERT_GT(::send(client, request("/long").data(), request("/long").size(), MSG_NOSIGNAL), 0);
  for (int i = 0; i < 500 && !long_replied; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(long_replied) << "the reply waited for the client to read";
  const std::string answer = answers.next();
  EXPECT_TRUE(answer.ends_with("\r\n\r\n" + long_body));
  // The worker that wrote the rest gave the connection back.
  ASSERT_GT(::send(client, request("/later").data(), request("/later").size(), MSG_NOSIGNAL), 0);
  EXPECT_TRUE(answers.next().ends_with("\r\n\r\nlater"));
  ::close(client);
  server.stop();
}

}  // namespace loopback_table_test

}  // namespace loopback_server_test
