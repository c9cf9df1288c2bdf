// An owned libcurl URL handle.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace net {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

}  // namespace net
