#!/usr/bin/python3
"""Writes the report template workbooks of web/templates/xlsx/.

These are our own printable layouts of the maintenance forms. Run with Debian's
python3 (python3-openpyxl, python3-pil) when a layout changes:
    /usr/bin/python3 web/templates/author/make_workbooks.py
"""

import json
import os
import sys

from openpyxl.utils import get_column_letter as L

sys.path.insert(0, os.path.dirname(__file__))
from common import HEAD_FILL, INK, LABEL_FILL, Sheet, cust_geom, new_book, placeholder_png, save, shape  # noqa: E402

OUT = os.path.join(os.path.dirname(__file__), "..", "xlsx")
A4, A3 = 9, 8


def col(n):
    return L(n)


def logo(sheet, anchor="A1", w=110, h=46):
    sheet.logo(placeholder_png(w, h), anchor, w, h)


def header(sheet, title, last_col, logo_cols=3, height=34, row=1, subtitle=None):
    logo(sheet, "A%d" % row, w=int(sheet.ws.column_dimensions["A"].width * 7 * logo_cols), h=int(height * 4 / 3) - 4)
    sheet.put(f"{col(logo_cols + 1)}{row}:{last_col}{row}", title, "title")
    sheet.heights({row: height})


# ---------------------------------------------------------------- alimentations
def alimentations():
    wb = new_book()
    s = Sheet(wb, "Alimentation_LGV+", 25, 16, width=9, height=18, paper=A4, orientation="landscape", first=True)
    s.widths({"A": 5, "B": 11, "C:H": 8.5, "I:L": 5.5, "M:O": 12, "P": 16})
    header(s, "FICHE DE MAINTENANCE – ALIMENTATIONS DU POSTE (LGV+)", "P", logo_cols=2, height=40)
    s.put("A2:C2", "Poste / ligne :")
    s.field("D2:L2")
    s.put("M2", "Système :")
    s.field("N2:P2")
    s.put("A3:C3", "Alimentation :")
    s.field("D3:F3")
    s.put("G3", "Module :")
    s.field("H3:L3")
    s.put("M3", "Armoire :")
    s.field("N3:P3")
    s.heights({4: 8, 5: 20, 6: 46, 7: 16})
    s.put("A5:A7", "N°", "head")
    s.put("B5:B7", "Date", "head")
    s.put("C5:H5", "Tensions mesurées (V)", "head")
    for c, label, lim in zip("CDEFGH", ["+5 V", "+12 V", "−12 V", "24 V poste", "24 V ligne", "48 V"],
                             ["4,92 à 5,25", "11,4 à 12,6", "−12,6 à −11,4", "21,5 à 28,8", "22,8 à 25,2", "45,6 à 50,4"]):
        s.put(f"{c}6", label, "head")
        s.put(f"{c}7", lim, "note", al=dict(h="center", v="center", wrap=False, shrink=True), border="thin")
    s.put("I5:L5", "Nature de l’intervention", "head")
    for c, label in zip("IJKL", ["Maintenance préventive", "Maintenance corrective", "Contrôle", "Autres"]):
        s.put(f"{c}6:{c}7", label, "headv")
    s.put("M5:O7", "Observations", "head")
    s.put("P5:P7", "Nom et visa", "head")
    for r in range(8, 25):
        s.put(f"A{r}", r - 7, "textc")
        s.field(f"B{r}", "date")
        for c in "CDEFGH":
            s.field(f"{c}{r}", "value")
        for c in "IJKL":
            s.field(f"{c}{r}", "check")
        s.field(f"M{r}:O{r}", "text", al=dict(v="top"))
        s.field(f"P{r}", "name")
    s.put("A25:P25", "Cocher d’une croix la nature de l’intervention.", "note")
    save(wb, [s], f"{OUT}/alimentations.xlsx")


# ---------------------------------------------------------------- alizet-mca
def alizet_mca():
    wb = new_book()
    s = Sheet(wb, "ALIZET_MCA_LGV+", 23, 17, width=8, height=19, paper=A4, orientation="landscape", fit=True,
              first=True)
    s.widths({"A": 4, "B:C": 6.5, "D:F": 8, "G": 9, "H:J": 8, "K": 9, "L:N": 9, "O:Q": 7})
    header(s, "ARMOIRE ALIZET ET CHARGEUR MCA – FICHE DE MAINTENANCE (LGV+)", "Q", logo_cols=3, height=40)
    s.put("A2:D2", "Ligne :")
    s.field("E2:J2")
    s.put("K2", "Poste :")
    s.field("L2:Q2")
    s.put("A3:D3", "Localisation :")
    s.field("E3:F3")
    s.put("G3:J3", None, "field", font=dict(sz=9, b=True))
    s.put("K3", "Capacité :", al=dict(wrap=False, shrink=True))
    s.field("L3")
    s.put("M3:Q3", None, "field", font=dict(sz=9, b=True))
    s.put("A4:E4", "Date de fiabilisation :")
    s.field("F4:J4", "date")
    s.put("K4", "Shunt batt. :", al=dict(wrap=False, shrink=True))
    s.field("L4:M4")
    s.put("N4", "Shunt util. :", al=dict(wrap=False, shrink=True))
    s.field("O4:Q4")
    s.heights({5: 8, 6: 20, 7: 48, 8: 16})
    s.put("A6:A8", "N°", "head")
    s.put("B6:C8", "Date", "head")
    s.put("D6:F6", "Contrôles", "head")
    for c, label in zip("DEF", ["Examen visuel", "Chargeur MCA", "Redresseur"]):
        s.put(f"{c}7:{c}8", label, "headv")
    s.put("G6:G8", "Tension de floating (V)", "head")
    s.put("H6:J6", "Contrôles", "head")
    for c, label in zip("HIJ", ["Alarmes", "Convertisseurs", "Onduleur"]):
        s.put(f"{c}7:{c}8", label, "headv")
    s.put("K6:K8", "Autres", "headv")
    s.put("L6:N8", "Observations", "head")
    s.put("O6:Q8", "Nom et visa", "head")
    for r in range(9, 18):
        s.put(f"A{r}", r - 8, "textc")
        s.field(f"B{r}:C{r}", "date")
        for c in "DEFHIJK":
            s.field(f"{c}{r}", "check")
        s.field(f"G{r}", "value")
        s.field(f"L{r}:N{r}", "text", al=dict(v="top"))
        s.field(f"O{r}:Q{r}", "name")
    s.put("A19:Q19", "Notes", "section")
    s.put("A20:Q21", None, "para", border="thin")
    s.put("A22:Q23", "Fiche à conserver dans le local où se situe l’ALIZET. Cocher d’une croix chaque contrôle "
          "satisfaisant ; décrire toute anomalie dans les observations.", "note")
    save(wb, [s], f"{OUT}/alizet-mca.xlsx")


# ---------------------------------------------------------------- annonce
def annonce_block(s, b):
    s.put(f"A{b}", "Année", "labelc")
    s.put(f"B{b}:D{b}", "Année du relevé :", "label")
    s.field(f"E{b}:I{b}", "fieldc", font=dict(b=True))
    s.put(f"J{b}:L{b}", "Année du relevé :", "label")
    s.field(f"M{b}:Q{b}", "fieldc", font=dict(b=True))
    s.put(f"A{b + 1}:A{b + 2}", "Point d’annonce", "head")
    for first in ("B", "J"):
        c0 = ord(first) - 64
        labels = ["U 24 V", "U 220 V", "Isolement (Ω)", "Observations", None, "Essai", "KLE", "M"]
        for k, label in enumerate(labels):
            if label is None:
                continue
            c = col(c0 + k)
            if label == "Observations":
                s.put(f"{c}{b + 1}:{col(c0 + k + 1)}{b + 2}", label, "head")
            else:
                s.put(f"{c}{b + 1}:{c}{b + 2}", label, "head")
    for r in range(b + 3, b + 11):
        s.field(f"A{r}", "text")
        for first in ("B", "J"):
            c0 = ord(first) - 64
            s.field(f"{col(c0)}{r}", "value1")
            s.field(f"{col(c0 + 1)}{r}", "value1")
            s.field(f"{col(c0 + 2)}{r}", "value1")
            for k in (5, 6, 7):
                s.field(f"{col(c0 + k)}{r}", "check")
    s.put(f"E{b + 3}:F{b + 10}", None, "text", al=dict(v="top"))
    s.put(f"M{b + 3}:N{b + 10}", None, "text", al=dict(v="top"))
    r = b + 11
    # the agent's name on two lines; the labels on one
    s.heights({r: 24})
    one_line = dict(al=dict(wrap=False, shrink=True))
    s.put(f"B{r}", "Date :", **one_line)
    s.field(f"C{r}:E{r}", "date")
    s.put(f"F{r}", "Nom :", **one_line)
    s.field(f"G{r}:I{r}", "text", font=dict(sz=8))
    s.put(f"J{r}:K{r}", "Date :", **one_line)
    s.field(f"L{r}:N{r}", "date")
    s.put(f"O{r}", "Nom :", **one_line)
    s.field(f"P{r}:Q{r}", "text", font=dict(sz=8))


def annonce():
    wb = new_book()
    s = Sheet(wb, "Recto", 139, 18, width=7, height=14.5, paper=A4, orientation="landscape",
              breaks=(38, 72, 106), first=True)
    s.widths({"A": 16, "B:D": 7, "E:F": 8, "G:I": 4.5, "J:L": 7, "M:N": 8, "O:Q": 4.5, "R": 2})
    header(s, "ANNONCES AUTOMATIQUES DES TRAINS – FICHE DE MAINTENANCE", "Q", logo_cols=1, height=38)
    s.put("A2", "Ligne de :")
    s.field("B2:C2")
    s.put("D2", "à :")
    s.field("E2:I2")
    s.put("A4", "Poste :")
    s.field("B4:D4")
    s.put("E4", "Annonce :")
    s.field("F4:G4")
    s.put("H4", "Voie :")
    s.field("I4:K4")
    s.put("L4", "Centre :")
    s.field("M4:Q4")
    s.put("A6:B6", "Relais d’annonce :")
    s.field("C6:D6")
    s.put("E6:F6", None, "field")
    s.put("G6:J6", "Emplacement / fusible :")
    s.field("K6:Q6")
    s.heights({3: 6, 5: 6, 7: 6, 8: 6})
    for b in (9, 24):
        annonce_block(s, b)
    s.put("A36:Q38", "Un bloc par année (le dernier relevé de l’année). Cocher d’une croix l’essai fonctionnel, KLE et M.",
          "note")
    for top, blocks, mark in ((39, (43, 58), 41), (73, (77, 92), 75), (107, (111, 126), 109)):
        s.put(f"A{top}:Q{top}", "ANNONCES AUTOMATIQUES DES TRAINS – SUITE", "title")
        s.heights({top: 26})
        s.put(f"A{mark}", "Annonce :")
        s.field(f"B{mark}:E{mark}")
        for b in blocks:
            annonce_block(s, b)
    save(wb, [s], f"{OUT}/annonce.xlsx")


