#include "account/guard_state.hpp"

#include "account/errors.hpp"
#include "local_storage/write_gate.hpp"

#include <limits>

namespace account {

namespace {

std::int64_t system_wall() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}
std::chrono::steady_clock::time_point system_monotonic() { return std::chrono::steady_clock::now(); }

std::atomic<std::int64_t (*)()> wall_clock{&system_wall};
std::atomic<std::chrono::steady_clock::time_point (*)()> monotonic_clock{&system_monotonic};

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) return std::numeric_limits<std::int64_t>::max();
  if (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b) return std::numeric_limits<std::int64_t>::min();
  return a + b;
}

}  // namespace

void GuardCell::set_up_once(Guard initial) {
  std::unique_lock lock(mutex_);
  if (ready_.load()) return;
  guard_ = std::move(initial);
  ready_.store(true);
}

void GuardCell::reset(Guard initial) {
  std::unique_lock lock(mutex_);
  guard_ = std::move(initial);
  ready_.store(true);
}

void GuardCell::clear() {
  std::unique_lock lock(mutex_);
  guard_ = Guard{};
  ready_.store(false);
}

std::int64_t wall_now() { return wall_clock.load()(); }
std::chrono::steady_clock::time_point monotonic_now() { return monotonic_clock.load()(); }

void guard() {
  if (local_storage::write_gate::PAUSED.load()) throw local_storage::write_gate::paused_error();
  if (!GUARD.set_up()) return;
  const bool refused = GUARD.write([](Guard& g) {
    const std::int64_t now = wall_now();
    std::int64_t estimate = 0;
    if (g.clock_anchor) {
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::seconds>(monotonic_now() - g.clock_anchor->monotonic).count();
      estimate = saturating_add(g.clock_anchor->wall, elapsed);
    }
    const std::int64_t reference = std::max(g.highest_seen, estimate);
    if (g.enabled &&
        (g.revocation_known || !g.profile || saturating_add(now, 60) < reference || now >= g.access_until)) {
      g.access_until = 0;
      return true;
    }
    g.highest_seen = std::max(g.highest_seen, now);
    return false;
  });
  if (refused) throw error(std::string(locked_message));
}

void lock() {
  EPOCH.fetch_add(1);
  if (!GUARD.set_up()) return;
  GUARD.write([](Guard& g) {
    g.access_until = 0;
    g.profile.reset();
  });
}

bool open_session(const Activation& activation, std::uint64_t epoch, const std::function<void()>& commit) {
  return GUARD.write([&](Guard& g) {
    if (EPOCH.load() != epoch) return false;
    if (commit) commit();
    g.profile = activation.profile;
    g.identity = activation.identity;
    g.clock_anchor = ClockAnchor{wall_now(), monotonic_now()};
    g.access_until = activation.access_until;
    g.highest_seen = activation.observed;
    g.enabled = true;
    g.revocation_known = false;
    return true;
  });
}

namespace testing {

void set_clocks(std::int64_t (*wall)(), std::chrono::steady_clock::time_point (*monotonic)()) {
  wall_clock.store(wall != nullptr ? wall : &system_wall);
  monotonic_clock.store(monotonic != nullptr ? monotonic : &system_monotonic);
}

}  // namespace testing

bool enabled() {
  if (!GUARD.set_up()) return false;
  return GUARD.read([](const Guard& g) { return g.enabled; });
}

bool development() {
  if (GUARD.set_up()) GUARD.read([](const Guard&) { return 0; });
  return false;
}

void compatibility() {
  if (enabled()) throw error("Commande locale historique indisponible dans le parcours central.");
}

}  // namespace account
