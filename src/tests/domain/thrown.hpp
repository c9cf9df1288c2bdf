// The AppError that `f` throws; a test failure when it throws none.
#pragma once

#include "domain/app_error.hpp"

#include <gtest/gtest.h>

namespace domain::testing {

template <class F>
AppError thrown(F&& f) {
  try {
    f();
  } catch (const AppError& error) {
    return error;
  }
  ADD_FAILURE() << "no error";
  return AppError::storage("");
}

}  // namespace domain::testing
