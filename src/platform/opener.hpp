// The opener: an address handed to the system's default handler, as the
// shell's opener plug-in does (xdg-open, started without a shell).
//
//   platform::opener::open("https://id.example.test/account/");  // throws Failure
//
// Tests install their own opener, which records what it is asked.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace platform::opener {

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Opens `address` with the default handler; Failure when it cannot be started.
void open(const std::string& address);

/// Replaces the system's opener; an empty function restores it.
void install(std::function<void(const std::string&)> opener);

}  // namespace platform::opener
