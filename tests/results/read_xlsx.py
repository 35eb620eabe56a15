"""Prints a workbook as JSON using only the standard library, so the exporter
is checked by a reader that shares no code with the writer.

Output: {"sheets": [{"name": ..., "rows": [[cell, ...], ...], "types": [...],
                     "active": bool, "selected": bool}]}
"active" is the sheet the workbook opens on, "selected" its tab's selection.
Cells are given by their column letters; gaps become "".
"""
import json
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {
    "m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "rel": "http://schemas.openxmlformats.org/package/2006/relationships",
}
R_ID = "{%s}id" % NS["r"]


def text_of(node):
    # Rich and plain strings alike: the concatenated <t> elements, with the
    # _xHHHH_ escapes that stand for characters XML cannot carry decoded.
    text = "".join(t.text or "" for t in node.iter("{%s}t" % NS["m"]))
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)


def column_index(ref):
    letters = re.match(r"[A-Z]+", ref).group(0)
    n = 0
    for ch in letters:
        n = n * 26 + (ord(ch) - 64)
    return n - 1


def main(path):
    with zipfile.ZipFile(path) as z:
        if z.testzip() is not None:
            raise SystemExit("corrupt zip member")
        shared = []
        if "xl/sharedStrings.xml" in z.namelist():
            root = ET.fromstring(z.read("xl/sharedStrings.xml"))
            shared = [text_of(si) for si in root.findall("m:si", NS)]
        rels = ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))
        targets = {r.get("Id"): r.get("Target") for r in rels.findall("rel:Relationship", NS)}
        workbook = ET.fromstring(z.read("xl/workbook.xml"))
        view = workbook.find("m:bookViews/m:workbookView", NS)
        active_tab = int(view.get("activeTab", "0")) if view is not None else 0
        sheets = []
        for position, s in enumerate(workbook.findall("m:sheets/m:sheet", NS)):
            target = targets[s.get(R_ID)].lstrip("/")
            if not target.startswith("xl/"):
                target = "xl/" + target
            root = ET.fromstring(z.read(target))
            rows, types = [], set()
            for row in root.findall("m:sheetData/m:row", NS):
                index = int(row.get("r")) - 1
                while len(rows) < index:
                    rows.append([])
                cells = []
                for c in row.findall("m:c", NS):
                    col = column_index(c.get("r"))
                    while len(cells) < col:
                        cells.append("")
                    t = c.get("t", "n")
                    types.add(t)
                    if t == "s":
                        cells.append(shared[int(c.find("m:v", NS).text)])
                    elif t == "inlineStr":
                        cells.append(text_of(c.find("m:is", NS)))
                    else:
                        v = c.find("m:v", NS)
                        cells.append(v.text if v is not None else "")
                rows.append(cells)
            sheet_view = root.find("m:sheetViews/m:sheetView", NS)
            selected = sheet_view is not None and sheet_view.get("tabSelected") in ("1", "true")
            sheets.append({"name": s.get("name"), "rows": rows, "types": sorted(types),
                           "active": position == active_tab, "selected": selected})
    json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=True)


if __name__ == "__main__":
    main(sys.argv[1])
