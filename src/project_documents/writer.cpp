// The opening of a writing command, apart from the stored forms so that the
// readers of received records link without the shell.
#include "project_documents/project_documents.hpp"

#include "projects/projects.hpp"
#include "shell/security_session.hpp"

namespace project_documents {

domain::User writer(shell::Store& store, std::string_view project_id) {
  const domain::User user = security::current(store);
  projects::writer(user);
  projects::active_project(store.connection, project_id, store.clock().unix_seconds());
  return user;
}

}  // namespace project_documents
