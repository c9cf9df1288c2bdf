// To whom knowledge belongs (the common library, or one project of one
// organisation) and what a caller may see of it.
//
// JSON form of a scope: an object tagged by "kind", which may stand anywhere
// among its members; {"kind":"library"} (other members of a library scope are
// read and ignored) or {"kind":"project","organization":"…","project":"…"}
// (nothing else). Also read from the array ["library"] or
// ["project", organization, project]. Written with "kind" first.
#pragma once

#include "common/json_codec.hpp"

#include <set>
#include <string>
#include <utility>
#include <variant>

namespace knowledge {

struct Scope {
  struct Library {
    friend bool operator==(const Library&, const Library&) = default;
  };
  struct Project {
    std::string organization;
    std::string project;
    friend bool operator==(const Project&, const Project&) = default;
  };

  std::variant<Library, Project> value;

  static Scope library() { return {}; }
  static Scope of_project(std::string organization, std::string project) {
    return {Project{std::move(organization), std::move(project)}};
  }
  bool is_library() const { return std::holds_alternative<Library>(value); }
  /// The project, or null for the library scope.
  const Project* project() const { return std::get_if<Project>(&value); }

  /// Byte-for-byte equality of the identifiers; the library equals only itself.
  friend bool operator==(const Scope&, const Scope&) = default;
};

/// What a caller may see; built by the commands from the signed-in user's rights.
struct Access {
  std::set<std::pair<std::string, std::string>> projects;  // (organization, project)
  bool library = false;

  bool permits(const Scope& scope) const;
};

}  // namespace knowledge

template <>
struct common::Codec<knowledge::Scope> {
  static void read(Source& source, knowledge::Scope& out);
  static void write(Sink& sink, const knowledge::Scope& scope);
  static bool equal(const knowledge::Scope& a, const knowledge::Scope& b) { return a == b; }
};