# ---------------------------------------------------------------- bsp
BSP_LINE = ["A:H", "I:J", "K:L", "M:N", "O:P", "Q:S", "T:V", "W:Y", "Z:AB", "AC:AE", "AF:AH", "AI:AK", "AL:AN",
            "AO:AQ", "AR:AT", "AU:AW", "AX:AZ", "BA:BC", "BD:BF", "BG:CG", "CH:CI", "CJ:CK", "CL:CM", "CN:CO",
            "CP:DA"]
BSP_STYLES = ["date"] + ["check"] * 4 + ["value"] * 14 + ["text"] + ["check"] * 4 + ["name"]


def bsp_heading(s, h):
    o = 0 if h == 2 else 28
    s.put(f"A{h}:G{h}", "Repère :")
    s.field(f"H{h}:T{h}", font=dict(b=True))
    s.put(f"U{h}:AA{h}", "PK :")
    s.field(f"AB{h}:AM{h}")
    s.put(f"AN{h}:AT{h}", "Voie :")
    s.field(f"AU{h}:AW{h}")
    s.put(f"AX{h}:BM{h}", "Poste :")
    s.field(f"BN{h}:CZ{h}")
    s.put(f"DA{h}", None, "box")
    for k, label in enumerate(["Tension de boucle Ua mini", "Tension de boucle Ua maxi", "Tension CEP mini",
                               "Tension CEP maxi"]):
        r = 42 + o + k
        s.put(f"A{r}:AA{r}", label)
        s.field(f"AB{r}:AE{r}", "fieldc")
    s.put(f"AN{42 + o}:BF{42 + o}", "Filtres", "head")
    s.put(f"BG{42 + o}:DA{42 + o}", "Messages et codes", "head")
    for k in range(3):
        r = 43 + o + k
        s.put(f"AN{r}:AT{r}", f"Filtre {k + 1} :")
        s.field(f"AU{r}:BF{r}")
        s.put(f"BG{r}:BU{r}", f"Messages {2 * k + 1} et {2 * k + 2} :")
        s.field(f"BV{r}:CH{r}")
        s.field(f"CI{r}:CK{r}", "fieldc", font=dict(b=True))
        s.field(f"CL{r}:CX{r}")
        s.field(f"CY{r}:DA{r}", "fieldc", font=dict(b=True))
    t = 46 + o
    s.put(f"A{t}:H{t + 2}", "Date", "head")
    s.put(f"I{t}:P{t}", "Messages", "head")
    for k, c in enumerate(["I:J", "K:L", "M:N", "O:P"]):
        a, b = c.split(":")
        s.put(f"{a}{t + 1}:{b}{t + 1}", str(k + 1), "head")
        s.put(f"{a}{t + 2}:{b}{t + 2}", None, "head", font=dict(c="C00000"))
    groups = [("Q", "AB", "A · SG (V)"), ("AC", "AN", "A · SD (V)"), ("AO", "AT", "B · SG (V)"),
              ("AU", "AZ", "B · SD (V)"), ("BA", "BF", "C (V)")]
    for a, b, label in groups:
        s.put(f"{a}{t}:{b}{t}", label, "head")
    subs = ["UA=", "UA~", "UA 62,5", "UA 125"] * 2 + ["UB=", "UB~"] * 2 + ["UTBG~", "UTBD~"]
    for span, label in zip(BSP_LINE[5:19], subs):
        a, b = span.split(":")
        s.put(f"{a}{t + 1}:{b}{t + 2}", label, "head")
    s.put(f"BG{t}:CG{t + 2}", "Observations", "head")
    s.put(f"CH{t}:CO{t}", "Nature", "head")
    for span, label in zip(BSP_LINE[20:24], ["Maint.", "Visite sécu.", "IN 0498", "Étal."]):
        a, b = span.split(":")
        s.put(f"{a}{t + 1}:{b}{t + 2}", label, "headv", font=dict(sz=7))
    s.put(f"CP{t}:DA{t + 2}", "Nom et visa", "head")


def bsp_lines(s, first, last):
    for r in range(first, last + 1):
        for span, st in zip(BSP_LINE, BSP_STYLES):
            a, b = span.split(":")
            # an observation is written from the top of its box
            s.put(f"{a}{r}:{b}{r}", None, st, font=dict(sz=8), **(dict(al=dict(v="top")) if a == "BG" else {}))


def bsp():
    wb = new_book()
    s = Sheet(wb, "MODELE", 117, 105, width=1.57, height=18, paper=A3, orientation="portrait", breaks=(66,),
              margins=(0.25, 0.3, 0.25, 0.3), first=True)
    logo(s, "A1", w=90, h=28)
    s.heights({1: 22, 67: 22})
    s.put("M1:DA1", "BOUCLES DE SAUT DE PHASE (BSP) – FICHE DE MAINTENANCE ET DE MESURES", "title")
    bsp_heading(s, 2)
    s.heights({3: 6, 5: 6})
    s.put("A4:I4", "Ligne :")
    s.field("J4:AY4")
    s.put("AZ4:DA4", "Référentiel : IN04077 · IN04076", "note", al=dict(h="right", v="center"))
    s.put("A6:V6", "Raccordement", "section")
    s.heights({7: 20, 8: 20})
    s.put("C7:V8", None, "text", font=dict(sz=12))
    for k, (label) in enumerate(["Sg + :", "Sg − :", "Sd + :", "Sd − :"]):
        r = 9 + 2 * k
        s.put(f"A{r}:F{r + 1}", label)
        s.field(f"G{r}:I{r + 1}", "fieldc")
        s.field(f"J{r}:T{r + 1}")
    for k, (l1, l2) in enumerate([("TVM :", "SEI : "), ("BES :", "BIV :"), ("PEU :", "PEP :"), ("PC :", "PIP :")]):
        r = 6 + 2 * k
        s.put(f"X{r}:AA{r + 1}", l1, "label", font=dict(n="Arial", sz=12), al=dict(wrap=False, shrink=True))
        s.field(f"AB{r}:AD{r + 1}", "fieldc")
        s.put(f"AE{r}:AH{r + 1}", l2, "label", font=dict(n="Arial", sz=12), al=dict(wrap=False, shrink=True))
        s.field(f"AI{r}:AL{r + 1}", "fieldc")
    s.put("X14:AA15", "CEP :", "label", font=dict(n="Arial", sz=12), al=dict(wrap=False, shrink=True))
    s.field("AB14:AL15", "fieldc")
    s.put("AZ6:BI7", "Série CEP", "head")
    s.put("BJ6:BT7", "Série TAD", "head")
    s.field("AZ8:BI9", "fieldc")
    s.field("BJ8:BT9", "fieldc")
    s.put("AZ10:BI11", "Mise en service CEP", "head")
    s.put("BJ10:BT11", "Mise en service TAD", "head")
    s.field("AZ12:BI13", "fieldc")
    s.field("BJ12:BT13", "fieldc")
    s.put("BX6:CG7", "Adresse", "head")
    s.put("CH6:CQ7", "Puissance", "head")
    s.put("CR6:DA7", "Phase", "head")
    for r in (8, 10, 12):
        s.field(f"BX{r}:CG{r + 1}", "fieldc")
        s.field(f"CH{r}:CQ{r + 1}", "fieldc")
        s.field(f"CR{r}:DA{r + 1}", "fieldc")
    s.put("A18:BS18", "Valeurs limites", "section")
    s.put("A19:BS40", "Points de mesure : A châssis câble · poste ; B et C BSP en voie · TaD.\n"
          "Limites UA~ calculées selon la distance PRCI/SEI/CAI – BSP (niveau 0 : 88 à 117 V, 1 : 133 à 177 V, "
          "2 : 198 à 262 V, 3 : 238 à 315 V) ; UA= 15 à 40 V pour les CEP de série ABx et EAx, 11 à 40 V pour les "
          "autres (UB= au moins égale) ; UB~ 50 à 120 V, UTBx~ 5,1 à 15 V (IN04077).\n"
          "UTBG~ · UTBD~ : courant boucle sur 6,8 Ω (0,75 à 2,2 A).", "para", border="thin")
    s.put("BU18:DA18", "Schéma de pose", "section")
    # the terminals of the upper and lower rows, named by the pose
    for k, label in enumerate(["Haut 1", "Haut 2", "Haut 3", "Bas 1", "Bas 2", "Bas 3"]):
        r = 20 + 2 * k
        s.put(f"BT{r}:BT{r + 1}", None, "plain")
        s.field(f"BU{r}:BZ{r + 1}", "fieldc")
        s.put(f"CA{r}:CE{r + 1}", label, "plain", font=dict(sz=8))
    s.field("CQ20:CZ20", "fieldc")
    s.field("CN29:CV29", "fieldc")
    s.field("CW29:DA29", "fieldc")
    s.field("CQ34:CZ34", "fieldc")
    s.put("CF39:CJ40", "Pose :")
    s.field("CK39:DA40", "fieldc", font=dict(b=True))
    # pose diagram: the loop, the track and the directions
    s.shape(shape("CM22", "DA28", prst="roundRect", fill="F2F6F7", ln=dict(color="3E6E7E", w=1.25),
                  text=[("ctr", "Boucle", True)]))
    s.shape(shape("CJ31", "DA31", prst="line", ln=dict(color="1F2D37", w=2)))
    s.shape(shape("CJ32", "DA32", prst="line", ln=dict(color="1F2D37", w=2)))
    s.shape(shape("CS21", "CW22", prst="upArrow", fill="3E6E7E", ln=dict(none=True)))
    s.shape(shape("CS32", "CW34", prst="downArrow", fill="3E6E7E", ln=dict(none=True)))
    s.shape(shape("CF29", "CM30", prst="leftArrow", fill="7F9FA8", ln=dict(none=True)))
    s.shape(shape("CK35", "CZ37", prst="leftRightArrow", fill="D6E2E7", ln=dict(color="3E6E7E", w=0.5),
                  text=[("ctr", "Sens de circulation", False)], size=7))
    s.shape(shape("CA20", "CF21", prst="straightConnector1", off=((0, 8), (0, 8)),
                  ln=dict(color="C00000", w=0.75, tail="triangle")))
    s.shape(shape("CA26", "CF27", prst="straightConnector1", off=((0, 8), (0, 8)),
                  ln=dict(color="C00000", w=0.75, head="triangle", dash=True)))
    bsp_lines(s, 49, 63)
    s.put("A64:DA66", "En rouge : mesures de référence (premier relevé). Messages : code du message en service, "
          "« ? » pour un message inconnu, « X » sans message.", "note")
    s.put("A67:DA67", "BOUCLES DE SAUT DE PHASE (BSP) – SUITE DES MESURES", "title")
    bsp_heading(s, 68)
    bsp_lines(s, 77, 113)
    s.put("A114:DA117", "Les mesures de référence sont rappelées en tête de page, en rouge.", "note")
    save(wb, [s], f"{OUT}/bsp.xlsx")


