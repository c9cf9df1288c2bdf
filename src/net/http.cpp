/*
 * Sends one HTTP request per call through a libcurl easy handle and turns the outcome into an
 * HttpAnswer or an exception. HttpClient::send sets the options, then curl_easy_perform calls
 * take_header and take_body, which share one Received on send's stack. Those callbacks stop a
 * transfer by returning 0 and leave the reason in Received, which send reads afterwards to choose
 * between rethrowing, HttpFailure and an answer. A request with on_chunk passes its body on as it
 * comes; without it the body is gathered up to the limit. After keep_connections, clients holding
 * the same Connections share connections, TLS sessions and name look-ups.
 */
#include "net/http.hpp"

#include "net/curl_url.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>
#include <mutex>

namespace net {
namespace {

struct EasyFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// State of one transfer, reached by libcurl's callbacks through a plain pointer, so it must stay
// in place until curl_easy_perform returns. `over` and `declared_over` tell a stop made here from
// a failure of libcurl's own.
struct Received {
  const HttpRequest* request = nullptr;
  HttpAnswer head;  // status and headers of the last status line
  std::string body;
  std::size_t limit = 0;
  bool over = false;
  bool declared_over = false;
  bool answered = false;
  bool head_given = false;
  std::exception_ptr thrown;  // from a streaming callback
};

// Only on_chunk decides this: a request with on_head alone still has its body kept and its limit
// applied.
bool streamed(const Received& received) { return static_cast<bool>(received.request->on_chunk); }

// Hands the head to the stream once; false when its callback threw.
bool give_head(Received& received) {
  if (received.head_given || !received.request->on_head) return true;
  // Set before the call, so a callback that throws is not called a second time.
  received.head_given = true;
  try {
    received.request->on_head(received.head);
    return true;
  } catch (...) {
    // An exception must not unwind through libcurl's C frames, so it is parked here and send
    // rethrows it once the transfer is over.
    received.thrown = std::current_exception();
    return false;
  }
}

std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  const std::size_t length = size * count;
  if (streamed(*received)) {
    // The head goes out at the first piece of body, when the header lines have been read; send
    // makes the same call afterwards for answers without a body.
    if (!give_head(*received)) return 0;
    try {
      received->request->on_chunk(std::string_view(data, length));
    } catch (...) {
      received->thrown = std::current_exception();
      return 0;
    }
    return length;
  }
  // Checked before appending, so the kept body never exceeds the limit: with a limit of 10 and 8
  // bytes held, a piece of 2 is taken and a piece of 3 ends the transfer.
  if (received->body.size() + length > received->limit) {
    received->over = true;
    return 0;  // ends the transfer
  }
  received->body.append(data, length);
  return length;
}

// Header lines: notes the status line, and ends the transfer at once when
// Content-Length announces more than the limit.
std::size_t take_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    received->answered = true;
    // A transfer can bring several status lines, such as an interim 100 before the 200. Each one
    // starts the head afresh, so only the headers of the last remain.
    received->head = {};
    const std::size_t space = line.find(' ');
    long status = 0;
    // "HTTP/1.1 200 OK" has its space at 8, so reading starts at 9 and gives 2, 20, 200 before the
    // next space stops it. A line without a space leaves the status 0, and the bound of 1000 keeps
    // a long run of digits from overflowing.
    for (std::size_t at = space == std::string_view::npos ? line.size() : space + 1;
         at < line.size() && line[at] >= '0' && line[at] <= '9' && status < 1000; ++at)
      status = status * 10 + (line[at] - '0');
    received->head.status = status;
    return length;
  }
  if (const std::size_t colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    constexpr std::string_view blanks = " \t\r\n";
    std::string_view value = line.substr(colon + 1);
    const std::size_t first = value.find_first_not_of(blanks);
    value = first == std::string_view::npos ? std::string_view{} : value.substr(first);
    // For an empty value find_last_not_of gives npos, and npos + 1 wraps to 0, which keeps the
    // value empty.
    value = value.substr(0, value.find_last_not_of(blanks) + 1);
    received->head.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  // A streamed answer has no limit, so its Content-Length is not examined.
  if (streamed(*received)) return length;
  constexpr std::string_view name = "content-length:";
  if (line.size() > name.size()) {
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i)
      same = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i]))) == name[i];
    if (same) {
      std::size_t at = name.size();
      while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
      unsigned long long declared = 0;
      bool digits = false;
      while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
        digits = true;
        // Saturates instead of wrapping: above 1844674407370955160 another digit might not fit, so
        // the value becomes the largest one and stays there. A wrapped number could come out small
        // and pass the limit.
        declared = declared > (~0ull - 9) / 10 ? ~0ull : declared * 10 + static_cast<unsigned>(line[at] - '0');
        ++at;
      }
      if (digits && declared > received->limit) {
        received->declared_over = true;
        return 0;
      }
    }
  }
  return length;
}

