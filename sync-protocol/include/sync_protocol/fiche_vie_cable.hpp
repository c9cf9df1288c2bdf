// Cable life sheets, cable settings and cable types: the payload kinds
// "fiche_vie_cable", "cable_settings" and "cable_type", and the parts of a
// sheet.
#pragma once

#include "sync_protocol/fiche_vie_cable/cable_type.hpp"
#include "sync_protocol/fiche_vie_cable/fiche.hpp"
#include "sync_protocol/fiche_vie_cable/parts.hpp"
