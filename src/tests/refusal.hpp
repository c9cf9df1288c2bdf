// The refusal a call throws, as kind and message, for tables of refused
// cases:
//
//   EXPECT_EQ(test_refusals::refusal_of([&] { check(input); }),
//             std::pair(domain::ErrorKind::Validation, std::string("Lot invalide.")));
#pragma once

#include "domain/app_error.hpp"

#include <string>
#include <utility>

namespace test_refusals {

/// The AppError `action` throws, as kind and message; Validation "none" when it does not.
template <class Action>
std::pair<domain::ErrorKind, std::string> refusal_of(Action&& action) {
  try {
    action();
  } catch (const domain::AppError& error) {
    return {error.kind(), error.message()};
  }
  return {domain::ErrorKind::Validation, "none"};
}

}  // namespace test_refusals