// Stops made by the callbacks reach libcurl as a write error and so fall under `other`.
HttpCause cause_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return HttpCause::time_limit;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
      return HttpCause::connection;
    default:
      return HttpCause::other;
  }
}

// Each character goes through unsigned char because tolower is undefined for negative values,
// which bytes above 127 would be where char is signed.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool loopback_host(std::string_view host) {
  // A URL and a CONNECT_TO entry write an IPv6 address in brackets, while the comparison below
  // wants it bare: "[::1]" becomes "::1".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (same_name(host, "localhost") || host == "::1") return true;
  in_addr address{};
  return inet_pton(AF_INET, std::string(host).c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// The next field of a CONNECT_TO entry, up to its colon; a bracketed IPv6
// address is one field.
std::string_view next_field(std::string_view& entry) {
  // Takes the field off the front of `entry`, so successive calls walk through it:
  // "a.test:443:[::1]:8443" gives "a.test", "443", "[::1]", "8443". Searching from the closing
  // bracket skips the colons inside the address. Once the entry is used up, further calls give
  // empty fields.
  std::size_t end = entry.starts_with('[') ? entry.find(']') : 0;
  end = entry.find(':', end == std::string_view::npos ? 0 : end);
  const std::string_view field = entry.substr(0, end);
  entry = end == std::string_view::npos ? std::string_view{} : entry.substr(end + 1);
  return field;
}

// Whether the request connects to this machine: its URL's host, or the host
// its first matching CONNECT_TO entry sends it to. Such a request never goes
// through the proxy of the environment, which would be asked for this
// machine's own services instead.
bool connects_to_loopback(const std::string& url, const std::vector<std::string>& connect_to) {
  const Url parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* host_part = nullptr;
  char* port_part = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &host_part, 0) != CURLUE_OK) return false;
  const std::string host(host_part);
  curl_free(host_part);
  std::string port;
  // CURLU_DEFAULT_PORT supplies the scheme's port when the URL names none, so an entry for port
  // 443 matches a plain https URL.
  if (curl_url_get(parsed.get(), CURLUPART_PORT, &port_part, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    port = port_part;
    curl_free(port_part);
  }
  for (std::string_view entry : connect_to) {
    const std::string_view entry_host = next_field(entry);
    const std::string_view entry_port = next_field(entry);
    // An empty host or port in an entry matches any. The first match decides and later entries are
    // not looked at; an empty target means the URL's own host.
    if (!(entry_host.empty() || same_name(entry_host, host)) || !(entry_port.empty() || entry_port == port)) continue;
    const std::string_view target = next_field(entry);
    return loopback_host(target.empty() ? std::string_view(host) : target);
  }
  return loopback_host(host);
}

void initialise_curl() {
  // curl_global_init has to come before other libcurl use, and call_once makes concurrent first
  // requests wait until it is done.
  static std::once_flag global;
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// A libcurl share of connections, TLS sessions and name look-ups, each
// locked on its own for the threads the requests run on.
struct HttpClient::Connections {
  CURLSH* share = curl_share_init();
  std::mutex locks[CURL_LOCK_DATA_LAST];

  Connections() {
    if (share == nullptr) throw HttpFailure("no HTTP share");
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    for (const curl_lock_data kept : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS})
      curl_share_setopt(share, CURLSHOPT_SHARE, kept);
  }
  ~Connections() { curl_share_cleanup(share); }
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // The kind of data picks the mutex; the access mode is ignored, so readers exclude each other
  // too.
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Connections*>(user)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Connections*>(user)->locks[data].unlock(); }
};

