// The draft files shared by the store's commands and the purge.
#pragma once

#include "cloud/recovery.hpp"

#include <filesystem>

namespace cloud::recovery {

/// "recovery-drafts" under account::root (its refusal unchanged); not created.
std::filesystem::path drafts_folder(shell::App& app);
/// A stored draft: the read's refusal unchanged, Storage through io_error
/// when it is no Draft.
Draft read_draft(const std::filesystem::path& path);

}  // namespace cloud::recovery
