// What a collaboration act does: one of eight variants, each with its own
// content, written {"type":<name>,"data":<content>} and also read with the
// two members in the other order or as the array [<name>, <content>].
//
//   Action a{Withdraw{statement, "Doublon"}};
//   a.type();                                 // "withdraw"
//   common::to_text(a); common::from_text<Action>(text);
//
// The contents are declared records, read from objects only; the notebook of
// a `start` lives in an allocation of its own so that every other action
// stays small.
#pragma once

#include "sync_protocol/cahier_collaboration/target.hpp"
#include "sync_protocol/cahier_vt/notebook.hpp"
#include "sync_protocol/cahier_vt/reserve.hpp"

#include <common/json_codec.hpp>
#include <common/record.hpp>
#include <common/uuid.hpp>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cassert>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace sync_protocol::cahier_collaboration {

/// A value of T held in an allocation of its own, copied whole.
template <class T>
class Boxed {
 public:
  Boxed() : value_(std::make_unique<T>()) {}
  explicit Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}
  Boxed(const Boxed& other) : value_(std::make_unique<T>(*other)) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this != &other) value_ = std::make_unique<T>(*other);
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  ~Boxed() = default;

  T& operator*() {
    assert(value_ && "a moved-from box holds nothing");
    return *value_;
  }
  const T& operator*() const {
    assert(value_ && "a moved-from box holds nothing");
    return *value_;
  }
  T* operator->() { return &**this; }
  const T* operator->() const { return &**this; }

 private:
  std::unique_ptr<T> value_;
};

/// A new state of one reserve, or its deletion, after the `reserve_change`
/// acts named in `parents`.
struct ReserveChange {
  cahier_vt::Reserve reserve;
  std::vector<common::Uuid> parents;
  bool deleted = false;
  std::string reason;  // missing when read: empty
  static const common::Record<ReserveChange>& record();
};

/// The switch to shared pointing, with the whole notebook as it stood.
struct Start {
  Boxed<cahier_vt::CahierVt> snapshot;
  static const common::Record<Start>& record();
};

/// The author of a statement withdraws it.
struct Withdraw {
  common::Uuid statement;
  std::string reason;
  static const common::Record<Withdraw>& record();
};

/// The VT manager settles a target: retains one candidate, or none.
struct Decide {
  Target target;
  std::vector<common::Uuid> candidates;
  std::optional<common::Uuid> retained;
  std::optional<std::string> definition;
  std::vector<common::Uuid> replaces;  // earlier decisions on the target
  std::string reason;
  static const common::Record<Decide>& record();
};

/// The VT manager hands a work share to an agent.
struct Assign {
  Lot lot;
  std::vector<common::Uuid> replaces;  // earlier assignments of the share to the agent
  static const common::Record<Assign>& record();
};

/// The assignee transmits the statements of an assignment.
struct Transmit {
  common::Uuid assignment;
  std::vector<common::Uuid> statements;
  static const common::Record<Transmit>& record();
};

/// The VT manager takes over the statements of another agent's assignment.
struct TakeOver {
  common::Uuid assignment;
  std::vector<common::Uuid> statements;
  std::string reason;
  static const common::Record<TakeOver>& record();
};

/// The variant names, in the order of the alternatives of Action::Content.
inline constexpr std::array<std::string_view, 8> action_types = {
    "reserve_change", "start", "statement", "withdraw", "decide", "assign", "transmit", "take_over",
};

struct Action {
  using Content = std::variant<ReserveChange, Start, Statement, Withdraw, Decide, Assign, Transmit, TakeOver>;
  static_assert(std::variant_size_v<Content> == action_types.size());

  Content content;

  /// The variant's name, as written in "type".
  std::string_view type() const { return action_types[content.index()]; }

  /// Same variant, and every field equal with its own equality.
  friend bool operator==(const Action& a, const Action& b);
};

/// nlohmann's conversions take the action's own roads (the command registry
/// reads arguments with json.get<T>()).
void from_json(const nlohmann::json& in, Action& out);
void to_json(nlohmann::json& out, const Action& value);

}  // namespace sync_protocol::cahier_collaboration

namespace common {

template <class T>
struct Codec<sync_protocol::cahier_collaboration::Boxed<T>> {
  using Box = sync_protocol::cahier_collaboration::Boxed<T>;
  static void read(Source& source, Box& out) { Codec<T>::read(source, *out); }
  static void write(Sink& sink, const Box& value) { Codec<T>::write(sink, *value); }
  static bool equal(const Box& a, const Box& b) { return Codec<T>::equal(*a, *b); }
};

template <>
struct Codec<sync_protocol::cahier_collaboration::Action> {
  static void read(Source& source, sync_protocol::cahier_collaboration::Action& out);
  static void write(Sink& sink, const sync_protocol::cahier_collaboration::Action& value);
  static bool equal(const sync_protocol::cahier_collaboration::Action& a,
                    const sync_protocol::cahier_collaboration::Action& b) {
    return a == b;
  }
};

}  // namespace common