# ---------------------------------------------------------------- cdv-um71
UM71_KINDS = [("emetteur", "Émetteur"), ("lf1", "LF 1"), ("tad1", "TAD 1"), ("accord1", "Accord 1"),
              ("db1", "DB 1"), ("term1", "Term. 1"), ("term2", "Term. 2"), ("db2", "DB 2"), ("accord2", "Accord 2"),
              ("tad2", "TAD 2"), ("lf2", "LF 2"), ("recepteur", "Récepteur")]
UM71_COLS = ["I:N", "O:U", "V:Z", "AA:AF", "AG:AM", "AN:AR", "AS:AX", "AY:BD", "BE:BJ", "BK:BO", "BP:BT", "BU:CC"]


def span(s, cells, row, down=0, st="field", value=None, **extra):
    a, b = (cells.split(":") + [cells])[:2]
    s.put(f"{a}{row}:{b}{row + down}", value, st, **extra)


def cdv_um71():
    wb = new_book()
    s = Sheet(wb, "Fiche de réglages", 115, 81, width=1.9, height=13, paper=A3, orientation="portrait", fit=True,
              margins=(0.25, 0.3, 0.25, 0.3), first=True)
    logo(s, "A1", w=110, h=30)
    s.put("M1:BB2", "CIRCUIT DE VOIE UM71 C SEI 430 – FICHE DE RÉGLAGES", "title")
    s.put("BC1:BI2", "Repère :")
    s.field("BJ1:BR2", font=dict(b=True))
    s.put("BS1:CC2", None, "box")
    s.put("BJ3:BT4", "Longueur (m) :")
    s.field("BU3:CC4", "fieldc")
    s.put("A6:D7", "Ligne :")
    s.field("E6:I7")
    s.put("J6:L7", "N° :")
    s.field("M6:Q7")
    s.put("R6:R7", None, "label")
    s.field("S6:AP7")
    s.put("AQ6:CC7", None, "box")
    s.put("A8:G9", "Voie :")
    s.field("H8:K9", "fieldc")
    s.put("L8:X9", "Électrification :")
    s.field("Y8:AK9")
    s.put("AL8:AQ9", "Centre :")
    s.field("AR8:BI9")
    s.put("BJ8:BT9", "Fréquence :")
    s.field("BU8:CC9", "fieldc")
    s.put("A11:AF11", "Extrémités du circuit", "section")
    s.put("AI11:CC11", "Liaisons", "section")
    s.put("A13:AF13", None, "box")
    s.put("A15:E16", "PK ext. 1 :")
    s.field("F15:M16", "fieldc")
    s.put("N15:U16", "PK ext. 2 :")
    s.field("V15:AC16", "fieldc")
    for c, label in zip(["AI:AR", "AS:BD", "BE:BR", "BS:CC"], ["PK", "Type", "Série", "Accord"]):
        span(s, c, 12, 1, "head", label)
    for n, r in enumerate((14, 16, 18)):
        s.put(f"AE{r}:AH{r + 1}", f"L{n + 1}", "labelc")
        for c in ["AI:AR", "AS:BD", "BE:BR", "BS:CC"]:
            span(s, c, r, 1, "fieldc")
    s.put("A19:AD19", "Câbles et LF", "section")
    for c, label in zip(["D:H", "K:O", "T:X", "AA:AE"], ["Câble 1", "LF 1", "Câble 2", "LF 2"]):
        span(s, c, 20, 0, "head", label)
        span(s, c, 21, 1, "fieldc")
    s.put("T24:Z25", "Shunt (Ω) :")
    s.field("AA24:AE25", "fieldc")
    s.put("A26:G27", "Particularités :")
    s.field("H26:CC27", "text")
    s.put("A29:AS30", "Implantation (m) :", "label", al=dict(h="right"))
    for c, label in zip(["AT:AX", "AY:BI", "BJ:BS", "BT:CC"], ["NC", "Pas", "½ pas 1", "½ pas 2"]):
        span(s, c, 28, 0, "head", label)
        span(s, c, 29, 1, "fieldc")
    s.put("A32:CC32", "Équipements", "section")
    s.put("A34:H35", "Matériel", "head")
    for (key, label), c in zip(UM71_KINDS, UM71_COLS):
        span(s, c, 34, 1, "head", label)
    for r, label in zip((36, 38, 40), ["Série", "Fabricant", "Mise en service"]):
        s.put(f"A{r}:H{r + 1}", label)
        for c in UM71_COLS:
            span(s, c, r, 1, "fieldc")
    s.put("A44:CC44", "Câblage des coffrets", "section")
    s.put("A46:O46", "Coffret émetteur (CEC)", "head")
    for c, label in zip(["A:E", "F:J", "K:O"], ["Fréquence", "Adresse", "KEM"]):
        span(s, c, 47, 1, "head", label)
        span(s, c, 49, 1, "fieldc")
    s.put("S46:AF46", "LF côté émetteur", "head")
    s.put("Y47:AF49", None, "fieldc")
    s.put("S47:X49", "LF :", "label")
    s.put("BH46:BW46", "LF côté récepteur", "head")
    s.put("BJ47:BQ49", None, "fieldc")
    s.put("BH47:BI49", "LF :", "label")
    s.put("BY46:CC46", "CRR", "head")
    s.put("BY47:CC48", "KRV", "head")
    s.field("BY49:CC50", "fieldc")
    s.field("S51:V58", "fieldc")
    s.field("BT51:BW58", "fieldc")
    for r in (51, 53, 55, 57):
        for a, sep, b in (("A:B", "C", "D:E"), ("F:G", "H", "I:J"), ("K:L", "M", "N:O"), ("W:X", "Y", "Z:AA"),
                          ("AB:AC", "AD", "AE:AF"), ("BH:BI", "BJ", "BK:BL"), ("BM:BN", "BO", "BP:BQ"),
                          ("BY:BZ", "CA", "CB:CC")):
            span(s, a, r, 1, "fieldc")
            s.put(f"{sep}{r}:{sep}{r + 1}", "à", "plain", al=dict(h="center", v="center"))
            span(s, b, r, 1, "fieldc")
    s.put("A61:CC61", "Outil de calcul", "section")
    s.put("A63:AE64", "Référence de l’outil :")
    s.field("AF63:AX64")
    s.put("AY63:BE64", "Version :")
    s.field("BF63:BJ64", "fieldc")
    s.put("BK63:BQ64", "Date :")
    s.field("BR63:BX64", "date")
    s.put("A66:CC66", "Synoptique du circuit", "section")
    s.put("A68:H68", "½ pas 1", "head")
    s.put("A69:H70", "Valeurs (m) :")
    s.field("I69:L70", "fieldc")
    s.put("M69:N70", None, "plain")
    s.field("O69:S70", "fieldc")
    s.field("BS69:BW70", "fieldc")
    s.put("I68:L68", "½ pas 1", "head")
    s.put("O68:S68", "Pas", "head")
    s.put("BS68:BW68", "½ pas 2", "head")
    s.put("A91:Q91", "L (LF émetteur) :", "plain", al=dict(h="right"))
    s.field("R91:U91", "fieldc")
    s.put("A92:Q92", "LF 1 :", "plain", al=dict(h="right"))
    s.field("R92:U92", "fieldc")
    s.put("AR91:BC91", "L (LF récepteur) :", "plain", al=dict(h="right"))
    s.field("BD91:BG91", "fieldc")
    s.put("AR92:BC92", "LF 2 :", "plain", al=dict(h="right"))
    s.field("BD92:BG92", "fieldc")
    s.put("L100:T101", "KRV :", "plain", al=dict(h="right"))
    s.field("U100:V101", "fieldc")
    s.put("BC104:BJ104", "Adresse :", "plain", al=dict(h="right"))
    s.field("BK104:BM104", "fieldc")
    s.put("BC105:BI105", "Fréquence :", "plain", al=dict(h="right"))
    s.field("BJ105:BM105", "fieldc")
    s.put("BC106:BJ106", "KEM :", "plain", al=dict(h="right"))
    s.field("BK106:BL106", "fieldc")
    s.put("A109:CC115", "Notes :", "para", border="thin")
    # synoptic: the two rails, the joints and the boxes at each end
    s.shape(shape("C80", "CA80", prst="line", ln=dict(color="1F2D37", w=2.25)))
    s.shape(shape("C86", "CA86", prst="line", ln=dict(color="1F2D37", w=2.25)))
    s.shape(shape("H77", "N83", prst="ellipse", fill="FFFFFF", ln=dict(color="3E6E7E", w=1),
                  text=[("ctr", "DB 1", True)], size=8))
    s.shape(shape("BP77", "BV83", prst="ellipse", fill="FFFFFF", ln=dict(color="3E6E7E", w=1),
                  text=[("ctr", "DB 2", True)], size=8))
    s.shape(shape("D72", "L76", prst="rect", fill="E8EFF2", ln=dict(color="1F2D37", w=0.75),
                  text=[("ctr", "Émetteur", True)], size=8))
    s.shape(shape("BR72", "BZ76", prst="rect", fill="E8EFF2", ln=dict(color="1F2D37", w=0.75),
                  text=[("ctr", "Récepteur", True)], size=8))
    s.shape(shape("H76", "K77", prst="bentConnector3", ln=dict(color="3E6E7E", w=0.75)))
    s.shape(shape("BV76", "BY77", prst="bentConnector3", flip_h=True, ln=dict(color="3E6E7E", w=0.75)))
    s.shape(shape("AG72", "BA78", prst="rect", ln=dict(color="C00000", w=1),
                  cust=cust_geom([([(0, 1000), (250, 0), (500, 1000), (750, 0), (1000, 1000)], False, False)]),
                  fill=None))
    s.shape(shape("AN81", "AT85", prst="triangle", fill="F2C94C", ln=dict(color="7F6000", w=0.5)))
    s.shape(shape("N88", "BP89", prst="leftRightArrow", fill="D6E2E7", ln=dict(color="3E6E7E", w=0.5)))

    m = Sheet(wb, "Fiche de mesures", 115, 82, width=1.9, height=13, paper=A3, orientation="portrait", fit=True,
              margins=(0.25, 0.3, 0.25, 0.3))
    m.put("A1:CD2", "CIRCUIT DE VOIE UM71 C SEI 430 – FICHE DE MESURES", "title")
    m.put("A3:N3", "Repère", "head")
    m.field("A4:N7", "fieldc", font=dict(sz=14, b=True))
    m.put("A8:C11", "Fréq. :")
    m.field("D8:N11", "fieldc")
    for first, labels in (("O:S", ["Émetteur", "Fus. ém.", "Récepteur", "Fus. réc."]),
                          ("AD:AH", ["Relais", "Fus. rel.", "U bem", "I bem"]),
                          ("AS:AW", ["U em", "I em", "U elf", "U rlf"]),
                          ("BH:BL", ["U v1v2", "U r1r2", "I br"])):
        a, b = first.split(":")
        for k, label in enumerate(labels):
            r = 4 + 2 * k
            m.put(f"{a}{r}:{b}{r + 1}", label, "label", font=dict(sz=8))
    for c in ("T:AC", "AI:AR", "AX:BG"):
        for r in (4, 6, 8, 10):
            span(m, c, r, 1, "fieldc")
    for r in (4, 6, 8):
        span(m, "BM:BV", r, 1, "fieldc")
    m.put("BH10:BV11", None, "box")
    m.put("BW4:CD6", "Type", "head")
    m.field("BW7:CD11", "fieldc")
    m.put("A13:CD13", "Mesures de référence", "section")
    m.put("BO15:BS16", "U0", "head")
    m.put("BT15:CD16", "Réglage", "head")
    m.put("BE17:BN18", "Sens 1 → 2")
    m.put("BE19:BN20", "Sens 2 → 1")
    m.field("BO17:BS18", "fieldc")
    m.field("BT17:CD18", "fieldc")
    m.field("BO19:BS20", "fieldc")
    m.field("BT19:CD20", "fieldc")
    m.put("A15:BC36", "Valeurs limites d’étalonnage : UEM 42 à 51 V~, UVE 1 à 2,4 V~, UVR 0,9 à 2 V~, "
          "UR1R2 220 à 400 mV~, Icc ≥ 1 200 mA~.\n"
          "Nature : MP maintenance préventive, MC maintenance corrective, KT contrôle, VS visite de sécurité, "
          "ETAL étalonnage.", "para", border="thin")
    cols = ["A:D", "E:G", "H:J", "K:M", "N:P", "Q:S", "T:U", "V:X", "Y:AA", "AB:AC", "AD:AE", "AF:AH", "AI:AK",
            "AL:AN", "AO:AQ", "AR:AT", "AU:AV", "AW:AY", "AZ:BB", "BC:BD", "BE:BF", "BG:BI", "BJ:BL", "BM:BO",
            "BP:BR", "BS:BT", "BU:BV", "BW:BX", "BY:CD"]
    heads = ["Date", "Météo", "U al", "I bem", "I br"] + ["UEM", "IEM", "UELF", "UETAd", "UVE", "UVR", "URTAd",
                                                          "URLF", "UR1R2", "ICC"] * 2 + ["Shunt", "Conn.",
                                                                                         "Nature",
                                                                                         "Observations – nom"]
    m.put("A38:CD38", "Relevés", "section")
    m.put("Q39:AQ40", "Sens 1 → 2", "head")
    m.put("AR39:BR40", "Sens 2 → 1", "head")
    m.put("A39:P40", None, "head")
    m.put("BS39:CD40", None, "head")
    for c, label in zip(cols, heads):
        span(m, c, 41, 1, "headv" if label not in ("Date", "Observations – nom") else "head", label,
             font=dict(sz=7))
    styles = ["date", "textc"] + ["value"] * 23 + ["check", "textc", "textc", "text"]
    for r in range(43, 91, 2):
        for c, st in zip(cols, styles):
            span(m, c, r, 1, st, font=dict(sz=8))
    m.put("A92:CD115", "Observations générales :", "para", border="thin")
    save(wb, [s, m], f"{OUT}/cdv-um71.xlsx")


