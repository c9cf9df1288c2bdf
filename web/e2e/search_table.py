#!/usr/bin/python3
"""Writes a search-table workbook with openpyxl for the import tests.

usage: search_table.py OUTPUT LAYOUT_JSON   (LAYOUT_JSON "-": read from stdin)
       search_table.py --read WORKBOOK
LAYOUT_JSON: {"sheets": [{"name": ..., "cells": {"A6": "Équipement", ...},
            "shared": ["A7", ...]}]}
openpyxl writes texts as inline strings; the cells listed under "shared" are
rewritten after the save as items of a shared-string table, as Excel writes
them. Numbers stay numbers. --read prints openpyxl's own reading of a
workbook: [{"name": ..., "cells": {"A6": "Équipement", ...}}], every value as
text, trimmed, empty ones left out.
"""
import json
import re
import sys
import zipfile

import openpyxl


def main(output, layout_text):
    layout = json.loads(layout_text)
    book = openpyxl.Workbook()
    book.remove(book.active)
    for sheet_layout in layout["sheets"]:
        sheet = book.create_sheet(sheet_layout["name"])
        for reference, value in sheet_layout["cells"].items():
            sheet[reference] = value
    book.save(output)
    shared = [sheet_layout.get("shared", []) for sheet_layout in layout["sheets"]]
    if any(shared):
        rewrite_shared(output, shared)


def rewrite_shared(output, shared):
    with zipfile.ZipFile(output) as source:
        parts = {name: source.read(name) for name in source.namelist()}
    strings = []
    for index, references in enumerate(shared):
        name = f"xl/worksheets/sheet{index + 1}.xml"
        text = parts[name].decode("utf-8")
        for reference in references:
            pattern = re.compile(rf'<c r="{reference}"([^>]*?) t="inlineStr"([^>]*)><is><t[^>]*>(.*?)</t></is></c>')
            found = pattern.search(text)
            assert found, reference
            strings.append(found.group(3))
            text = text[: found.start()] + f'<c r="{reference}"{found.group(1)} t="s"{found.group(2)}><v>{len(strings) - 1}</v></c>' + text[found.end() :]
        parts[name] = text.encode("utf-8")
    items = "".join(f'<si><t xml:space="preserve">{item}</t></si>' for item in strings)
    parts["xl/sharedStrings.xml"] = (
        '<?xml version="1.0" encoding="UTF-8"?>'
        f'<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="{len(strings)}" uniqueCount="{len(strings)}">{items}</sst>'
    ).encode("utf-8")
    rels = parts["xl/_rels/workbook.xml.rels"].decode("utf-8")
    relationship = '<Relationship Id="rIdShared" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>'
    parts["xl/_rels/workbook.xml.rels"] = rels.replace("</Relationships>", relationship + "</Relationships>").encode("utf-8")
    types = parts["[Content_Types].xml"].decode("utf-8")
    override = '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
    parts["[Content_Types].xml"] = types.replace("</Types>", override + "</Types>").encode("utf-8")
    with zipfile.ZipFile(output, "w", zipfile.ZIP_DEFLATED) as target:
        for name, data in parts.items():
            target.writestr(name, data)


def read(path):
    book = openpyxl.load_workbook(path, read_only=True)
    sheets = []
    for sheet in book.worksheets:
        cells = {}
        for row in sheet.iter_rows():
            for cell in row:
                text = "" if cell.value is None else str(cell.value).strip()
                if text:
                    cells[cell.coordinate] = text
        sheets.append({"name": sheet.title, "cells": cells})
    json.dump(sheets, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    if sys.argv[1] == "--read":
        read(sys.argv[2])
    else:
        main(sys.argv[1], sys.stdin.read() if sys.argv[2] == "-" else sys.argv[2])
