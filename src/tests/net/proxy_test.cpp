// The HTTP client with a proxy in the environment: this machine's own
// services are asked directly, whichever way the request names them, and
// outside hosts through the proxy.
#include "net/http.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace proxy_test {

// A loopback server that answers its own name and notes each request target.
class NamedServer {
 public:
  explicit NamedServer(std::string name) : name_(std::move(name)) {
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      const std::lock_guard lock(mutex_);
      targets_.push_back(request.target);
      response.set_content(name_, "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");  // listening from here: connections wait for the loop
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~NamedServer() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::vector<std::string> targets() {
    const std::lock_guard lock(mutex_);
    return targets_;
  }

 private:
  std::string name_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> targets_;
};

// Sets a variable for the test's length and puts back what was there.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* before = std::getenv(name)) before_ = before;
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  ~EnvironmentVariable() {
    if (before_) setenv(name_, before_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> before_;
};

TEST(HttpProxy, LoopbackIsAskedDirectlyAndOutsideHostsThroughTheProxy) {
  NamedServer service("service");
  NamedServer proxy("proxy");
  const std::string proxy_address = "http://127.0.0.1:" + std::to_string(proxy.port());
  const std::string service_port = std::to_string(service.port());
  const EnvironmentVariable http_proxy("http_proxy", proxy_address);
  const EnvironmentVariable https_proxy("https_proxy", proxy_address);
  const EnvironmentVariable all_proxy("ALL_PROXY", std::nullopt);
  const EnvironmentVariable no_proxy("no_proxy", std::nullopt);
  const EnvironmentVariable no_proxy_upper("NO_PROXY", std::nullopt);

  struct Case {
    std::string url;
    std::vector<std::string> connect_to;
    std::string answered_by;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:" + service_port + "/weather", {}, "service"},
      {"http://LOCALHOST:" + service_port + "/weather", {}, "service"},
      {"http://outside.test/weather", {"outside.test:80:127.0.0.1:" + service_port}, "service"},
      {"http://outside.test/weather", {"::127.0.0.1:" + service_port}, "service"},
      {"http://outside.test/weather", {"elsewhere.test:80:127.0.0.1:" + service_port}, "proxy"},
      {"http://outside.test/weather", {}, "proxy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + (c.connect_to.empty() ? "" : " connecting as " + c.connect_to[0]));
    const net::HttpClient client({.https_only = false, .connect_to = c.connect_to});
    const net::HttpAnswer answer = client.send({.method = "GET", .url = c.url, .answer_limit = 100});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, c.answered_by);
  }
  // The proxy heard only the outside host, in the form a proxy is asked.
  EXPECT_EQ(proxy.targets(), std::vector<std::string>(2, "http://outside.test/weather"));
  EXPECT_EQ(service.targets(), std::vector<std::string>(4, "/weather"));
}

}  // namespace proxy_test