# ---------------------------------------------------------------- cdv-um71-cb
# The recto and verso follow the page grids and the field map of data/um71cb-layout.json (A4 points), printed on A3.
UM71CB_LAYOUT = json.load(open(os.path.join(os.path.dirname(__file__), "..", "..", "src", "sheets", "data",
                                            "um71cb-layout.json"), encoding="utf-8"))
UM71CB_SCALE = 1190.55 / 842  # A4 points to A3 points


def grid_sheet(wb, name, grid, first=False):
    """A worksheet whose column and row boundaries are the grid's, scaled to A3 and kept to whole pixels."""
    cols, rows = grid["cols"], grid["rows"]
    s = Sheet(wb, name, len(rows) - 1, len(cols) - 1, paper=A3, orientation="portrait", fit=True, first=first,
              margins=(0, 0, 0, 0))
    pixels = [round((x - cols[0]) * UM71CB_SCALE / 0.75) for x in cols]
    for c in range(1, len(cols)):
        px = max(pixels[c] - pixels[c - 1], 1)
        s.ws.column_dimensions[L(c)].width = ((px + 0.5) * 256 / 7 - 18) / 256
    for r in range(1, len(rows)):
        s.ws.row_dimensions[r].height = round((rows[r] - rows[r - 1]) * UM71CB_SCALE, 2)
    return s


def um71cb_runs(text, size, bold=False):
    """The template's text as runs: "K_CA" with its subscript, the footnote mark ⁽¹⁾ as a superscript (1)."""
    import re as _re
    runs = []
    for piece in _re.split(r"(⁽¹⁾|\b[A-Z]_[A-Za-z0-9]+)", text):
        if not piece:
            continue
        base = dict(n="Arial", sz=size, b=bold, c=INK)
        if piece == "⁽¹⁾":
            runs.append((dict(base, va="superscript"), "(1)"))
        elif _re.fullmatch(r"[A-Z]_[A-Za-z0-9]+", piece):
            runs.append((base, piece[0]))
            runs.append((dict(base, va="subscript"), piece[2:]))
        else:
            runs.append((base, piece))
    return runs


def um71cb_text(s, rng, text, size, style="plain", al=None, border="thin", bold=False, fill=None):
    """A merged area holding a template text, as rich runs when it has a subscript or a footnote mark."""
    align = {**dict(h="center", v="center", wrap=True), **(al or {})}
    extra = dict(font=dict(sz=size, n="Arial", b=bold, c=INK), al=align, border=border)
    if fill:
        extra["fill"] = fill
    s.put(rng, None, style, **extra)
    if text:
        first = rng.split(":")[0]
        if "⁽¹⁾" in text or "_" in text:
            s.runs(first, um71cb_runs(text, size, bold))
        else:
            s.ws[first].value = text


def um71cb_fields(s, fields):
    for key, (first, last, size, text, *lines) in fields.items():
        um71cb_text(s, f"{first}:{last}", text, size)


def um71cb_picture(s, grid, top, bottom):
    """The synoptic of the circuit under the terminations' path: the track, its two ends on JES or on a joint."""
    from PIL import Image as PI, ImageDraw, ImageFont
    import io
    x0, y0 = grid["cols"][0], grid["rows"][top - 1]
    w_pt, h_pt = grid["cols"][-1] - x0, grid["rows"][bottom] - y0
    k = UM71CB_SCALE / 0.75 * 2  # pixels per A4 point, drawn at twice the print resolution
    img = PI.new("RGB", (round(w_pt * k), round(h_pt * k)), (255, 255, 255))
    d = ImageDraw.Draw(img)
    at = lambda x, y: (round((x - x0) * k), round((y - y0) * k))  # noqa: E731
    ink, grey = (31, 45, 55), (120, 130, 135)
    font = ImageFont.truetype("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", round(6 * k))
    # the track: two rails, the circuit between its ends
    for y in (514.4, 526):
        d.line([at(40, y), at(555, y)], fill=ink, width=round(1.6 * k))
    for x in (265, 365.4):
        d.line([at(x, 506), at(x, 534)], fill=ink, width=round(1.2 * k))
    # reception end (left) and emission end (right): JES below, joint above
    boxes = [((59.7, 557), (236.5, 573), "Réception sur JES"), ((114, 483.5), (195.6, 499.5), "Réception sur JI"),
             ((376, 529), (522.6, 545), "Émission sur JES"), ((376.7, 483.8), (450, 499.8), "Émission sur JI")]
    for (ax, ay), (bx, by), label in boxes:
        d.rectangle([at(ax, ay), at(bx, by)], outline=grey, width=round(0.8 * k))
        d.text(at(ax + 3, ay + 4), label, fill=grey, font=font)
    d.text(at(300, 535), "CdV", fill=ink, font=font)
    buf = io.BytesIO()
    img.save(buf, "PNG", optimize=True)
    buf.seek(0)
    s.logo(buf, f"A{top}", round(w_pt * UM71CB_SCALE / 0.75), round((h_pt - 4) * UM71CB_SCALE / 0.75))


