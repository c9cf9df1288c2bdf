// A command-line face of the protocol library for the outside checks, which
// drive it from python3 with bytes made by independent tools.
//
//   protocol_tool catalogs   catalogues on standard input, separated by NUL
//                            bytes (JSON text holds none); each is read
//                            strictly (cap 8,388,608) and written back
//                            compactly, or answered "refused: <message>";
//                            the answers are separated by NUL bytes too
//   protocol_tool key        PEM text on standard input: "accepted", or the
//                            refusal's message and exit status 3
//   protocol_tool envelope <key.pem> <cap>
//                            a signed envelope on standard input: the payload
//                            bytes, or the refusal's message and exit status 3
//   protocol_tool validate   catalogues on standard input, separated by NUL
//                            bytes; each is read strictly (cap 8,388,608) and
//                            validated: "accepted" or the refusal's message,
//                            the answers separated by NUL bytes
//   protocol_tool pdf        a file on standard input: its page count, or the
//                            refusal's message and exit status 3
#include "reference_protocol/catalog.hpp"
#include "reference_protocol/decode.hpp"
#include "reference_protocol/envelope.hpp"
#include "reference_protocol/pdf.hpp"
#include "common/verifying_key.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

constexpr int refused = 3;

std::string read_stdin() {
  std::string text;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) text.append(buffer, n);
  return text;
}

// Answers each NUL-separated catalogue of `input` with `answer`.
template <class Answer>
void each_catalog(std::string_view input, Answer answer) {
  for (std::size_t start = 0, index = 0; start <= input.size(); ++index) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    if (index > 0) std::cout << '\0';
    answer(reference_protocol::decode<reference_protocol::Catalog>(input.substr(start, end - start), 8388608));
    start = end + 1;
  }
}

void rewrite_catalogs(std::string_view input) {
  each_catalog(input, [](const auto& catalog) {
    if (catalog)
      std::cout << common::to_text(*catalog);
    else
      std::cout << "refused: " << catalog.error().message;
  });
}

void validate_catalogs(std::string_view input) {
  each_catalog(input, [](const auto& catalog) {
    if (!catalog) {
      std::cout << catalog.error().message;
      return;
    }
    const auto valid = catalog->validate();
    std::cout << (valid ? std::string_view("accepted") : valid.error().message);
  });
}

int refuse(const reference_protocol::Error& error) {
  std::cout << error.message;
  return refused;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "catalogs") {
    rewrite_catalogs(read_stdin());
    return 0;
  }
  if (command == "validate") {
    validate_catalogs(read_stdin());
    return 0;
  }
  if (command == "pdf") {
    const auto pages = reference_protocol::pdf::validate_pdf(read_stdin());
    if (!pages) return refuse(pages.error());
    std::cout << *pages;
    return 0;
  }
  if (command == "key") {
    const auto key = common::public_key(read_stdin());
    if (!key) return refuse({key.error().message});
    std::cout << "accepted";
    return 0;
  }
  if (command == "envelope" && argc == 4) {
    std::ifstream pem_file(argv[2], std::ios::binary);
    std::stringstream pem;
    pem << pem_file.rdbuf();
    const auto key = common::public_key(pem.str());
    if (!key) return refuse({key.error().message});
    const auto payload = reference_protocol::verify_payload_within(read_stdin(), *key, std::stoull(argv[3]));
    if (!payload) return refuse(payload.error());
    std::cout << *payload;
    return 0;
  }
  std::cerr << "usage: protocol_tool catalogs | validate | pdf | key | envelope <key.pem> <cap>\n";
  return 2;
}
