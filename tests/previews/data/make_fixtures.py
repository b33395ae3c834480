#!/usr/bin/python3
# Makes the small real office files the preview tests read, with the Debian
# packages python3-xlwt, python3-openpyxl, python3-odf and python3-docx.
# Run from this folder: /usr/bin/python3 make_fixtures.py
import datetime

import docx
import openpyxl
import xlwt
from odf.opendocument import OpenDocumentSpreadsheet
from odf.table import Table, TableCell, TableRow
from odf.text import P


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
write_xlsx()
write_ods()
write_docx()