def cdv_um71_cb():
    wb = new_book()
    layout = UM71CB_LAYOUT["recto"]
    s = grid_sheet(wb, "Recto", layout, first=True)
    logo(s, "B2", w=round((141.88 - 23.07) * UM71CB_SCALE / 0.75) - 4, h=round((82.09 - 31.12) * UM71CB_SCALE / 0.75) - 4)
    um71cb_text(s, "K2:AK3", "CIRCUIT DE VOIE UM 71 CB\nFICHE DE RÉGLAGE ET DE MAINTENANCE", 14, bold=True, border="medium")
    um71cb_fields(s, layout["fields"])
    um71cb_text(s, "AB4:AL5", "Centres émission / réception :", 9)
    um71cb_text(s, "U5:AA5", "", 9)
    um71cb_text(s, "B6:N8", "Extrémités du CdV ⁽¹⁾ : Émission · Réception", 8.5, fill=LABEL_FILL)
    um71cb_text(s, "O6:W6", "Particularités", 8.5, fill=LABEL_FILL)
    um71cb_text(s, "X6:AA13", "", 8.5)
    um71cb_text(s, "AB6:AG7", "Liaisons extérieures", 8.5, fill=LABEL_FILL)
    for rng, label in (("AH8:AM9", "Position"), ("AN8:AT9", "Type"), ("AU8:AW9", "KCA")):
        um71cb_text(s, rng, label, 8, fill=HEAD_FILL)
    um71cb_text(s, "AA14:AM16", "Voies en antenne : Ag n° · longueur · km", 8.5, fill=LABEL_FILL)
    um71cb_text(s, "B19:AW19", "Éléments constitutifs du CdV", 9.5, bold=True, fill=HEAD_FILL)
    um71cb_text(s, "B20:H21", "Élément", 9, fill=LABEL_FILL)
    um71cb_text(s, "B22:H22", "Type · constructeur · série", 8, fill=LABEL_FILL)
    um71cb_text(s, "B23:H23", "Mise en service", 8, fill=LABEL_FILL)
    from_key = {e[0]: e[1] for e in UM71_CB_EQUIPMENT_LABELS}
    equipment = layout["equipment"]
    for key, (a, b) in equipment["cols"].items():
        um71cb_text(s, f"{a}20:{b}21", from_key[key], 7.5, fill=HEAD_FILL)
        for row in equipment["rows"]:
            um71cb_text(s, f"{a}{row}:{b}{row}", "", equipment["size"])
    um71cb_text(s, "E24:H26", "Élément", 8, fill=LABEL_FILL)
    um71cb_text(s, "E27:H30", "Type · constructeur · série", 8, fill=LABEL_FILL)
    um71cb_text(s, "E31:H34", "Mise en service", 8, fill=LABEL_FILL)
    sjb = layout["sjbEquipment"]
    for key, (a, b) in sjb["cols"].items():
        um71cb_text(s, f"{a}24:{b}26", from_key[key], 8, fill=HEAD_FILL)
        for first, last in sjb["rows"]:
            um71cb_text(s, f"{a}{first}:{b}{last}", "", sjb["size"])
    um71cb_text(s, "W24:AW25", "Réglages", 9.5, bold=True, fill=HEAD_FILL)
    um71cb_text(s, "W26:AD26", "", 8)
    for rng, label in (("AE26:AI26", "Base"), ("AJ26:AN26", "Majoration"), ("AO26:AQ26", "Total")):
        um71cb_text(s, rng, label, 8, fill=HEAD_FILL)
    um71cb_text(s, "AR26:AS27", "⁽¹⁾", 8)
    um71cb_text(s, "W27:AD28", "KEM (émetteur)", 8.5, fill=LABEL_FILL)
    um71cb_text(s, "W29:AD29", "KRV (récepteur)", 8.5, fill=LABEL_FILL)
    um71cb_text(s, "W30:AB31", "Rapports", 8.5, fill=LABEL_FILL)
    um71cb_text(s, "AR28:AW29", "", 8)
    um71cb_text(s, "AT30:AW31", "", 8)
    um71cb_text(s, "W32:AW34", "⁽¹⁾ Rayer la mention inutile. Les zones barrées sont sans objet pour ce CdV.", 7.5,
                al=dict(h="left"), border=None)
    um71cb_text(s, "A35:AX35", "Schéma du montage : trait des terminaisons et repères « LT » des liaisons extérieures",
                9.5, bold=True, fill=HEAD_FILL)
    um71cb_picture(s, layout, 36, 41)
    um71cb_text(s, "B42:AW45", "Observations :", 9, al=dict(h="left", v="top"))
    v = grid_sheet(wb, "Verso", UM71CB_LAYOUT["verso"])
    layout = UM71CB_LAYOUT["verso"]
    um71cb_text(v, "S2:BW4", "CIRCUIT DE VOIE UM 71 CB – RÉGLAGES ET MESURES", 12, bold=True, border="medium")
    um71cb_fields(v, layout["fields"])
    um71cb_text(v, "D5:Z6", "Émission", 10, bold=True, fill=HEAD_FILL)
    um71cb_text(v, "AA5:AQ6", "Réception", 10, bold=True, fill=HEAD_FILL)
    for rng, label in (("D7:F7", "Émetteur"), ("AA7:AD7", "BRB ou\nrécepteur"), ("AE7:AL7", "Branchements\nBRB ou TAd"),
                       ("AR7:BB7", "BIA"), ("BC7:BM7", "BRB (SVM)"), ("BN7:BS7", "SDCP ou SVM")):
        um71cb_text(v, rng, label, 7.5, fill=HEAD_FILL)
    for rng in ("G8:I8", "AE8:AL8", "AR8:BW8", "D9:BW9", "U14:X15", "AE12:AL17", "AR10:BB17", "BC15:BE17",
                "BF10:BM17", "BN15:BS17"):
        um71cb_text(v, rng, "", 7)
    um71cb_text(v, "D18:BW18", "Valeurs limites", 9, bold=True, fill=HEAD_FILL)
    um71cb_text(v, "D19:H21", "Maintenance", 8, fill=LABEL_FILL)
    labels = {"ibe": "IBE mA=", "ur1r2": "UR1R2 V~", "ibr": "IBR mA=", "ir": "IR mA~"}
    lead = {"ibe": "I19:L21", "ur1r2": "O19:R21", "ibr": "AN19:AQ21", "ir": "AU19:AW21"}
    limits = layout["limits"]
    for key, (a, b) in limits["li"].items():
        um71cb_text(v, lead[key], labels[key], 8, fill=HEAD_FILL)
        um71cb_text(v, f"{a}19:{b}19", "", limits["size"])
        um71cb_text(v, f"{a}20:{b}21", "", limits["size"])
    um71cb_text(v, "BQ19:BT21", "U0", 8, fill=HEAD_FILL)
    um71cb_text(v, "D22:J23", "Étalonnage", 8, fill=LABEL_FILL)
    um71cb_text(v, "K22:L22", "maxi", 6.5, fill=LABEL_FILL)
    um71cb_text(v, "K23:L23", "mini", 6.5, fill=LABEL_FILL)
    for key, (a, b) in limits["et"].items():
        for row in (22, 23):
            um71cb_text(v, f"{a}{row}:{b}{row}", "", limits["size"])
    readings = layout["readings"]
    cols = readings["cols"]
    ends = [L(range_col(c) - 1) for c in cols[1:]] + [readings["last"]]
    heads = ["Date", "T °C", "H %", "IBE mA=", "UBE V=", "UEM V~", "UVE V~", "UVR V~", "UBIA V~", "UR1R2 V~", "IBR mA=",
             "UBR V=", "UBER V=", "IBER mA=", "IRec mA~", "UBIAE ou UTAd V~", "UBIAR V~", "Essai de shunt",
             "Contrôle des connexions", "Surface du rail", "Observations", "Étalonnage", "Maintenance",
             "Contrôle EF 5 A n° 7", "Visite de sécurité", "Nom et visa"]
    first, last = readings["rows"]
    um71cb_text(v, "D24:BW25", "Relevés", 9, bold=True, fill=HEAD_FILL)
    for c, end, head in zip(cols, ends, heads):
        rotated = dict(rot=90) if head in ("Essai de shunt", "Contrôle des connexions", "Surface du rail", "Étalonnage",
                                           "Maintenance", "Contrôle EF 5 A n° 7", "Visite de sécurité") else {}
        um71cb_text(v, f"{c}26:{end}29", head, 7, al=rotated, fill=HEAD_FILL)
        for row in range(first, last + 1):
            um71cb_text(v, f"{c}{row}:{end}{row}", "", 7.5)
    um71cb_text(v, "D45:BW48", "Les dernières valeurs d’étalonnage sont à reporter sur toute nouvelle fiche. "
                "Étalonnage complet du CdV dans les meilleurs délais après le remplacement d’un élément constitutif. "
                "(1) Rayer la mention inutile.", 7.5, al=dict(h="left", v="top"), border=None)
    save(wb, [s, v], f"{OUT}/cdv-um71-cb.xlsx")


def range_col(letters):
    n = 0
    for ch in letters:
        n = n * 26 + ord(ch) - 64
    return n


UM71_CB_EQUIPMENT_LABELS = [
    ("emetteur", "Émetteur"), ("tadEm", "TAd"), ("svaEm", "SVa"), ("baEm", "BA"), ("citEm", "Terminaison sur JI : CIT"),
    ("bia", "BIA"), ("baJi", "Terminaison sur JI : BA"), ("svaRec", "SVa (réception)"),
    ("tadJi", "Terminaison sur JI : TAd"), ("brb", "BRB"), ("recepteur", "Récepteur"),
    ("citRec", "Terminaison sur JI : CIT (réception)"), ("sjbBia", "BIA"), ("sjbBer", "BER"), ("sjbShr", "ShR"),
    ("sjbTad", "TAd"), ("sjbRk", "RK"),
]


# ---------------------------------------------------------------- cmpt
CMPT_ITEMS = ["C", "G", "K", "O", "S"]


