/*
 * Checks the two guards that keep writers away from a backup: a pause that one holder at a time
 * can own, and a gate shared by writers and held exclusively by the copy. An exception that ends
 * an exclusive hold breaks the gate for later writers. Both refuse with the same backup error.
 */
#include "local_storage/write_gate.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace backup_test {

using local_storage::write_gate::backup_failed_error;
using local_storage::write_gate::PAUSED;
using local_storage::write_gate::Pause;
using local_storage::write_gate::WriteGate;

TEST(Pause, OnlyOneAtATimeAndReleasedWithItsHolder) {
  {
    const Pause pause = Pause::begin();
    EXPECT_TRUE(PAUSED.load());
    try {
      Pause::begin();
      FAIL() << "second pause began";
    } catch (const domain::AppError& error) {
      EXPECT_EQ(error, backup_failed_error());
      EXPECT_EQ(error.kind(), domain::ErrorKind::Validation);
    }
    EXPECT_TRUE(PAUSED.load());
  }
  EXPECT_FALSE(PAUSED.load());
  const Pause again = Pause::begin();
  EXPECT_TRUE(PAUSED.load());
}

TEST(WriteGate, BreaksWhenTheExclusiveHolderEndsByAnException) {
  WriteGate gate;
  { const auto copying = gate.exclusive(); }
  { const auto writing = gate.shared(); }
  try {
    const auto copying = gate.exclusive();
    throw std::runtime_error("copy failed");
  } catch (const std::runtime_error&) {
  }
  // Two attempts show that the break lasts and is not used up by the first refusal.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      gate.shared();
      FAIL() << "broken gate let a writer in";
    } catch (const domain::AppError& error) {
      EXPECT_EQ(error, backup_failed_error());
    }
  }
}

TEST(WriteGate, AnExceptionAlreadyUnwindingDoesNotBreakIt) {
  WriteGate gate;
  struct HoldsDuringUnwind {
    WriteGate& gate;
    // The hold begins and ends during an unwinding that started before it, so the copy itself did
    // not fail and the gate must stay usable.
    ~HoldsDuringUnwind() { const auto copying = gate.exclusive(); }
  };
  try {
    HoldsDuringUnwind holder{gate};
    throw std::runtime_error("elsewhere");
  } catch (const std::runtime_error&) {
  }
  EXPECT_NO_THROW(gate.shared());
}

}  // namespace backup_test
