// Declarations of the collaboration records: target, statement, work share,
// the contents of the actions, the act, the received act and the point
// state. Absent optional members are written as null, but for the reserve
// number of a received act.
#include "sync_protocol/cahier_collaboration/event.hpp"

namespace sync_protocol::cahier_collaboration {

// Built at the first call and kept for the life of the program, so the reference stays valid; the
// language makes this first construction safe between threads. The other records below work the
// same way.
const common::Record<Target>& Target::record() {
  static const common::Record<Target> record{"Target", {
      common::required("fiche", &Target::fiche),
      common::required("installation", &Target::installation),
      common::required("operation", &Target::operation),
  }};
  return record;
}

// The JSON key is record while the member is pointing, since a class cannot give a data member the
// name of its static function record.
const common::Record<Statement>& Statement::record() {
  // The definition is required but may be empty, as in statements expanded from a snapshot. The
  // mark of an inherited column signature has a default, so a text without it can still be read.
  static const common::Record<Statement> record{"Statement", {
      common::required("target", &Statement::target),
      common::required("definition", &Statement::definition),
      common::required("record", &Statement::pointing),
      common::optional("signature", &Statement::signature),
      common::optional("reserveId", &Statement::reserve_id),
      common::required("supersedes", &Statement::supersedes),
      common::defaulted("inheritedColumnSignature", &Statement::inherited_column_signature),
  }, common::UnknownFields::refused, common::Forms::object_only};
  return record;
}

// An absent installation has a meaning here: covers then takes the lot to be the whole fiche.
const common::Record<Lot>& Lot::record() {
  static const common::Record<Lot> record{"Lot", {
      common::required("fiche", &Lot::fiche),
      common::optional("installation", &Lot::installation),
      common::required("assignee", &Lot::assignee),
      common::required("assigneeName", &Lot::assignee_name),
  }, common::UnknownFields::refused, common::Forms::object_only};
  return record;
}

// The contents of the actions are named in messages "struct variant
// Action::<Variant>"; the action's reader refuses an array before they see it.

const common::Record<ReserveChange>& ReserveChange::record() {
  // The parents must always be given, because heads_of finds the current changes by them alone; a
  // change that omits a parent would stand as a second head beside it. The reason may be left out,
  // unlike in Withdraw, Decide and TakeOver.
  static const common::Record<ReserveChange> record{"variant Action::ReserveChange", {
      common::required("reserve", &ReserveChange::reserve),
      common::required("parents", &ReserveChange::parents),
      common::required("deleted", &ReserveChange::deleted),
      common::defaulted("reason", &ReserveChange::reason),
  }, common::UnknownFields::refused, common::Forms::object_only};
  return record;
}

const common::Record<Start>& Start::record() {
  // The snapshot is required because the expansion dereferences it without a test.
  static const common::Record<Start> record{"variant Action::Start", {
      common::required("snapshot", &Start::snapshot),
  }, common::UnknownFields::refused, common::Forms::object_only};
  return record;
}

const common::Record<Withdraw>& Withdraw::record() {
  // Names a single statement by its id, which may also be that of an implied one. point_states
  // heeds it only if the act is not late.
  static const common::Record<Withdraw> record{"variant Action::Withdraw", {
      common::required("statement", &Withdraw::statement),
      common::required("reason", &Withdraw::reason),
  }, common::UnknownFields::refused, common::Forms::object_only};
  return record;
}

const common::Record<Decide>& Decide::record() {
  // Two members may be null with a meaning of their own: no retained id settles the point without
  // any statement, and no definition fits a target whose operation no longer resolves. The
  // candidates are compared as a set, so their order in the text is free.
  static const common::Record<Decide> record{"variant Action::Decide", {
      common::required("target", &Decide::target),
      common::required("candidates", &Decide::candidates),
      common::optional("retained", &Decide::retained),
      common::optional("definition", &Decide::definition),
      common::required("replaces", &Decide::replaces),
      common::required("reason", &Decide::reason),
  }, common::UnknownFields::refused, common::Forms::object_only};
  return record;
}

const common::Record<Assign>& Assign::record() {
  // The new lot does not push out older ones by itself: assignments_in_force drops only those
  // listed in replaces, so two lots on the same fiche can both be in force.
  static const common::Record<Assign> record{"variant Action::Assign", {
      common::required("lot", &Assign::lot),
      common::required("replaces", &Assign::replaces),
  }, common::UnknownFields::refused, common::Forms::object_only};
  return record;
}

const common::Record<Transmit>& Transmit::record() {
  // Has no part in the state of a point: point_states reads only statements, withdrawals and
  // decisions.
  static const common::Record<Transmit> record{"variant Action::Transmit", {
      common::required("assignment", &Transmit::assignment),
      common::required("statements", &Transmit::statements),
  }, common::UnknownFields::refused, common::Forms::object_only};
  return record;
}

const common::Record<TakeOver>& TakeOver::record() {
  // Carries what Transmit does plus a required reason, and leaves the point states alone in the
  // same way.
  static const common::Record<TakeOver> record{"variant Action::TakeOver", {
      common::required("assignment", &TakeOver::assignment),
      common::required("statements", &TakeOver::statements),
      common::required("reason", &TakeOver::reason),
  }, common::UnknownFields::refused, common::Forms::object_only};
  return record;
}

const common::Record<Event>& Event::record() {
  // The id is what other acts refer to when they withdraw, replace or retain, and what WorkingList
  // sorts by. The time is read as RFC 3339 in statement_holds, where a text that does not parse
  // keeps a statement from standing without a decision.
  static const common::Record<Event> record{"Event", {
      common::required("id", &Event::id),
      common::required("cahierId", &Event::cahier_id),
      common::required("actor", &Event::actor),
      common::required("actorName", &Event::actor_name),
      common::required("at", &Event::at),
      common::required("action", &Event::action),
  }};
  return record;
}

const common::Record<Received>& Received::record() {
  // The late flag weighs differently by action: a late statement stays a candidate but flags its
  // point, a late assignment is ignored, and a late reserve change counts in full. For one
  // reserve, the first act that carries a reserve number sets it.
  static const common::Record<Received> record{"Received", {
      common::required("event", &Received::event),
      common::required("receivedAt", &Received::received_at),
      common::required("late", &Received::late),
      common::optional("reserveNumber", &Received::reserve_number).omit_when_empty(),
  }};
  return record;
}

const common::Record<PointState>& PointState::record() {
  // A reason goes with needsReview, as point_states sets both together. An empty retained does not
  // imply the flag: a decision that retains none leaves both empty.
  static const common::Record<PointState> record{"PointState", {
      common::required("target", &PointState::target),
      common::required("candidates", &PointState::candidates),
      common::optional("retained", &PointState::retained).required_in_array(),
      common::required("needsReview", &PointState::needs_review),
      common::optional("reason", &PointState::reason).required_in_array(),
  }};
  return record;
}

}  // namespace sync_protocol::cahier_collaboration