void HttpClient::keep_connections() {
  initialise_curl();
  // Copies made before this call keep the pointer they had and do not join the new share; a second
  // call starts another one.
  connections_ = std::make_shared<Connections>();
}

// The view points into `headers` and is valid only while this answer lives unchanged.
std::optional<std::string_view> HttpAnswer::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) return std::string_view(value);
  return std::nullopt;
}

HttpAnswer HttpClient::send(const HttpRequest& request) const {
  initialise_curl();
  const std::unique_ptr<CURL, EasyFree> handle(curl_easy_init());
  if (!handle) throw HttpFailure("no HTTP handle");
  CURL* easy = handle.get();
  Received received{.request = &request, .limit = request.answer_limit};
  std::unique_ptr<curl_slist, ListFree> headers;
  const auto add_header = [&headers](const std::string& line) {
    curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
    if (appended == nullptr) throw HttpFailure("no memory for the headers");
    // Appending to a non-empty list returns the same first node, so resetting without the release
    // would free the list just extended. On failure the old list is still owned and is freed by
    // the throw.
    headers.release();
    headers.reset(appended);
  };
  // libcurl drops a header written "name:" alone; "name;" sends it empty.
  for (const auto& [name, value] : request.headers) add_header(value.empty() ? name + ";" : name + ": " + value);
  // "Name:" with no value takes away a header libcurl would add.
  if (request.only_given_headers)
    for (const char* line : {"Accept:", "Expect:"}) add_header(line);
  const char* protocols = limits_.https_only ? "https" : "http,https";
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.whole.count()));
  if (limits_.read.count() > 0) {
    // Less than a byte a second for that long ends the transfer.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.read.count()));
  }
  // Keeps libcurl from using signals, which are process-wide and unfit for requests running on
  // several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  if (connects_to_loopback(request.url, limits_.connect_to)) curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  if (connections_) {
    curl_easy_setopt(easy, CURLOPT_SHARE, connections_->share);
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, request.reuse_connection ? 0L : 1L);
  }
  if (!limits_.authority.empty()) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, limits_.authority.c_str());
    // Clears the default certificate directory, so that only the given file is consulted.
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  // CUSTOMREQUEST changes just the word sent; without NOBODY libcurl would wait for the body a
  // HEAD answer never has.
  if (request.method == "HEAD") curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
    // libcurl does not copy this body, so `request` must stay unchanged until the transfer ends.
    // The explicit size lets it contain zero bytes, and an empty POST or PUT still goes out with a
    // length of 0.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
  std::unique_ptr<curl_slist, ListFree> connect_to;
  for (const std::string& entry : limits_.connect_to) {
    curl_slist* appended = curl_slist_append(connect_to.get(), entry.c_str());
    if (appended == nullptr) throw HttpFailure("no memory for the connection list");
    connect_to.release();
    connect_to.reset(appended);
  }
  if (connect_to) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connect_to.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &take_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &take_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &received);
  const CURLcode code = curl_easy_perform(easy);
  // Comes before the check of `code`: a throwing callback also makes libcurl report a write error,
  // which would hide the caller's exception behind an HttpFailure.
  if (received.thrown) std::rethrow_exception(received.thrown);
  if (code != CURLE_OK || received.over || received.declared_over) {
    long request_size = 0;
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request_size);
    const HttpFailure::Stage stage{.sent = request_size > 0,
                                   .answered = received.answered,
                                   .over = received.over,
                                   .declared_over = received.declared_over};
    throw HttpFailure(received.over || received.declared_over ? "answer over its limit" : curl_easy_strerror(code),
                      stage, cause_of(code));
  }
  // Reaches on_head for an answer without a body; it does nothing when take_body has already given
  // the head.
  if (!give_head(received)) std::rethrow_exception(received.thrown);
  HttpAnswer answer = std::move(received.head);
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
  char* location = nullptr;
  // The pointer belongs to the handle, so the text is copied before the handle is freed. It is
  // null when the answer is no redirect.
  if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
    answer.location = location;
  answer.body = std::move(received.body);
  return answer;
}

}  // namespace net