def cmpt_heads(s, r1):
    """Item heads in rows r1, r1+1, r1+2 and the column heads below them."""
    for first in CMPT_ITEMS:
        c0 = ord(first) - 64
        c = [col(c0 + k) for k in range(4)]
        s.put(f"{c[0]}{r1}:{c[1]}{r1}", "Circuit :", "label")
        s.field(f"{c[2]}{r1}:{c[3]}{r1}", "fieldc", font=dict(b=True))
        s.put(f"{c[0]}{r1 + 1}:{c[1]}{r1 + 1}", "Relais :", "label")
        s.field(f"{c[2]}{r1 + 1}:{c[3]}{r1 + 1}", "fieldc")
        s.put(f"{c[0]}{r1 + 2}:{c[2]}{r1 + 2}", "Case :", "label")
        s.field(f"{c[3]}{r1 + 2}", "fieldc")
        for k, label in enumerate(["U relais (V)", "U boucle + (V)", "U boucle − (V)", "Obs."]):
            s.put(f"{c[k]}{r1 + 3}:{c[k]}{r1 + 4}", label, "head")
    s.put(f"A{r1}:B{r1 + 2}", None, "box")
    s.put(f"A{r1 + 3}:A{r1 + 4}", "Date", "head")
    s.put(f"B{r1 + 3}:B{r1 + 4}", "U batterie (V)", "head")
    s.put(f"W{r1}:W{r1 + 4}", None, "box")


def cmpt_lines(s, first, last):
    for r in range(first, last + 1):
        s.field(f"A{r}", "date")
        s.field(f"B{r}", "value")
        for c0 in (3, 7, 11, 15, 19):
            for k in range(3):
                s.field(f"{col(c0 + k)}{r}", "value")
            s.field(f"{col(c0 + 3)}{r}", "text", font=dict(sz=8), al=dict(v="top"))
        s.field(f"W{r}", "box")
    # two lines of an observation a reading
    s.heights({f"{first}:{last}": 22})


def cmpt():
    wb = new_book()
    s = Sheet(wb, "Recto", 54, 23, width=7, height=14, paper=A4, orientation="landscape", breaks=(27,), first=True)
    s.widths({"A": 10, "B": 8, "W": 3})
    for first in CMPT_ITEMS:
        c0 = ord(first) - 64
        s.widths({col(c0): 7, col(c0 + 1): 6.5, col(c0 + 2): 6.5, col(c0 + 3): 9})
    logo(s, "A1", w=120, h=26)
    s.put("C1:W1", "CIRCUITS CmPt – CONTRÔLE DE LA RÉSISTANCE DES CIRCUITS", "title")
    s.heights({1: 24, 2: 4})
    s.put("A3:D3", "Ligne de :")
    s.field("E3:J3")
    s.put("K3", "à :")
    s.field("L3:R3")
    s.put("S3:T3", "Voie :")
    s.field("U3:W3")
    s.put("A4:D4", "Poste :")
    s.field("E4:J4")
    s.put("K4:W4", None, "box")
    cmpt_heads(s, 5)
    cmpt_lines(s, 10, 23)
    s.put("A24:W27", "U Boucle + : mesure entre + batterie et − relais ; U Boucle − : entre − batterie et + relais. "
          "Toute baisse de U ≥ 5 % aux bornes du relais par rapport à l’étalonnage doit être analysée.", "note")
    s.put("A28:W28", "CIRCUITS CmPt – SUITE", "title")
    s.heights({28: 20, 29: 4})
    cmpt_heads(s, 30)
    cmpt_lines(s, 35, 48)
    s.put("A49:W54", "Reporter les circuits suivants dans les colonnes de la deuxième moitié de la page.", "note")
    v = Sheet(wb, "Verso", 25, 23, width=7, height=14, paper=A4, orientation="landscape")
    v.widths({"A": 10, "B": 8, "W": 3})
    for first in CMPT_ITEMS:
        c0 = ord(first) - 64
        v.widths({col(c0): 7, col(c0 + 1): 6.5, col(c0 + 2): 6.5, col(c0 + 3): 9})
    v.put("A1:W1", "CIRCUITS CmPt – RELEVÉS SUIVANTS", "title")
    v.heights({1: 22})
    cmpt_heads(v, 2)
    cmpt_lines(v, 7, 20)
    v.put("A21:W25", "Suite des relevés des circuits de la page précédente.", "note")
    save(wb, [s, v], f"{OUT}/cmpt.xlsx")


# ---------------------------------------------------------------- dbc
def dbc():
    wb = new_book()
    s = Sheet(wb, "Table 1", 22, 16, width=7, height=20, paper=A4, orientation="landscape", fit=True, first=True)
    s.widths({"A": 10, "B:E": 5, "F:I": 7, "J:M": 5, "N": 30, "O": 14, "P": 8})
    s.heights({1: 62, 2: 70})
    logo(s, "A1", w=105, h=56)
    s.put("A1:P1", None, "title", font=dict(c="1F2D37"), fill="FFFFFF")
    s.runs("A1", [(dict(n="Times New Roman", sz=18, b=True), "DBC LFRP LGV  FICHE DE MAINTENANCE\n"),
                  (dict(n="Calibri", sz=14, b=True), "Ligne de ……. à …….    DBC n° ……. V1 et n° ……. V2    km …….")])
    heads = ["Date", "Examen visuel", "Optiques", "Alignement", "Calibrage", "Salissure V1 capteur 1",
             "Salissure V1 capteur 2", "Salissure V2 capteur 1", "Salissure V2 capteur 2", "Chauffage", "Pédale",
             "Baie", "Alarmes", "Nature – observations", "Nom", "Visa"]
    for k, label in enumerate(heads):
        c = col(k + 1)
        s.put(f"{c}2", label, "head" if label in ("Date", "Nature – observations", "Nom", "Visa") else "headv")
    for r in range(3, 18):
        s.field(f"A{r}", "date")
        for c in "BCDEJKLM":
            s.field(f"{c}{r}", "check")
        for c in "FGHI":
            s.field(f"{c}{r}", "value1")
        s.field(f"N{r}", "text", font=dict(sz=8), al=dict(v="top"))
        s.field(f"O{r}", "name")
        s.field(f"P{r}", "box")
    s.put("A18:P18", "Nature : MP maintenance préventive – K contrôle NG EF 5 A n° 7 – VS visite de sécurité.",
          "note")
    s.put("A19:P22", "Le coefficient de salissure doit être supérieur à 60 (80 à 125 pour un capteur neuf ou "
          "révisé). Cocher d’une croix chaque contrôle satisfaisant.", "note")
    save(wb, [s], f"{OUT}/dbc.xlsx")


# ---------------------------------------------------------------- dvl-pm
# The three pages of the DVL checklist, shared with the front end's filler (web/src/sheets/data/dvl-checklist.json).
DVL_CHECKLIST = os.path.join(os.path.dirname(__file__), "..", "..", "src", "sheets", "data", "dvl-checklist.json")
DVL_OPTIONS = {"etat": ["Bon", "Moyen", "Mauvais"], "conf": ["Conforme", "Non conforme"]}


def dvl_columns(page, index):
    """The columns of a page: (width, kind, section kind, point), as the front end's filler reads them."""
    columns = [(12.5, "date", None, None)]
    for section in page["sections"]:
        options = DVL_OPTIONS.get(section["sorte"])
        if options:
            columns.append((12.5 if len(options) == 2 else 8, "options", section["sorte"], None))
        for point in section["points"]:
            width = 3.9 if index == 0 else 7.6 if index == 2 else 7 if section["sorte"] == "valeur" else 6
            columns.append((13 if point["key"] == "paraDate" else width, "point", section["sorte"], point))
    return columns + [(12, "name", None, None)]


def dvl_pm():
    with open(DVL_CHECKLIST, encoding="utf-8") as f:
        pages = json.load(f)
    wb = new_book()
    sheets = []
    for index, page in enumerate(pages):
        columns = dvl_columns(page, index)
        ncols, per_visit = len(columns), page["perVisit"]
        nrows = 5 + 5 * per_visit
        s = Sheet(wb, page["sheet"], nrows, ncols, width=4.2, height=16, paper=A4, orientation="landscape", fit=True,
                  first=index == 0)
        sheets.append(s)
        for k, (width, _, _, _) in enumerate(columns):
            s.widths({col(k + 1): width})
        s.heights({1: 30, 2: 18, 3: 5, 4: 40, 5: 120 if index == 0 else 80})
        if index == 0:
            logo(s, "A1", w=80, h=36)
        s.put(f"C1:{col(ncols)}1", f"POSTE DE MESURE DVL – MAINTENANCE PRÉVENTIVE – {page['titre']}", "title")
        s.put("A4:A5", "Date", "head")
        s.put(f"{col(ncols)}4:{col(ncols)}5", "Nom", "head")
        c = 2
        for section in page["sections"]:
            options = DVL_OPTIONS.get(section["sorte"])
            width = len(section["points"]) + (1 if options else 0)
            s.put(f"{col(c)}4:{col(c + width - 1)}4", section["titre"], "head", font=dict(sz=7))
            if options:
                s.put(f"{col(c)}5", "État" if section["sorte"] == "etat" else "Conformité", "head")
                for n in range(5):
                    for k in range(per_visit):
                        r = 6 + n * per_visit + k
                        s.put(f"{col(c)}{r}", options[k] if k < len(options) else None, "textc",
                              font=dict(sz=7), fill="F2F6F7")
                c += 1
            for point in section["points"]:
                label = point["label"] + (f" ({point['unit']})" if point.get("unit") else "")
                s.put(f"{col(c)}5", label, "headv", font=dict(sz=7))
                kind = section["sorte"]
                for n in range(5):
                    for k in range(per_visit):
                        r = 6 + n * per_visit + k
                        s.field(f"{col(c)}{r}", "check" if kind in ("etat", "conf", "check") else "value1"
                                if point.get("unit") else "textc", font=dict(sz=8))
                c += 1
        for n in range(5):
            r = 6 + n * per_visit
            s.field(f"A{r}:A{r + per_visit - 1}", "date")
            s.field(f"{col(ncols)}{r}:{col(ncols)}{r + per_visit - 1}", "text")
        # the mark: row 2, first column after those whose widths add up to 30 or more
        total, mark = 0, 1
        while total < 30:
            total += columns[mark - 1][0]
            mark += 1
        s.put(f"A2:{col(mark - 1)}2", "Repère du poste :")
        s.field(f"{col(mark)}2:{col(min(mark + 8, ncols))}2", font=dict(b=True))
    save(wb, sheets, f"{OUT}/dvl-pm.xlsx")


