// Scopes, their tagged JSON form and what an access permits.
#include "knowledge/scope.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace knowledge {

// Decides whether an access covers a scope, and converts scopes from and to JSON. A library scope
// needs the library flag; a project scope needs its exact pair of organization and project. The
// reader takes an object with its keys in any order, or an array with the kind first. Since "kind"
// may come late, members met before it are held in ProjectMember and judged once the kind is
// known. The writer produces the object form only.
bool Access::permits(const Scope& scope) const {
  const Scope::Project* project = scope.project();
  if (project == nullptr) return library;
  return projects.contains({project->organization, project->project});
}

}  // namespace knowledge

namespace {

using common::ReadErrorKind;
using common::Source;
using knowledge::Scope;

constexpr std::string_view scope_expected = "struct Scope";

// Which variant a "kind" names; anything but the two exact names is refused.
bool read_is_library(Source& source) {
  const std::string kind = source.read_string("a string");
  if (kind == "library") return true;
  if (kind == "project") return false;
  // No return follows, so this function relies on fail never returning.
  source.fail(ReadErrorKind::unknown_variant, "unknown variant `" + kind + "`, expected `library` or `project`");
}

// One of the two texts of a project scope, met before "kind" may say whether
// the scope is a project at all.
struct ProjectMember {
  std::string_view name;
  std::optional<std::string> text;
  // Held back until take, because a library scope tolerates the repetition.
  bool repeated = false;
  bool not_a_string = false;

  void read(Source& source, std::optional<bool> is_library) {
    if (text.has_value() || not_a_string) {
      // While the kind is unknown the optional is empty and equals neither true nor false, so the
      // error waits.
      if (is_library == false) source.fail(ReadErrorKind::duplicate_field, "duplicate field `" + std::string(name) + "`");
      repeated = true;
    }
    if (is_library == true) {
      source.read_content();  // a library scope ignores it
      return;
    }
    // With a known project the read is unconditional, and a wrong type is reported on the spot.
    // With no kind yet, a value that isn't a string is skipped and remembered.
    if (is_library == false || source.peek() == common::Token::string) {
      text = source.read_string("a string");
      return;
    }
    source.read_content();
    not_a_string = true;
  }

  std::string take(Source& source) {
    // Repetition is tested first: a number, then a string under the same key sets all three
    // members, and the duplicate is what gets reported. The text is moved out, so take serves
    // once.
    if (repeated) source.fail(ReadErrorKind::duplicate_field, "duplicate field `" + std::string(name) + "`");
    if (not_a_string) source.fail(ReadErrorKind::invalid_type, "invalid type for `" + std::string(name) + "`, expected a string");
    if (!text) source.fail(ReadErrorKind::missing_field, "missing field `" + std::string(name) + "`");
    return std::move(*text);
  }
};

void read_scope_array(Source& source, Scope& out) {
  source.begin_array(scope_expected);
  const auto next = [&](std::size_t index) {
    // The index is also the number of elements already read: an array that stops after the
    // organization reports length 2.
    if (!source.next_element())
      source.fail(ReadErrorKind::invalid_length,
                  "invalid length " + std::to_string(index) + ", expected struct Scope with 1 or 3 elements");
  };
  next(0);
  if (read_is_library(source)) {
    source.finish_array(1);
    out = Scope::library();
    return;
  }
  next(1);
  std::string organization = source.read_string("a string");
  next(2);
  std::string project = source.read_string("a string");
  source.finish_array(3);
  out = Scope::of_project(std::move(organization), std::move(project));
}

}  // namespace

void common::Codec<Scope>::read(Source& source, Scope& out) {
  if (source.peek() == Token::array) return read_scope_array(source, out);
  source.begin_object(scope_expected);
  std::optional<bool> is_library;
  ProjectMember organization{"organization"};
  ProjectMember project{"project"};
  // The first unknown key met before the kind; it becomes an error only if the kind turns out to
  // be a project.
  std::optional<std::string> other;
  std::string key;
  while (source.next_key(key)) {
    if (key == "kind") {
      if (is_library.has_value()) source.fail(ReadErrorKind::duplicate_field, "duplicate field `kind`");
      is_library = read_is_library(source);
      if (*is_library == false && other)
        source.fail(ReadErrorKind::unknown_field, "unknown field `" + *other + "`, expected `kind`, `organization` or `project`");
    } else if (key == "organization") {
      organization.read(source, is_library);
    } else if (key == "project") {
      project.read(source, is_library);
    } else {
      if (is_library == false)
        source.fail(ReadErrorKind::unknown_field, "unknown field `" + key + "`, expected `kind`, `organization` or `project`");
      // The value must be consumed even though it is ignored, or the next key couldn't be read.
      source.read_content();
      if (!other) other = key;
    }
  }
  if (!is_library) source.fail(ReadErrorKind::missing_field, "missing field `kind`");
  if (*is_library) {
    out = Scope::library();
    return;
  }
  // Taken in its own statement because the order in which arguments are evaluated is unspecified;
  // this way an error in the organization comes before one in the project.
  std::string organization_text = organization.take(source);
  out = Scope::of_project(std::move(organization_text), project.take(source));
}

void common::Codec<Scope>::write(Sink& sink, const Scope& scope) {
  sink.begin_object();
  // With the kind first, reading the result back never has to hold a member aside.
  sink.key("kind");
  const Scope::Project* project = scope.project();
  if (project == nullptr) {
    sink.string("library");
  } else {
    sink.string("project");
    sink.key("organization");
    sink.string(project->organization);
    sink.key("project");
    sink.string(project->project);
  }
  sink.end_object();
}
