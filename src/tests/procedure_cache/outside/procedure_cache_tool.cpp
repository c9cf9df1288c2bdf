// A command-line face of the procedure cache for the outside checks.
//
//   procedure_cache_tool migrate <database>
//        opens (creates) the database at the program's schema version
//   procedure_cache_tool hydrate <database>
//        documents on standard input, separated by NUL bytes; each is read
//        and its detached images filled from procedure_image_cache: the
//        compact document, or "refused: <message>"; answers separated by NUL
//   procedure_cache_tool purge <database>
//        digests on standard input, one a line: their source PDFs erased
//        from procedure_source_cache with secure deletion
#include "startup/database.hpp"
#include "domain/app_error.hpp"
#include "procedure_cache/hydration.hpp"
#include "procedure_cache/purged_sources.hpp"

#include <common/record.hpp>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace {

std::string read_stdin() {
  std::string text;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) text.append(buffer, n);
  return text;
}

std::string hydrate(const sqlite::Connection& db, std::string_view text) {
  try {
    auto document = common::from_text<reference_protocol::procedures::Document>(text);
    if (const auto refusal = procedure_cache::hydrate(db, document)) return "refused: " + std::string(*refusal);
    return common::to_text(document);
  } catch (const common::ReadError& error) {
    return "refused: " + std::string(error.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (argc != 3 || (command != "migrate" && command != "hydrate" && command != "purge")) {
    std::cerr << "usage: procedure_cache_tool migrate|hydrate|purge <database>\n";
    return 2;
  }
  // Standard output carries the answers; the program's log goes to standard error.
  spdlog::set_default_logger(spdlog::stderr_logger_mt("procedure_cache_tool"));
  try {
    sqlite::Connection db = startup::open_database(argv[2]);
    if (command == "migrate") return 0;
    const std::string input = read_stdin();
    if (command == "purge") {
      std::set<std::string> digests;
      std::istringstream lines(input);
      for (std::string line; std::getline(lines, line);) digests.insert(line);
      procedure_cache::purge_cached_sources(db, digests);
      return 0;
    }
    for (std::size_t start = 0, index = 0; start <= input.size(); ++index) {
      const std::size_t end = std::min(input.find('\0', start), input.size());
      if (index > 0) std::cout << '\0';
      std::cout << hydrate(db, std::string_view(input).substr(start, end - start));
      start = end + 1;
    }
    return 0;
  } catch (const domain::AppError& error) {
    std::cerr << error.diagnostic() << "\n";
    return 1;
  }
}