# ---------------------------------------------------------------- isolement
def isolement():
    wb = new_book()
    s = Sheet(wb, "Feuil1", 165, 21, width=7.3, height=14, paper=A4, orientation="portrait", breaks=(62,),
              margins=(0.2, 0.3, 0.2, 0.3), first=True)
    # The twelve reading columns take the width the labels leave: the thresholds (short numbers) on three
    # lines, the circuit and its terminals wrapped. The page is then as wide as its paper and a long nature
    # or name keeps most of its size.
    s.widths({"A:D": 1.6, "E": 5.5, "F:G": 2.2, "H:I": 2.6})
    logo(s, "A1", w=100, h=34)
    s.put("F1:U2", "ISOLEMENT DES CIRCUITS DU POSTE – FICHE DE MESURES", "title")
    s.heights({3: 14, 4: 18})
    s.put("A3:G4", "Identification", "section")
    s.put("H3:N3", "Ligne", "head")
    s.put("O3:U3", "Lieu / poste", "head")
    s.field("H4:N4")
    s.field("O4:U4")
    # the device row takes a maker and model on up to four lines
    s.heights({5: 6, 6: 16, 9: 40, 10: 20, 46: 6, 54: 6})
    s.put("A6:I7", "Date et heure", "label")
    s.put("A8:I8", "Météo", "label")
    s.put("A9:I9", "Appareil de mesure", "label")
    s.put("A10:D10", "Circuit", "head")
    s.put("E10", "Périod.", "head")
    s.put("F10:G10", "Seuil (MΩ)", "head")
    s.put("H10:I10", "Bornes", "head")
    for k in range(12):
        c = col(10 + k)
        s.field(f"{c}6:{c}7", "textc", font=dict(sz=7))
        s.field(f"{c}8", "textc", font=dict(sz=7))
        s.field(f"{c}9", "textc", font=dict(sz=7))
        s.put(f"{c}10", f"R{k + 1}", "head")
    for r in range(11, 41, 3):
        s.field(f"A{r}:D{r + 2}", "text", font=dict(sz=8))
        s.field(f"E{r}:E{r + 2}", "textc", font=dict(sz=8))
        s.field(f"F{r}:G{r + 2}", "textc", font=dict(sz=8))
        s.field(f"H{r}:I{r + 2}", "textc", font=dict(sz=8))
        for k in range(12):
            c = col(10 + k)
            s.field(f"{c}{r}:{c}{r + 2}", "value1", font=dict(sz=8))
    # circuits on three rows of 10 points; a nature or a name on up to four lines, as a spreadsheet program
    # breaks a long word; an observation on three lines from the top of its box
    s.heights({"11:40": 10, "41:43": 12, 44: 40, 45: 40, "48:53": 26})
    for r, label in zip(range(41, 46), ["Protections", "Raticide", "Rongeurs", "Nature", "Nom"]):
        s.put(f"A{r}:I{r}", label)
        for k in range(12):
            s.field(f"{col(10 + k)}{r}", "textc", font=dict(sz=7))
    s.put("A47:U47", "Observations", "section")
    for k in range(6):
        r = 48 + k
        s.field(f"A{r}:B{r}", "textc")
        s.field(f"C{r}:K{r}", "text", font=dict(sz=8), al=dict(v="top"))
        s.field(f"L{r}:M{r}", "textc")
        s.field(f"N{r}:U{r}", "text", font=dict(sz=8), al=dict(v="top"))
    s.heights({55: 14, "56:62": 2})
    s.put("A55:U55", "Seuil : la valeur minimale admissible du circuit est celle qui n’est pas barrée.", "note")
    # the second page is the technician's: the procedure followed and notes
    s.put("A63:U64", "MODE OPÉRATOIRE DE LA MESURE D’ISOLEMENT", "title")
    s.put("A66:U66", "Référentiel : MT00494", "note")
    s.put("A68:U68", "Mode opératoire appliqué", "section")
    s.heights({"69:100": 12})
    s.put("A69:U100", None, "para", border="thin")
    s.put("A103:U103", "Appareil de mesure et bornes mesurées", "section")
    s.put("A104:U108", None, "para", border="thin")
    s.heights({"110:165": 4})
    s.put("A110:U165", "Notes :", "para", border="thin")
    save(wb, [s], f"{OUT}/isolement.xlsx")


# ---------------------------------------------------------------- lampes
def lampes(datzd):
    wb = new_book()
    # printed on two pages as the program's PDF prints it: the lamps, then the lamp boxes
    s = Sheet(wb, "Recto", 66, 15, width=11, height=17, paper=A3, orientation="landscape", breaks=(38 if datzd else 37,),
              first=True)
    s.widths({"A": 16, "B": 12, "O": 6})
    logo(s, "A1", w=110, h=40)
    s.heights({1: 14, 2: 32})
    title = "FICHES DE REMPLACEMENT DE LAMPES (Type " + ("DATZD" if datzd else "Feu M") + ")"
    s.put("B2:O2", title, "title")
    s.put("A6:B6", "Ligne de :")
    s.field("C6:E6")
    s.put("F6", "à :", "labelc")
    s.field("G6:I6")
    s.put("J6", None, "label", font=dict(n="Arial", sz=12, b=True), al=dict(wrap=False, shrink=True))
    s.field("K6:O6")
    if datzd:
        heads = [("C8:D8", "Poste"), ("E8:G8", "Repère"), ("H8:M8", "PK"), ("N8:O8", "Centre")]
    else:
        heads = [("C8:D8", "Poste"), ("E8:F8", "Repère"), ("G8:H8", "PK"), ("I8:L8", "Voie"), ("M8:O8", "Centre")]
    s.put("A8:B9", "Implantation")
    for rng, label in heads:
        s.put(rng, label, "head")
        s.field(rng.replace("8", "9"), "fieldc")
    s.put("A11:O11", "Caractéristiques", "section")
    cells = [("A15:A16", "Feu"), ("B15:B16", "U mini (V)"), ("C15:C16", "U nominale (V)"), ("D15:D16", "U maxi (V)"),
             ("E15:F16", "Lampe"), ("G15:I16", "Périodicité")]
    if not datzd:
        cells.append(("J15:N16", "Itinéraire"))
    for rng, label in cells:
        s.put(rng, label, "head")
        a, b = rng.split(":")
        s.field(f"{a[0]}17:{b[0]}18", "fieldc")
    s.put("A21:O21", "Remplacements par année", "section")
    s.put("A23:B23", "Année", "head")
    if datzd:
        for c in ("C", "F", "I", "L"):
            c2 = col(ord(c) - 64 + 2)
            s.field(f"{c}23:{c2}23", "fieldc", font=dict(b=True))
            for k, label in enumerate(["P", "E", "U (V)"]):
                s.put(f"{col(ord(c) - 64 + k)}24", label, "head")
            for r in range(25, 29):
                for k in range(3):
                    s.field(f"{col(ord(c) - 64 + k)}{r}", "textc", font=dict(sz=8))
            s.field(f"{c}29:{c2}30", "text", font=dict(sz=8))
        s.put("A24", "Voie", "head")
        s.put("B24", "Feu", "head")
        s.field("A25:A26", "textc")
        s.field("A27:A28", "textc")
        for r in range(25, 29):
            s.field(f"B{r}", "textc")
        s.put("A29:B30", "Observations")
        s.put("A32:O38", "Remplacements : P mois et année (MM/AA) ; E jour et mois (JJ/MM) ; U : tension lue aux "
              "bornes de la lampe. Cadre B : voies et feux de l’installation.", "note")
        bottom, lines = 39, (49, 64)
    else:
        for c in ("C", "E", "G", "I", "K", "M"):
            c2 = col(ord(c) - 64 + 1)
            s.field(f"{c}23:{c2}23", "fieldc", font=dict(b=True))
            for r in (24, 25, 26, 27):
                s.field(f"{c}{r}:{c2}{r}", "textc", font=dict(sz=8))
            s.field(f"{c}28:{c2}29", "text", font=dict(sz=8))
        for r, label in zip((24, 25, 26, 27), ["Feux", "Remplacement P (MM/AA)", "Remplacement E (JJ/MM)",
                                               "Tension lampe (V)"]):
            s.put(f"A{r}:B{r}", label)
        s.put("A28:B29", "Observations")
        s.put("A31:O37", "Remplacements : P mois et année (MM/AA) ; E jour et mois (JJ/MM) ; U : tension lue aux "
              "bornes de la lampe.", "note")
        bottom, lines = 38, (48, 63)
    s.put(f"A{bottom}:O{bottom}", "BOÎTES À LAMPES – RELEVÉS", "title")
    s.heights({bottom: 26})
    r = bottom + 4 if not datzd else bottom + 4
    s.put(f"A{r}:I{r}", "Boîte à lampes", "section")
    s.put(f"J{r}:K{r}", "Châssis :")
    s.field(f"L{r}:L{r + 1}", "fieldc")
    s.put(f"M{r}", "Case :")
    s.field(f"N{r}:N{r + 1}", "fieldc")
    head = lines[0] - 2
    for rng, label in (("A:B", "Date"), ("C:D", "U boîte (V)"), ("E:G", "Appareil"), ("H:J", "Observations"),
                       ("K:M", "Nom et visa")):
        a, b = rng.split(":")
        s.put(f"{a}{head}:{b}{head + 1}", label, "head")
    for r in range(lines[0], lines[1] + 1):
        s.field(f"A{r}:B{r}", "date")
        s.field(f"C{r}:D{r}", "value")
        s.field(f"E{r}:G{r}", "textc")
        s.field(f"H{r}:J{r}", "text", font=dict(sz=8), al=dict(v="top"))
        s.field(f"K{r}:M{r}", "name")
    s.put(f"A{lines[1] + 1}:O66", "Tension de sortie du bloc BAF : U max = 133 V (139 V pour les BAF à prise 139 V).", "note")
    save(wb, [s], f"{OUT}/lampes-datzd.xlsx" if datzd else f"{OUT}/lampes.xlsx")


