// The one conversion of the outbox's database faults: a routine's work runs
// under `storage_guard`, which turns an sqlite::Error into the logged Storage
// AppError and lets every AppError through unchanged.
#pragma once

#include "domain/app_error.hpp"
#include "sqlite/sqlite.hpp"

#include <utility>

namespace journal {

template <class Work>
auto storage_guard(Work&& work) -> decltype(work()) {
  try {
    return std::forward<Work>(work)();
  } catch (const sqlite::Error& error) {
    throw domain::AppError::from(error);
  }
}

}  // namespace journal
