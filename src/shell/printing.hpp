// A calling window that can print: the command print_ite hands it checked
// PDF bytes, and the host shows its print dialog later, on its own loop.
#pragma once

#include "shell/invoke.hpp"

namespace shell {

class PrintingWindow {
 public:
  virtual ~PrintingWindow() = default;
  /// Queues the print dialog on `bytes`; false when it cannot be queued.
  virtual bool post_print(Bytes bytes) = 0;
};

}  // namespace shell