# ---------------------------------------------------------------- terre-identification
def terre_identification():
    wb = new_book()
    s = Sheet(wb, "Feuil1", 67, 28, width=3.1, height=15, paper=A4, orientation="portrait", first=True)
    s.widths({"A:C": 3.9})
    logo(s, "A1", w=120, h=50)
    s.put("H2:AB5", "PRISE DE TERRE – FICHE D’IDENTIFICATION", "title")
    s.put("A8:AB10", "Identification de l’installation et de sa prise de terre. Cette fiche précède la fiche de "
          "vérification et de maintenance (CAI 26).", "note")
    s.put("A11:AB11", "Installation", "section")
    rows = [
        (13, [("A:F", "Ligne de :", "label"), ("G:M", None, "field"), ("N", "à :", "labelc"), ("O:AB", None, "field")]),
        (15, [("A:I", "Poste :", "label"), ("J:R", None, "field"), ("S:T", "Voie", "labelc"), ("U:V", None, "fieldc"),
              ("W", "PK", "labelc"), ("X:AB", None, "fieldc")]),
        (17, [("A:M", "Repérage de la prise de terre :", "label"), ("N:AB", None, "field")]),
        (20, [("A:J", "Désignation :", "label"), ("K:AB", None, "field")]),
        (22, [("A:N", "Valeur maximale admise :", "label"), ("O:AB", None, "field")]),
        (24, [("A:G", "Périodicité :", "label"), ("H:AB", None, "field")]),
        (26, [("A:F", "Mise en service :", "label"), ("G:AB", None, "field")]),
        (28, [("A:C", "Constitution :", "label"), ("D:AB", None, "field")]),
        (29, [("A:P", "Résistance de la prise établie :", "label"), ("Q:AB", None, "field")]),
        (31, [("A:M", "Résistance globale :", "label"), ("N:AB", None, "field")]),
        (33, [("A:G", "Modifications :", "label"), ("H:AB", None, "field")]),
        (35, [("A:O", "Résistance après modification :", "label"), ("P:AB", None, "field")]),
    ]
    for r, spans in rows:
        for rng, value, st in spans:
            # a label holds on one line, shrunk when it must be
            span(s, rng, r, 0, st, value, **(dict(al=dict(wrap=False, shrink=True)) if st == "label" else {}))
    s.put("A37:AB37", "Mesures", "section")
    for first in ("A", "O"):
        c0 = ord(first) - 64
        for rng, label in zip(((0, 2), (3, 5), (6, 8), (9, 13)), ["Date", "R établie", "R globale", "Nom"]):
            s.put(f"{col(c0 + rng[0])}39:{col(c0 + rng[1])}40", label, "head")
        for r in range(41, 51):
            for rng, st in zip(((0, 2), (3, 5), (6, 8), (9, 13)), ["date", "fieldc", "fieldc", "text"]):
                s.field(f"{col(c0 + rng[0])}{r}:{col(c0 + rng[1])}{r}", st, **(dict(font=dict(sz=8)) if st == "text" else {}))
    # the agent's name on two lines
    s.heights({"41:50": 20})
    s.put("A52:AB52", "Croquis de la prise de terre", "section")
    s.put("A53:AB63", None, "frame")
    s.shape(shape("D55", "L61", prst="rect", ln=dict(color="7F9FA8", w=0.75, dash=True)))
    s.shape(shape("P56", "T60", prst="flowChartConnector", fill="D6E2E7", ln=dict(color="3E6E7E", w=1),
                  text=[("ctr", "PT", True)]))
    s.shape(shape("L58", "P58", prst="straightConnector1", ln=dict(color="3E6E7E", w=1, tail="arrow")))
    s.put("A64:I64", "Croquis :")
    s.field("J64:AB64")
    s.put("A66:AB67", "Ω : ohm.", "note")
    save(wb, [s], f"{OUT}/terre-identification.xlsx")


# ---------------------------------------------------------------- terre
def terre():
    wb = new_book()
    s = Sheet(wb, "CAI 26", 54, 14, width=9, height=15, paper=A4, orientation="landscape", breaks=(26,), first=True)
    s.widths({"A:C": 9, "D:N": 9.5})
    logo(s, "A1", w=130, h=36)
    s.put("D1:N2", "PRISES DE TERRE – FICHE DE VÉRIFICATION ET DE MAINTENANCE (CAI 26)", "title")
    s.heights({3: 5, 4: 90})
    s.put("A4", "Installation", "headv")
    s.put("B4:F4", None, "text", al=dict(v="top", wrap=True))
    s.runs("B4", [(dict(sz=9, b=True), "Ligne de :          ……………          à :          ……………"),
                  (dict(sz=9, b=True), "\nPoste"),
                  (dict(sz=9), " : ……………\nParticularités de l’installation : ……………\n"),
                  (dict(sz=9), "Valeur max admise de la résistance de la prise de terre globale : "),
                  (dict(sz=6), "□1 Ω  □5 Ω  □10 Ω  □20 Ω  □Autre : ……… Ω")])
    s.put("G4:N4", None, "text", al=dict(v="top", wrap=True))
    s.runs("G4", [(dict(sz=9, b=True), "Constitution : "),
                  (dict(sz=8), "□Electrode(s) verticale(s) (2) – Qté :     □CdTE(3)  □Electrode(s) horizontale(s)(2) "
                               "– Qté :\n□Boucle à fond de fouille(2)(3)  □Ceinturage d’équipotentialité(3)  "
                               "□Terre auxiliaire(2)\n□Autre(s) : ")])
    labels = {6: "Date", 7: "Contrôle du CdTE", 8: "Ceinturage", 9: "Liaisons", 10: "Mesures de résistance",
              11: "R prise établie", 12: "R électrode 1", 13: "R électrode 2", 14: "R électrode 3",
              15: "R électrode 4", 16: "R boucle", 17: "R ceinturage", 18: "R terre auxiliaire", 19: "R globale",
              20: "Tendance", 21: "Nature – observations", 22: "Méthode", 23: "Nom et visa"}
    for r, label in labels.items():
        if r == 10:
            s.put(f"A{r}:N{r}", label, "section")
            continue
        s.put(f"A{r}:C{r}", label)
        for k in range(11):
            c = col(4 + k)
            st = {6: "date", 7: "check", 8: "check", 9: "check", 21: "text", 23: "text"}.get(r, "fieldc")
            s.field(f"{c}{r}", st, font=dict(sz=8), **(dict(al=dict(v="top")) if r == 21 else {}))
    # room for an ordinary observation: six lines of the column
    s.heights({21: 64, 23: 24})
    s.put("A24:N26", "OK : contrôle satisfaisant.", "note")
    s.put("A27:N28", "PRISES DE TERRE – MÉTHODES DE MESURE", "title")
    # the methods are the technician's: blank boxes to fill
    for k, head in enumerate(["Prise établie", "Terre globale", "Continuités", "Appareils utilisés"]):
        r = 30 + 5 * k
        s.put(f"A{r}:C{r + 3}", head, "label")
        s.put(f"D{r}:N{r + 3}", None, "para", border="thin")
    s.put("A50:N54", "Notes :", "para", border="thin")
    save(wb, [s], f"{OUT}/terre.xlsx")


# ---------------------------------------------------------------- vcm
def vcm():
    wb = new_book()
    s = Sheet(wb, "VCM", 46, 13, width=8, height=16, paper=A4, orientation="portrait", fit=True, first=True)
    s.widths({"A": 11, "B": 8, "C": 10, "D": 10, "E": 6, "F:M": 6.5})
    logo(s, "A1", w=120, h=36)
    s.put("C1:M2", "CONTRÔLE DES ENCLENCHEMENTS DES COMMUTATEURS CM ET VCM", "title")
    s.put("A4", "Poste :")
    s.field("B4:F4")
    s.put("G4:M4", None, "box")
    s.put("A6:D9", "Interventions", "section")
    s.put("E6", "Date", "head")
    s.put("F6:H6", "Objet", "head")
    s.put("I6:J6", "Date", "head")
    s.put("K6:M6", "Objet", "head")
    for r in (7, 8, 9):
        s.field(f"E{r}", "date", font=dict(sz=8))
        s.field(f"F{r}:H{r}", "text", font=dict(sz=8))
        s.field(f"I{r}:J{r}", "date", font=dict(sz=8))
        s.field(f"K{r}:M{r}", "text", font=dict(sz=8))
    s.put("A11:E11", "Année", "label", al=dict(h="right"))
    for c in ("F", "H", "J", "L"):
        c2 = col(ord(c) - 64 + 1)
        s.field(f"{c}11:{c2}11", "fieldc", font=dict(b=True))
        s.put(f"{c}12:{c}13", "N", "head")
        s.put(f"{c2}12:{c2}13", "R", "head")
    for rng, label in (("A12:A13", "Localisation"), ("B12:B13", "Type"), ("C12:C13", "Appellation"),
                       ("D12:D13", "Commutateur"), ("E12:E13", "Contact")):
        s.put(rng, label, "head")
    for i in range(7):
        r = 14 + 4 * i
        for c in "ABCD":
            s.field(f"{c}{r}:{c}{r + 3}", "textc", font=dict(sz=8))
        for k, label in enumerate(["E", "S", "STI", "STS"]):
            s.put(f"E{r + k}", label, "labelc", font=dict(sz=8))
            for c in "FGHIJKLM":
                s.field(f"{c}{r + k}", "fieldc", font=dict(sz=8))
    s.put("A42:M46", "Lecture depuis le 0° du vernier (manette entre les deux traits rouges) jusqu’à "
          "l’enclenchement. E (électrique, VCM seulement) : ≥ 34° (36 ± 2°), électro-aimant non alimenté. S, STI, "
          "STS (serrures et Stevens) : ≥ 49°. STI : Stevens inf. ; STS : Stevens sup. Deux colonnes (N, R) par "
          "année.", "note")
    save(wb, [s], f"{OUT}/vcm.xlsx")


def main():
    os.makedirs(OUT, exist_ok=True)
    alimentations()
    alizet_mca()
    annonce()
    bsp()
    cdv_um71()
    cdv_um71_cb()
    cmpt()
    dbc()
    dvl_pm()
    isolement()
    lampes(False)
    lampes(True)
    terre()
    terre_identification()
    vcm()


if __name__ == "__main__":
    main()
