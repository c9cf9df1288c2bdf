// The loopback end of the sign-in: callback_code on a table of requests,
// the sign-in window's navigation rules, and the listener on a real socket,
// driven by curl and raw connections, with its exact answer bytes.
#include "cloud/native/loopback.hpp"
#include "cloud/native/window.hpp"
#include "domain/app_error.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <thread>

namespace callback_test {

using cloud::native::callback_code;

// No socket is bound to this port; it is only the Host value that callback_code is told to expect.
// The default header of `request` and the table's rows spell it out again, so all of them must
// change together.
const std::string host = "127.0.0.1:51234";
// Exactly 43 characters, none of which needs percent-encoding in a query. The row "one character
// off" keeps the first 42 and puts y for the final x, so the length stays right and only the last
// character can give the mismatch away.
const std::string state = "S0me-state_of-43-characters-xxxxxxxxxxxxxxx";

// Each line in `headers` must bring its own CRLF: the last "\r\n" added here is the empty line
// that ends the head. An override replaces the Host line too, so a row that still needs one must
// repeat it.
std::string request(const std::string& target, const std::string& headers = "Host: 127.0.0.1:51234\r\n") {
  return "GET " + target + " HTTP/1.1\r\n" + headers + "\r\n";
}

TEST(CallbackCode, OnlyAPlainGetWithOneStateAndOneCodeGivesTheCode) {
  // The refusal rows built on this good target spoil one thing each, so a refusal points at that
  // one rule.
  const std::string ok = "/?code=abc&state=" + state;
  struct Row {
    const char* what;
    std::string bytes;
    // nullopt means refused, which is not the same as an empty text: the row "an empty code"
    // expects nullopt, not "".
    std::optional<std::string> code;
  };
  // The request with a code of 4097 bytes is about 4200 bytes in all, far below 8192, so it is the
  // limit on the code that refuses it and not the limit on the request. In the encoded row, %2F
  // becomes a slash and + a space.
  const std::vector<Row> rows{
      {"the provider's redirect", request(ok), "abc"},
      {"pairs in another order, encoded", request("/?state=" + state + "&code=a%2Fb+c"), "a/b c"},
      {"a code of 4096 bytes", request("/?code=" + std::string(4096, 'c') + "&state=" + state),
       std::string(4096, 'c')},
      {"header names in any case", request(ok, "HOST: 127.0.0.1:51234\r\nAccept: */*\r\n"), "abc"},
      {"Host value with spaces around", request(ok, "Host:   127.0.0.1:51234 \r\n"), "abc"},
      {"a code of 4097 bytes", request("/?code=" + std::string(4097, 'c') + "&state=" + state), std::nullopt},
      {"an empty code", request("/?code=&state=" + state), std::nullopt},
      {"no code", request("/?state=" + state), std::nullopt},
      {"two codes", request("/?code=a&code=b&state=" + state), std::nullopt},
      {"two states", request(ok + "&state=" + state), std::nullopt},
      {"a state one character off", request("/?code=abc&state=" + state.substr(0, 42) + "y"), std::nullopt},
      {"an error beside a good code", request(ok + "&error=access_denied"), std::nullopt},
      {"Host localhost", request(ok, "Host: localhost:51234\r\n"), std::nullopt},
      {"two Host headers", request(ok, "Host: 127.0.0.1:51234\r\nHost: 127.0.0.1:51234\r\n"), std::nullopt},
      {"no Host header", request(ok, "Accept: */*\r\n"), std::nullopt},
      {"no header at all", "GET " + ok + " HTTP/1.1\r\n\r\n", std::nullopt},
      {"a header line without a colon", request(ok, "Host: 127.0.0.1:51234\r\nnonsense\r\n"), std::nullopt},
      {"Content-Length 0", request(ok, "Host: 127.0.0.1:51234\r\nContent-Length: 0\r\n"), std::nullopt},
      {"Transfer-Encoding", request(ok, "Host: 127.0.0.1:51234\r\ntransfer-encoding: chunked\r\n"), std::nullopt},
      {"a body after the empty line", request(ok) + "x", std::nullopt},
      {"method POST", "POST " + ok + " HTTP/1.1\r\nHost: 127.0.0.1:51234\r\n\r\n", std::nullopt},
      {"version HTTP/1.0", "GET " + ok + " HTTP/1.0\r\nHost: 127.0.0.1:51234\r\n\r\n", std::nullopt},
      {"a target with #", request(ok + "#x"), std::nullopt},
      {"a target not under /?", request("/cb?code=abc&state=" + state), std::nullopt},
      {"no empty line", "GET " + ok + " HTTP/1.1\r\nHost: 127.0.0.1:51234\r\n", std::nullopt},
      {"invalid UTF-8", request(ok + "&x=\xff"), std::nullopt},
      {"over 8192 bytes", request(ok + "&x=" + std::string(8192, 'x')), std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(callback_code(row.bytes, host, state), row.code) << row.what;
}

TEST(CallbackCode, OnlyLoopbackPeersAreServed) {
  // One structure per family serves all the rows: inet_pton rewrites the address alone, and the
  // family set here stays. loopback_peer gets a bare sockaddr pointer, so the family is what tells
  // it which layout to read.
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  struct Row {
    const char* address;
    bool loopback;
  };
  for (const Row& row : std::vector<Row>{{"127.0.0.1", true}, {"127.200.3.4", true}, {"10.0.0.1", false},
                                         {"128.0.0.1", false}, {"::1", true}, {"::ffff:127.0.0.1", false},
                                         {"fe80::1", false}}) {
    const bool six = std::string_view(row.address).find(':') != std::string_view::npos;
    if (six) {
      // Stops the test on a parse failure, since the structure would still hold an earlier row's
      // address and the next check would judge that one.
      ASSERT_EQ(inet_pton(AF_INET6, row.address, &v6.sin6_addr), 1);
      EXPECT_EQ(cloud::native::loopback_peer(reinterpret_cast<sockaddr*>(&v6)), row.loopback) << row.address;
    } else {
      ASSERT_EQ(inet_pton(AF_INET, row.address, &v4.sin_addr), 1);
      EXPECT_EQ(cloud::native::loopback_peer(reinterpret_cast<sockaddr*>(&v4)), row.loopback) << row.address;
    }
  }
}

TEST(SignInWindowRules, OnlyTheIssuerPathAndTheRedirectRootMayLoad) {
  // The final slash matters: the same path without it, or with an X in its place, is refused.
  const std::string issuer = "https://id.example.test/realms/corvantile/";
  const std::string redirect = "http://127.0.0.1:51234";
  using cloud::native::Navigation;
  struct Row {
    const char* address;
    Navigation decision;
  };
  // On the redirect's origin, a query that is exactly cancel=1 cancels whatever the path, so
  // /x?cancel=1 cancels too. With &x=2 added it is an ordinary query again, allowed because its
  // path is the root.
  const std::vector<Row> rows{
      {"https://id.example.test/realms/corvantile/protocol/openid-connect/auth?x=1", Navigation::allow},
      {"https://id.example.test/realms/corvantile/login-actions/authenticate", Navigation::allow},
      {"https://id.example.test/realms/corvantile", Navigation::refuse},
      {"https://id.example.test/realms/corvantileX/a", Navigation::refuse},
      {"https://id.example.test/", Navigation::refuse},
      {"https://id.example.test:8443/realms/corvantile/a", Navigation::refuse},
      {"http://id.example.test/realms/corvantile/a", Navigation::refuse},
      {"https://user:pw@id.example.test/realms/corvantile/a", Navigation::refuse},
      {"https://evil.example/realms/corvantile/a", Navigation::refuse},
      {"http://127.0.0.1:51234/?code=a&state=b", Navigation::allow},
      {"http://127.0.0.1:51234/other?code=a", Navigation::refuse},
      {"http://127.0.0.1:51235/?code=a", Navigation::refuse},
      {"http://127.0.0.1:51234/?cancel=1", Navigation::cancel},
      {"http://127.0.0.1:51234/x?cancel=1", Navigation::cancel},
      {"http://127.0.0.1:51234/?cancel=1&x=2", Navigation::allow},
      {"about:blank", Navigation::refuse},
      {"data:text/html,hi", Navigation::refuse},
  };
  for (const Row& row : rows)
    EXPECT_EQ(cloud::native::navigation_decision(row.address, issuer, redirect), row.decision) << row.address;
}

// Connects to the listener and sends `bytes` (none: stays silent); the answer.
std::string talk(const std::string& port, const std::optional<std::string>& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed connection comes back as text, so a test can expect a closed listener with the same
  // comparison as an answer.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return "no connection";
  // MSG_NOSIGNAL turns a write to a connection the listener already closed into an error instead
  // of a SIGPIPE that would end the test program.
  if (bytes) (void)!::send(fd, bytes->data(), bytes->size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  // Reads until the listener closes the connection (0) or an error (negative), so the answer is
  // complete only because the listener closes after it.
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return answer;
}

TEST(CallbackListener, AnswersEachRequestAndStopsOnTheCode) {
  cloud::native::Listener listener;
  const std::string port = listener.host().substr(listener.host().find(':') + 1);
  ASSERT_TRUE(listener.host().starts_with("127.0.0.1:"));
  std::atomic<bool> waiting{true};
  // The wait needs its own thread because `talk` blocks this one. The listener and the flag are
  // declared before the future, whose destructor waits for the task, so they outlive the
  // references it holds.
  auto result = std::async(std::launch::async, [&] {
    return cloud::native::wait_for_code(listener, state, [&] { return waiting.load(); });
  });
  const std::string refusal(cloud::native::refusal_answer);
  EXPECT_EQ(refusal.size(), 63u);
  const std::string target = "/?code=the-code&state=" + state;
  EXPECT_EQ(talk(port, std::nullopt), refusal) << "a silent connection is refused after 2 s";
  // Code, state and port are right here; only the name localhost is wrong.
  EXPECT_EQ(talk(port, "GET " + target + " HTTP/1.1\r\nHost: localhost:" + port + "\r\n\r\n"), refusal);
  EXPECT_EQ(talk(port, "GET /?code=x&state=wrong HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n"), refusal);
  EXPECT_EQ(talk(port, std::string(9000, 'A')), refusal) << "reading stops past 8191 bytes";
  // curl, as the window's page would ask: never through a proxy of the environment.
  const std::string command = "curl -s -i --noproxy '*' 'http://127.0.0.1:" + port + target + "'";
  // popen goes through a shell: the single quotes keep the & of the query from splitting the
  // command. With -i the output starts at the status line, so it can be compared with the whole
  // answer.
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string answer;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) answer.append(buffer, got);
  ::pclose(pipe);
  EXPECT_EQ(answer, std::string(cloud::native::success_answer()));
  // Spelled out as literals because the comparison above would still hold if success_answer itself
  // changed.
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                 "Cache-Control: no-store\r\nConnection: close\r\n\r\n<!doctype html>"));
  // Without a length, the end of the body is marked by the connection closing.
  EXPECT_EQ(answer.find("Content-Length"), std::string::npos);
  // A bounded wait first, as `get` alone would block without limit.
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(result.get(), "the-code");
  // The Listener object is still in scope, so it is the end of the wait that closed the socket,
  // not the destructor.
  EXPECT_EQ(talk(port, std::nullopt), "no connection") << "the listener closes with the code";
}

TEST(CallbackListener, TheProvidersErrorIsRefusedAndTheWaitGoesOnUntilTheCodeOrAStop) {
  {
    cloud::native::Listener listener;
    const std::string port = listener.host().substr(listener.host().find(':') + 1);
    auto result = std::async(std::launch::async, [&] {
      return cloud::native::wait_for_code(listener, state, [] { return true; });
    });
    const auto callback = [&](const std::string& query) {
      return talk(port, "GET /?" + query + " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n");
    };
    const std::string refusal(cloud::native::refusal_answer);
    EXPECT_EQ(callback("error=access_denied&state=" + state), refusal);
    EXPECT_EQ(callback("error=invalid_request&code=the-code&state=" + state), refusal);
    // 600 ms spans more than two of the 250 ms slices, long enough for a wait ended by the error
    // to show.
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(600)), std::future_status::timeout)
        << "a declined or refused prompt does not end the sign-in";
    EXPECT_EQ(callback("code=the-code&state=" + state), std::string(cloud::native::success_answer()));
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(result.get(), "the-code");
  }
  cloud::native::Listener listener;
  int asked = 0;
  // The predicate answers true, true, then false at the third call, so the wait ends by itself
  // after two slices with no connection made, and needs no second thread.
  EXPECT_EQ(cloud::native::wait_for_code(listener, state, [&] { return ++asked < 3; }), std::nullopt);
  EXPECT_EQ(asked, 3) << "asked before every 250 ms slice";
}

}  // namespace callback_test
