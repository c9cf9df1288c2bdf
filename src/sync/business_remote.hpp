// Central requests made for the front end that store nothing locally: the
// push token of a mobile shell, and the project knowledge that the central
// service holds for a project.
//
//   co_await business_sync::register_push(app, "android", token);
//   json answer = co_await business_sync::project_knowledge_remote(app, {project, "search", query});
//
// Both read the bound organisation with the store held and post through
// send (business.hpp) with the store released.
#pragma once

#include "shell/app.hpp"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace business_sync {

/// The interruption error unless `platform` is exactly "ios" or "android"
/// and `token` holds 16 to 4096 bytes; then commands::locked, the bound
/// organisation (Storage when the workstation is not bound) and POST
/// "/v1/push/register" {organizationId, platform, token}. The answer is
/// dropped.
asio::awaitable<void> register_push(shell::App& app, std::string platform, std::string token);

struct KnowledgeRequest {
  std::string project_id;
  std::string action;  // search, prepare, version, geo_search or geo_plan
  std::optional<std::string> query;
  std::optional<std::string> version_id;
  std::optional<std::string> plan_id;
  std::optional<std::string> expected_sha;
};

/// The central answer of the action's endpoint, unchanged. The interruption
/// error for an unknown action, before anything else. The local session,
/// the project's access and the binding are checked before the request and
/// again after the answer: a moved epoch gives Session "Profil changé ;
/// réponse ignorée.", another binding row the interruption error.
asio::awaitable<nlohmann::json> project_knowledge_remote(shell::App& app, KnowledgeRequest request);

}  // namespace business_sync
