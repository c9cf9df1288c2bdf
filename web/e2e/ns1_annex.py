#!/usr/bin/env python3
"""Writes a clean NS1 annex for the catalogue page walk: the legend (planches 1
to 3, a copy for ACME until 31/12/2027) and two boards of material rows without
anomaly, drawn with the operators of the readers' fixtures; and, when asked, an
MT02438 of two pages whose first is an identification sheet giving the symbols
of NS1-C 12 and NS1-R 40. Usage: ns1_annex.py <annex.pdf> [<mt02438.pdf>]"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "src" / "ns1" / "fixtures"))
from make_pdfs import LEFT, LEGEND, board_page, pdf, sheet, show  # noqa: E402

BOARDS = {
    2: [({0: "Relais de voie", 1: "NS1-C 12", 2: "1", 3: "2", 4: "NS1-12", 5: "1"}, ""),
        ({0: "Relais auxiliaire", 1: "NS1-R 40", 2: "2", 3: "1", 4: "NS1-40", 5: "0"}, ""),
        ({0: "Relais temporisé", 1: "NS1-T 7", 2: "3", 3: "1", 4: "NS1-7", 5: "2"}, "")],
    3: [({0: "Coffret", 1: "NS1-K 3", 2: "1", 3: "4", 4: "NS1-K3", 5: "0"}, ""),
        ({0: "Bloc de jonction", 1: "NS1-B 9", 2: "2", 3: "1", 4: "NS1-B9", 5: "1"}, "")],
}

SHEET = [("DÉSIGNATION", "NS1-C 12", ["7.954.", "0230"], "ACME Signal"),
         ("DÉSIGNATION", "NS1-R 40", ["7.954.0410"], "Relayeur")]

legend = "\n".join(show(LEFT, 560 - 12 * index, part, 8) for index, part in enumerate(LEGEND.format(last=3).split(". ")))
Path(sys.argv[1]).write_bytes(pdf([legend] + [board_page(number, rows) for number, rows in BOARDS.items()]))
if len(sys.argv) > 2:
    Path(sys.argv[2]).write_bytes(pdf([sheet(SHEET), show(60, 560, "Sommaire des fiches", 12)]))
