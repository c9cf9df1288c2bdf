// Placeholder records of the payload kinds still without their declaration.
#include "sync_protocol/unmodelled.hpp"

namespace sync_protocol {

void read_unmodelled(common::Source& source, nlohmann::json& out, std::string_view name) {
  const common::Token token = source.peek();
  if (token != common::Token::object && token != common::Token::array) source.invalid_type("struct " + std::string(name));
  source.read_json(out);
}

}  // namespace sync_protocol
