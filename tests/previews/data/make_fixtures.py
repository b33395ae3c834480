#!/usr/bin/python3
# Makes the small real office files the preview tests read, with the Debian
# packages python3-xlwt, python3-openpyxl, python3-odf and python3-docx.
# Run from this folder: /usr/bin/python3 make_fixtures.py
import datetime
import struct

import docx
import openpyxl
import xlwt
from odf.opendocument import OpenDocumentSpreadsheet
from odf.table import Table, TableCell, TableRow
from odf.text import P
from xlwt.CompoundDoc import XlsDoc


def write_xls():
    book = xlwt.Workbook()
    sheet = book.add_sheet("Ledger")
    dates = xlwt.easyxf(num_format_str="YYYY-MM-DD")
    for col, title in enumerate(["Item", "Count", "Price", "Bought"]):
        sheet.write(0, col, title)
    sheet.write(1, 0, "Apples")
    sheet.write(1, 1, 3)
    sheet.write(1, 2, 2.5)
    sheet.write(1, 3, datetime.date(2023, 3, 15), dates)
    sheet.write(2, 0, "Pears")
    sheet.write(2, 1, 12)
    sheet.write(2, 2, 0.75)
    book.add_sheet("Notes").write(0, 0, "second sheet")
    book.save("real.xls")


def records(biff):
    at = 0
    while at + 4 <= len(biff):
        kind, size = struct.unpack_from("<HH", biff, at)
        yield at, kind, size
        at += 4 + size


def set_formula_result(biff, row, col, result):
    for at, kind, size in records(biff):
        if kind == 0x0006 and struct.unpack_from("<HH", biff, at + 4) == (row, col):
            biff[at + 10 : at + 18] = result
            return at + 4 + size
    raise LookupError((row, col))


def set_bool_err(biff, row, col, value, is_error):
    for at, kind, size in records(biff):
        if kind == 0x0205 and struct.unpack_from("<HH", biff, at + 4) == (row, col):
            biff[at + 10 : at + 12] = bytes([value, is_error])
            return
    raise LookupError((row, col))


def insert_record(biff, at, kind, payload):
    """Inserts a record and moves on the sheet offsets that lie past it."""
    for record, record_kind, _ in records(biff):
        if record_kind == 0x0085:
            (offset,) = struct.unpack_from("<I", biff, record + 4)
            if offset >= at:
                struct.pack_into("<I", biff, record + 4, offset + 4 + len(payload))
    biff[at:at] = struct.pack("<HH", kind, len(payload)) + payload


def special(kind, value=0):
    return bytes([kind, 0, value, 0, 0, 0, 0xFF, 0xFF])


def write_xls_results():
    """Formulas with the results Excel stores beside them (xlwt stores none),
    and boolean and error constants."""
    book = xlwt.Workbook()
    sheet = book.add_sheet("Results")
    dates = xlwt.easyxf(num_format_str="YYYY-MM-DD")
    sheet.write(0, 0, True)
    sheet.write(0, 1, False)
    sheet.write(0, 2, True)
    for col in range(3, 7):
        sheet.write(0, col, xlwt.Formula("1+1"))
    sheet.write(0, 7, xlwt.Formula("1+1"), dates)
    sheet.write(0, 8, 7)
    book.add_sheet("Other").write(0, 0, xlwt.Formula("1+1"))
    biff = bytearray(book.get_biff_data())
    set_bool_err(biff, 0, 2, 0x2A, 1)
    set_formula_result(biff, 0, 3, struct.pack("<d", 42.5))
    text_at = set_formula_result(biff, 0, 4, special(0))
    set_formula_result(biff, 0, 5, special(1, 1))
    set_formula_result(biff, 0, 6, special(2, 0x07))
    set_formula_result(biff, 0, 7, struct.pack("<d", 45000))
    insert_record(biff, text_at, 0x0207, struct.pack("<HB", 6, 0) + b"joined")
    XlsDoc().save("results.xls", bytes(biff))


def write_xlsx():
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Budget"
    sheet.append(["Month", "Amount", "Paid", "Due"])
    sheet.append(["March", 1250.5, True, datetime.datetime(2023, 3, 15, 12, 0)])
    sheet.append(["April", 980, False, datetime.datetime(2023, 4, 1)])
    book.save("real.xlsx")


def write_ods():
    document = OpenDocumentSpreadsheet()
    table = Table(name="Inventory")
    for values in [["Part", "Stock"], ["Bolt", 120], ["Nut", 80]]:
        row = TableRow()
        for value in values:
            if isinstance(value, str):
                cell = TableCell(valuetype="string")
                cell.addElement(P(text=value))
            else:
                cell = TableCell(valuetype="float", value=value)
                cell.addElement(P(text=str(value)))
            row.addElement(cell)
        table.addElement(row)
    document.spreadsheet.addElement(table)
    document.save("real.ods")


def write_docx():
    document = docx.Document()
    document.add_heading("Quarterly report", level=1)
    document.add_paragraph("Sales rose in March.")
    document.add_paragraph("First point", style="List Bullet")
    document.add_paragraph("Second step", style="List Number")
    bold = document.add_paragraph().add_run("Bold words")
    bold.bold = True
    document.save("real.docx")


write_xls()
write_xls_results()
write_xlsx()
write_ods()
write_docx()
