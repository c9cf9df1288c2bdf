// The worked example of the ITE calculation: a 1.5 kV birail zone of 800 m
// mounted on the line, with a CIT 1400CT1 termination, one measurement
// and a shunt; it computes in full ("À VÉRIFIER", no issue).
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

}  // namespace ite_testing
