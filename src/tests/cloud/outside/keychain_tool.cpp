// A command-line face of the central account's keychain layer and of profile
// activation for the outside check, which runs it against a real Secret
// Service (gnome-keyring under its own D-Bus session) and reads what it
// wrote with secret-tool:
//
//   keychain_tool <data-dir> <permit-key.pem> service         the keychain service name
//   keychain_tool <data-dir> <permit-key.pem> save <vault.json>
//                 saves the vault under its vault id; prints the vault id
//   keychain_tool <data-dir> <permit-key.pem> read <account>  the item as hex, or "none"
//   keychain_tool <data-dir> <permit-key.pem> read-vault <account>
//                 the vault's subject, or the refusal
//   keychain_tool <data-dir> <permit-key.pem> write <account> <hex>
//   keychain_tool <data-dir> <permit-key.pem> activate <vault.json> <text>
//                 activates the profile online, writes <text> into a users
//                 row in an open transaction, prints "written", waits for a
//                 line on standard input, commits, prints "committed", waits
//                 for another line and exits
//
// The central service is https://api.example.test with the issuer
// https://id.example.test/realms/corvantile; the permit key is the PEM file's.
// A refusal prints its message and exits with status 3. Log lines go to
// standard error.
#include "cloud/activation.hpp"
#include "cloud/cloud.hpp"
#include "account/guard.hpp"
#include "cloud/vault.hpp"
#include "startup/database.hpp"
#include "domain/app_error.hpp"
#include "platform/keychain.hpp"
#include "shell/app.hpp"
#include "shell/app_state.hpp"

#include "common/record.hpp"

#include <fmt/format.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (const std::uint8_t byte : bytes) out += fmt::format("{:02x}", byte);
  return out;
}

std::vector<std::uint8_t> unhex(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: keychain_tool <data-dir> <permit-key.pem> <command> ...\n";
    return 2;
  }
  const std::string command = argv[3];
  // Log lines go to standard error; standard output carries the answers only.
  spdlog::set_default_logger(spdlog::stderr_logger_mt("keychain_tool"));
  try {
    const cloud::Config config{"https://api.example.test", "https://id.example.test/realms/corvantile", false,
                               read_file(argv[2])};
    const auto central = cloud::init(argv[1], false, {.identifier = "com.corvantile.studio", .config = config});
    const std::string service = *cloud::vault_service();
    auto& keychain = platform::keychain::current();
    if (command == "service") {
      std::cout << service << '\n';
    } else if (command == "save" && argc == 5) {
      const auto vault = common::from_text<cloud::Vault>(read_file(argv[4]));
      const std::string id = cloud::vault_id(config, vault.subject);
      cloud::save_vault(id, vault);
      std::cout << id << '\n';
    } else if (command == "read" && argc == 5) {
      const auto item = keychain.read(service, argv[4]);
      std::cout << (item ? hex(item->bytes()) : "none") << '\n';
    } else if (command == "read-vault" && argc == 5) {
      const auto vault = cloud::read_vault(argv[4]);
      std::cout << (vault ? vault->subject : "none") << '\n';
    } else if (command == "write" && argc == 6) {
      keychain.write(service, argv[4], unhex(argv[5]));
    } else if (command == "activate" && argc == 6) {
      shell::App app(1, 1);
      app.states().manage(central);
      app.states().manage(std::make_shared<shell::AppState>(startup::open_database(":memory:")));
      auto vault = common::from_text<cloud::Vault>(read_file(argv[4]));
      cloud::activate(app, config, vault, account::EPOCH.load(), true);
      auto& state = *app.states().find<shell::AppState>();
      std::string line;
      state.with_store("broken", [&](shell::Store& store) {
        store.connection.execute_batch("BEGIN");
        for (int i = 0; i < 200; ++i)
          store.connection.execute(
              "INSERT INTO users(id,first_name,last_name,username,password_hash,role,created_at) "
              "VALUES(?1,?2,?2,?1,'x','reader','2026-01-01T00:00:00Z')",
              fmt::format("marker-{}", i), argv[5]);
        std::cout << "written" << std::endl;
        std::getline(std::cin, line);
        store.connection.execute_batch("COMMIT");
      });
      std::cout << "committed" << std::endl;
      std::getline(std::cin, line);
    } else {
      std::cerr << "unknown command\n";
      return 2;
    }
    return 0;
  } catch (const domain::AppError& error) {
    std::cout << error.message() << '\n';
    return 3;
  } catch (const platform::keychain::Failure& failure) {
    std::cout << "keychain: " << failure.what() << '\n';
    return 3;
  }
}
