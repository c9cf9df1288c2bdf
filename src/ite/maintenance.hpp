// The ITE maintenance sheet: the text of every cell of one zone's sheet, and
// the XLSX workbook written from the embedded template with those texts, the
// wiring diagram (ite/wiring.hpp), the further readings and the logo.
//
//   ite::Calculation result = ite::calculate(inputs);
//   ite::maintenance::Values cells = ite::maintenance::field_values(inputs, result);
//   std::string xlsx = ite::maintenance::render_with_releves(inputs, result, readings, logo);
//
// Everything here is a pure function of its arguments: no file, table or
// state, safe on any thread. A defect of the embedded data or the template
// is error(), Storage "Impossible de préparer la fiche Excel de maintenance.".
#pragma once

#include "common/record.hpp"
#include "domain/app_error.hpp"
#include "ite/calculation.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ite::maintenance {

/// Cell name → text, plus "STATUS"; plain texts, escaped by the writers.
using Values = std::map<std::string, std::string>;

/// (row, input name) of each reading cell of column L, in cell-name order.
using ReleveRows = std::vector<std::pair<std::uint32_t, std::string>>;

/// The company logo: a JPEG picture and its size in pixels.
struct IteLogo {
  std::vector<std::uint8_t> jpeg;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  static const common::Record<IteLogo>& record();
  friend bool operator==(const IteLogo& a, const IteLogo& b) { return common::record_equal(a, b); }
};

/// Further readings beside the zone's own column L.
inline constexpr std::size_t max_releves = 20;
/// Largest logo picture accepted.
inline constexpr std::size_t max_logo_bytes = 4u << 20;

/// Storage "Impossible de préparer la fiche Excel de maintenance.".
domain::AppError error();

/// Refuses (Validation) a logo that is not a JPEG picture of at most
/// max_logo_bytes with a non-zero size.
void check_logo(const IteLogo& logo);

/// The embedded cell binding table.
std::string_view binding_document();

Values field_values(const Inputs& inputs, const Calculation& calculation);
/// The same over the binding table `document`.
Values field_values(const Inputs& inputs, const Calculation& calculation, std::string_view document);

ReleveRows releve_rows();
ReleveRows releve_rows(std::string_view document);

/// One reading's text for the reading cell of `row` bound to `input`.
std::string releve_value(std::uint32_t row, std::string_view input, std::string_view raw);

/// Whether the BET ("bet") or RUTA ("ruta") sits on a plate (true) or a
/// chassis (false); nothing when the inputs do not tell.
std::optional<bool> on_plate(const Inputs& inputs, std::string_view prefix);

/// A reception resistance measured without its stabilisation.
bool reception_unstabilised(const Inputs& inputs);

/// A decimal number with a comma or a point; nothing unless finite.
std::optional<double> parse_decimal(std::string_view text);

/// A calculation value as cell text: numbers with a decimal comma, arrays
/// joined by " / ", texts as they are, anything else empty.
std::string text(const nlohmann::json& value);

/// `text` fit for XML content: control characters other than tab, line feed
/// and carriage return dropped, & < > as entities.
std::string escaped(std::string_view text);
/// `escaped(text)` written at the end of `out`.
void append_escaped(std::string& out, std::string_view text);

/// The raw value of `key`, or the empty text.
std::string_view raw(const Inputs& inputs, std::string_view key);

// The workbook (ite/maintenance_workbook.cpp).

/// One zone's workbook, with the company logo in place of the product's.
std::string render_logo(const Inputs& inputs, const Calculation& calculation, const std::optional<IteLogo>& logo);

/// The same with up to 20 further readings in columns M to AF.
std::string render_with_releves(const Inputs& inputs, const Calculation& calculation,
                                const std::vector<Inputs>& releves, const std::optional<IteLogo>& logo);

/// One worksheet per zone, without logo.
std::string render_collection(const std::vector<std::pair<Inputs, Calculation>>& zones);

/// Replaces the cell `cell` of `sheet` by an inline string holding `text`.
void set_inline(std::string& sheet, std::string_view cell, std::string_view text, std::optional<std::uint32_t> format);

/// Gives each reading row the blue copy of its column-L cell format, adding
/// the fonts and formats it needs to `styles`; row → format index.
std::map<std::uint32_t, std::uint32_t> blue_styles(std::string& styles, std::string_view sheet, const ReleveRows& rows);

struct Elements {
  std::size_t content_start = 0;
  std::size_t content_end = 0;
  std::vector<std::string_view> items;
};
/// The items `item` inside the first element `container` of `xml`.
Elements elements(std::string_view xml, std::string_view container, std::string_view item);

/// The embedded template package.
std::string_view template_package();

}  // namespace ite::maintenance
