"""Side-by-side figure for export_bench: the same 100,000 x 20 text cells
written with Python's xlsxwriter (Debian python3-xlsxwriter; run with
/usr/bin/python3).

    /usr/bin/python3 export_bench_xlsxwriter.py [rows] [--constant-memory]

Prints the write's wall time and the process's peak resident memory before
and after it. Cells are built first, as the application has its rows in
memory before it exports.
"""
import json
import os
import resource
import sys
import tempfile
import time

import xlsxwriter

STAGES = ["Prospecting", "Closed Won", "Needs Analysis, Q3"]
COLUMNS = ["Id", "Name", "StageName", "Amount", "Probability", "IsClosed", "IsWon", "CloseDate", "Type",
           "LeadSource", "NextStep", "Description", "CreatedDate", "ExpectedRevenue",
           "TotalOpportunityQuantity", "FiscalYear", "FiscalQuarter", "Account.Name",
           "OpportunityLineItems", "OwnerId"]
SUBQUERY = json.dumps({"totalSize": 1, "done": True, "records": [{"Quantity": 2}]}, separators=(",", ":"))


def cells(n):
    return [
        "a0B%012d" % n, "Opportunity %d" % n, STAGES[n % 3], repr(1000.5 + n), str(n % 100),
        "true" if n % 2 == 0 else "false", "true" if n % 5 == 0 else "false", "2024-05-%02d" % (n % 28 + 1),
        "New Customer" if n % 4 else "", "Web", 'Call "the buyer" back',
        "Line one, item %d\nline two" % n, "2024-01-02T03:04:05.000+0000", repr((1000.5 + n) * 0.25),
        str(n % 7), "2024", str(n % 4 + 1), "Account %d" % (n % 1000), SUBQUERY, "005000000000001",
    ]


def peak_mib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    count = int(args[0]) if args else 100000
    constant = "--constant-memory" in sys.argv
    rows = [cells(n) for n in range(count)]
    before = peak_mib()
    fd, path = tempfile.mkstemp(suffix=".xlsx")
    os.close(fd)
    start = time.perf_counter()
    workbook = xlsxwriter.Workbook(path, {"constant_memory": constant})
    workbook.add_worksheet("Sheet1")
    sheet = workbook.add_worksheet("Results")
    for c, key in enumerate(COLUMNS):
        sheet.write_string(0, c, key)
    for r, row in enumerate(rows, start=1):
        for c, text in enumerate(row):
            if text:
                sheet.write_string(r, c, text)
    workbook.close()
    with open(path, "rb") as f:
        size = len(f.read())
    os.remove(path)
    ms = (time.perf_counter() - start) * 1000
    print("xlsxwriter %s (%s): %d rows x %d columns in %.0f ms, %.1f MiB of output; peak RSS %.1f MiB with the "
          "rows, %.1f MiB after the export" % (xlsxwriter.__version__, "constant_memory" if constant else "default",
                                               count, len(COLUMNS), ms, size / 1048576.0, before, peak_mib()))


if __name__ == "__main__":
    main()
