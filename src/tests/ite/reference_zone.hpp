// The worked example of the ITE calculation: a 1.5 kV birail zone of 800 m
// mounted on the line, with a CIT 1400CT1 termination, one measurement
// and a shunt; it computes in full ("À VÉRIFIER", no issue). Its verified
// form has every measurement and the visa.
#pragma once

#include "ite/calculation.hpp"

namespace ite_testing {

inline ite::Inputs reference_zone() {
  return {{"line", "Ligne 830000"},
          {"post", "Poste 12"},
          {"zone", "Z12"},
          {"electrification", "1,5KV"},
          {"mounting", "Ligne"},
          {"technology", "Birail"},
          {"termination", "CIT 1400CT1"},
          {"betType", "N.S1-BET-24-CC-4F"},
          {"frequency", "F2"},
          {"kmStart", "12,000"},
          {"kmEnd", "12,800"},
          {"resistanceEmission", "4"},
          {"resistanceReception", "5"},
          {"shunt", "0,15 Ω"},
          {"measured_uvePlus", "70"}};
}

/// The reference zone with its seven measurements inside their ranges and
/// the technical visa confirmed: it grades "VÉRIFIÉ", so it may be published.
inline ite::Inputs verified_zone() {
  ite::Inputs inputs = reference_zone();
  inputs.insert_or_assign("measured_uvePlus", "108");
  inputs.insert({{"measured_uveMinus", "13"}, {"measured_uvrPlus", "20,0"}, {"measured_uvrMinus", "12"},
                 {"measured_u1", "8"}, {"measured_u2", "41"}, {"measured_cadence", "189"},
                 {"technicalVisa", "Validé par agent qualifié"}, {"visaAgent", "J. Martin"},
                 {"visaDate", "2026-12-17"}});
  return inputs;
}

}  // namespace ite_testing
