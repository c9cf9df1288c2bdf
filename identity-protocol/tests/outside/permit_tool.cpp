// A command-line face of the permit check for the outside check, which signs
// permits with the openssl command:
//
//   permit_tool <key.pem> <session.json> <now> <observed>
//
// reads a signed permit (JSON) on standard input, verifies it with the PEM
// key and answers "covers" or "does not cover" for the session at `now`
// (both Unix seconds); a refused permit answers its refusal text with exit
// status 3. The session file holds the PermitSession's fields by their
// JSON names (environment, issuer, subject, accountId, deviceId,
// organizationId, authorizationRevision).
#include "identity_protocol/offline.hpp"

#include "common/verifying_key.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string read_all(std::istream& in) {
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: permit_tool <key.pem> <session.json> <now> <observed>\n";
    return 2;
  }
  std::ifstream pem_file(argv[1]);
  std::ifstream session_file(argv[2]);
  const auto key = common::public_key(read_all(pem_file));
  if (!key) {
    std::cout << key.error().message << '\n';
    return 2;
  }
  const auto fields = nlohmann::json::parse(read_all(session_file));
  const identity_protocol::PermitSession session{
      fields.at("environment"), fields.at("issuer"),         fields.at("subject"),
      fields.at("accountId"),   fields.at("deviceId"),       fields.at("organizationId"),
      fields.at("authorizationRevision")};
  try {
    const auto wrapper = common::from_text<identity_protocol::SignedPermit>(read_all(std::cin));
    const auto permit = identity_protocol::offline::verify(wrapper, *key);
    std::cout << (permit.allows_session(session, std::stoll(argv[3]), std::stoll(argv[4])) ? "covers"
                                                                                             : "does not cover")
              << '\n';
    return 0;
  } catch (const identity_protocol::offline::Refusal& refusal) {
    std::cout << refusal.message() << '\n';
    return 3;
  } catch (const common::ReadError& error) {
    std::cout << "wrapper refused: " << error.what() << '\n';
    return 3;
  }
}
