// management_collection and management_collection_cancel: the reading of a
// management PDF into its collection, and the stop of a running reading.
#include "collection/reading/reading.hpp"

#include "shell/registry.hpp"

namespace commands {
namespace {

asio::awaitable<::management::DocumentView> management_collection(shell::App& app, std::string id,
                                                                 std::string version_id) {
  co_return co_await collection::management_collection(app, std::move(id), std::move(version_id));
}

void management_collection_cancel(std::string id) { collection::cancel(id); }

}  // namespace

void register_collection(shell::Registry& registry) {
  registry.serve("management_collection", &management_collection);
  registry.serve("management_collection_cancel", &management_collection_cancel);
}

}  // namespace commands
