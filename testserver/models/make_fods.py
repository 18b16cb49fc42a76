#!/usr/bin/env python3
"""Writes the flat spreadsheet sources (.fods) of the demo print templates in this folder.

The build turns each .fods into the .xls workbook the server double hands out (LibreOffice,
testserver/CMakeLists.txt); the definitions beside them (.txt, UTF-8 here, GBK on the server)
say which cell receives which value. Run this after changing a layout and commit the .fods.
usage: testserver/models/make_fods.py
"""
import os
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))

# Cell styles: name -> (font size pt, bold, font family or None, border, align, wrap, top)
STYLES = {
    "title": (15, True, None, False, "center", False, False),
    "cap": (8, False, None, True, "start", False, False),
    "val": (10, False, None, True, "start", True, True),
    "num": (13, True, None, True, "start", False, False),
    "big": (11, False, None, True, "start", True, True),
    "bc39": (18, False, "3 of 9 Barcode", True, "center", False, False),
    "box": (9, False, None, True, "center", False, False),
    "note": (8, False, None, False, "start", True, False),
}


def col_name(c):
    name = ""
    while c:
        c, r = divmod(c - 1, 26)
        name = chr(65 + r) + name
    return name


class Sheet:
    def __init__(self, widths_cm, page_cm, margin_cm=0.5):
        self.widths = widths_cm
        self.page = page_cm
        self.margin = margin_cm
        self.heights = {}
        self.cells = {}  # (row, col) -> (text, style, rows, cols)

    def height(self, row, cm):
        self.heights[row] = cm

    def cell(self, ref, text="", style="val", rows=1, cols=1):
        letters = "".join(ch for ch in ref if ch.isalpha())
        row = int("".join(ch for ch in ref if ch.isdigit()))
        col = 0
        for ch in letters:
            col = col * 26 + ord(ch) - 64
        self.cells[(row, col)] = (text, style, rows, cols)

    def xml(self):
        rows = max(r + s[2] - 1 for (r, _), s in self.cells.items())
        ncols = len(self.widths)
        covered = set()
        for (r, c), (_, _, rs, cs) in self.cells.items():
            for dr in range(rs):
                for dc in range(cs):
                    if dr or dc:
                        covered.add((r + dr, c + dc))
        out = []
        a = out.append
        a('<?xml version="1.0" encoding="UTF-8"?>\n')
        a('<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
          'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
          'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">\n')
        a(' <office:font-face-decls>\n')
        a('  <style:font-face style:name="3 of 9 Barcode" svg:font-family="\'3 of 9 Barcode\'"/>\n')
        a('  <style:font-face style:name="Noto Sans CJK SC" svg:font-family="\'Noto Sans CJK SC\'"/>\n')
        a(' </office:font-face-decls>\n')
        a(' <office:automatic-styles>\n')
        a('  <style:style style:name="ta1" style:family="table" style:master-page-name="Orvane">'
          '<style:table-properties table:display="true"/></style:style>\n')
        for i, w in enumerate(self.widths):
            a(f'  <style:style style:name="co{i + 1}" style:family="table-column">'
              f'<style:table-column-properties style:column-width="{w}cm"/></style:style>\n')
        for r in sorted(set(self.heights.values()) | {0.6}):
            a(f'  <style:style style:name="ro{int(r * 100)}" style:family="table-row">'
              f'<style:table-row-properties style:row-height="{r}cm" style:use-optimal-row-height="false"/>'
              f'</style:style>\n')
        for name, (size, bold, family, border, align, wrap, top) in STYLES.items():
            cell_props = []
            if border:
                cell_props.append('fo:border="0.5pt solid #000000"')
            if wrap:
                cell_props.append('fo:wrap-option="wrap"')
            cell_props.append(f'style:vertical-align="{"top" if top else "middle"}"')
            font = family or "Noto Sans CJK SC"
            text_props = (f'style:font-name="{font}" style:font-name-asian="{font}" fo:font-size="{size}pt" '
                          f'style:font-size-asian="{size}pt" style:language-asian="zh" style:country-asian="CN"')
            if bold:
                text_props += ' fo:font-weight="bold" style:font-weight-asian="bold"'
            a(f'  <style:style style:name="{name}" style:family="table-cell">'
              f'<style:table-cell-properties {" ".join(cell_props)}/>'
              f'<style:paragraph-properties fo:text-align="{align}"/>'
              f'<style:text-properties {text_props}/></style:style>\n')
        w, h = self.page
        m = self.margin
        a(f'  <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="{w}cm" '
          f'fo:page-height="{h}cm" style:print-orientation="portrait" fo:margin-top="{m}cm" '
          f'fo:margin-bottom="{m}cm" fo:margin-left="{m}cm" fo:margin-right="{m}cm" '
          f'style:scale-to="100%"/></style:page-layout>\n')
        a(' </office:automatic-styles>\n')
        a(' <office:master-styles><style:master-page style:name="Orvane" style:page-layout-name="pm1">'
          '<style:header style:display="false"/><style:footer style:display="false"/>'
          '</style:master-page></office:master-styles>\n')
        a(' <office:body><office:spreadsheet><table:table table:name="Sheet1" table:style-name="ta1">\n')
        for i in range(ncols):
            a(f'  <table:table-column table:style-name="co{i + 1}"/>\n')
        for r in range(1, rows + 1):
            height = self.heights.get(r, 0.6)
            a(f'  <table:table-row table:style-name="ro{int(height * 100)}">')
            for c in range(1, ncols + 1):
                if (r, c) in covered:
                    a('<table:covered-table-cell/>')
                    continue
                if (r, c) not in self.cells:
                    a('<table:table-cell/>')
                    continue
                text, style, rs, cs = self.cells[(r, c)]
                span = ""
                if rs > 1:
                    span += f' table:number-rows-spanned="{rs}"'
                if cs > 1:
                    span += f' table:number-columns-spanned="{cs}"'
                if text:
                    paragraphs = "".join(f"<text:p>{escape(p)}</text:p>" for p in text.split("\n"))
                    a(f'<table:table-cell table:style-name="{style}" office:value-type="string"{span}>'
                      f'{paragraphs}</table:table-cell>')
                else:
                    a(f'<table:table-cell table:style-name="{style}"{span}/>')
            a('</table:table-row>\n')
        a(' </table:table></office:spreadsheet></office:body>\n</office:document>\n')
        return "".join(out)


def waybill(title):
    s = Sheet([2.2, 3.0, 2.3, 2.5, 2.2, 3.0, 2.3, 2.5], (21.0, 29.7))
    s.height(1, 1.0)
    s.cell("A1", title, "title", cols=8)
    s.height(2, 0.8)
    s.cell("A2", "运单号 No.", "cap")
    s.cell("B2", "", "num", cols=3)
    s.cell("E2", "分单序 Piece", "cap")
    s.cell("F2", "", "num")
    s.cell("G2", "件数 Pcs", "cap")
    s.cell("H2", "", "num")
    s.height(3, 1.5)
    s.height(4, 0.8)
    s.cell("A3", "", "box", rows=2, cols=4)  # the number's Code 128 picture
    s.cell("E3", "", "bc39", cols=4)          # the number in the Code 39 font
    s.cell("E4", "转单号 Transfer", "cap")
    s.cell("F4", "", "val", cols=3)
    s.cell("A5", "发件人 From", "cap", cols=4)
    s.cell("E5", "收件人 To", "cap", cols=4)
    for r in range(6, 10):
        s.height(r, 0.8)
    s.cell("A6", "", "big", rows=4, cols=4)
    s.cell("E6", "", "big", rows=4, cols=4)
    rows = [
        (10, [("出发地", "B"), ("目的地", "D"), ("目的地编码", "F"), ("目的地分区", "H")]),
        (11, [("快件类型", "B"), ("文件", "D"), ("包裹", "F"), ("防水袋", "H")]),
        (12, [("入重(kg)", "B"), ("称重", "D"), ("业务日期", "F"), ("付款方式", "H")]),
        (13, [("月结", "B"), ("现付", "D"), ("到付", "F"), ("到付运费", "H")]),
        (14, [("声明价值", "B"), ("代收货款", "D")]),
    ]
    for r, pairs in rows:
        for caption, value in pairs:
            s.cell(chr(ord(value) - 1) + str(r), caption, "cap")
            s.cell(value + str(r), "", "val")
    s.cell("E14", "参考号 Ref.", "cap")
    s.cell("F14", "", "val", cols=3)
    s.cell("A15", "物品描述", "cap")
    s.cell("B15", "", "val", cols=7)
    s.cell("A16", "物品明细", "cap")
    s.cell("B16", "品名 Description", "cap", cols=3)
    s.cell("E16", "数量 Qty", "cap")
    s.cell("F16", "单价 Price", "cap")
    s.cell("G16", "", "cap", cols=2)
    for r in (17, 18, 19):
        s.cell("A" + str(r), str(r - 16), "box")
        s.cell("B" + str(r), "", "val", cols=3)
        s.cell("E" + str(r), "", "val")
        s.cell("F" + str(r), "", "val")
        s.cell("G" + str(r), "", "val", cols=2)
    for r in range(20, 28):
        s.height(r, 0.8)
    s.cell("A20", "转单条码", "cap", rows=2)
    s.cell("B20", "", "box", rows=2, cols=3)
    s.cell("E20", "路由", "cap")
    s.cell("F20", "", "val", cols=3)
    s.cell("E21", "路由条码", "cap", rows=2)
    s.cell("F21", "", "box", rows=2, cols=3)
    s.cell("A22", "参考号条码", "cap", rows=2)
    s.cell("B22", "", "box", rows=2, cols=3)
    s.cell("A24", "收件邮编条码", "cap", rows=2)
    s.cell("B24", "", "box", rows=2, cols=3)
    s.cell("E23", "目的地扫描码", "cap")
    s.cell("E24", "", "box", rows=2, cols=2)
    s.cell("G23", "扫码查询 Scan", "cap", cols=2)
    s.cell("G24", "", "box", rows=4, cols=2)
    s.cell("A26", "备注 Remark", "cap")
    s.cell("B26", "", "val", rows=2, cols=5)
    s.height(28, 1.2)
    s.cell("A28", "寄件人签名 Sender's signature", "cap", cols=4)
    s.cell("E28", "收件人签名 Receiver's signature", "cap", cols=4)
    s.cell("A29", "本运单一式多联；请用力书写或打印。 Orvane Express", "note", cols=8)
    return s


def label(across, down, page):
    # Every label position drawn the same way; the definition places the first one.
    widths = []
    for i in range(across):
        widths += [2.3, 2.3, 2.3, 2.3]
        if i + 1 < across:
            widths.append(0.6)
    s = Sheet(widths, page, 0.4)
    for k in range(across * down):
        c0 = 1 + (k % across) * 5
        r0 = 1 + (k // across) * 8
        col = lambda d: col_name(c0 + d)
        s.height(r0, 1.3)
        s.cell(f"{col(0)}{r0}", "", "box", cols=4)
        s.cell(f"{col(0)}{r0 + 1}", "", "num", cols=4)
        s.cell(f"{col(0)}{r0 + 2}", "目的地", "cap")
        s.cell(f"{col(1)}{r0 + 2}", "", "val")
        s.cell(f"{col(2)}{r0 + 2}", "件 Piece", "cap")
        s.cell(f"{col(3)}{r0 + 2}", "", "val")
        for r in range(r0 + 3, r0 + 6):
            s.height(r, 0.7)
        s.cell(f"{col(0)}{r0 + 3}", "", "big", rows=3, cols=4)
        s.cell(f"{col(0)}{r0 + 6}", "重量 kg", "cap")
        s.cell(f"{col(1)}{r0 + 6}", "", "val")
        s.cell(f"{col(2)}{r0 + 6}", "日期", "cap")
        s.cell(f"{col(3)}{r0 + 6}", "", "val")
        if k + across < across * down:
            s.height(r0 + 7, 0.4)
    return s


def single_label():
    s = Sheet([2.3, 2.3, 2.3, 2.3], (10.0, 15.0), 0.3)
    s.height(1, 1.6)
    s.cell("A1", "", "box", cols=4)
    s.cell("A2", "", "num", cols=4)
    s.cell("A3", "目的地", "cap")
    s.cell("B3", "", "val")
    s.cell("C3", "件 Piece", "cap")
    s.cell("D3", "", "val")
    for r in range(4, 8):
        s.height(r, 0.8)
    s.cell("A4", "", "big", rows=4, cols=4)
    s.cell("A8", "寄 From", "cap")
    s.cell("B8", "", "val", cols=3)
    s.cell("A9", "重量 kg", "cap")
    s.cell("B9", "", "val")
    s.cell("C9", "日期", "cap")
    s.cell("D9", "", "val")
    for r in range(10, 14):
        s.height(r, 0.7)
    s.cell("A10", "扫码查询", "cap", rows=4, cols=2)
    s.cell("C10", "", "box", rows=4, cols=2)
    return s


def invoice():
    s = Sheet([4.0, 2.5, 2.0, 3.3, 3.2, 3.5], (21.0, 29.7), 1.0)
    s.height(1, 1.2)
    s.cell("A1", "PRO FORMA INVOICE  形式发票", "title", cols=6)
    s.cell("A3", "运单号 Waybill No.: ", "val", cols=3)
    s.cell("D3", "寄件日期 Date: ", "val", cols=3)
    s.cell("A5", "Shipper 寄件人", "cap", cols=3)
    s.cell("D5", "Consignee 收件人", "cap", cols=3)
    captions = ["Company: ", "Name: ", "Address: ", "Tel: ", "City: ", "Country: "]
    for i, cap in enumerate(captions):
        s.cell(f"A{6 + i}", cap, "val", cols=3)
        s.cell(f"D{6 + i}", cap, "val", cols=3)
    heads = ["Description 物品描述", "", "Qty 数量", "Unit Price 单价", "Origin 原产地", "Amount 小计"]
    for i, h in enumerate(heads):
        if h:
            s.cell(f"{col_name(i + 1)}13", h, "cap", cols=2 if i == 0 else 1)
    for r in range(14, 22):
        s.cell(f"A{r}", "", "val", cols=2)
        for c in "CDEF":
            s.cell(f"{c}{r}", "", "val")
    s.cell("E22", "Total 总计:", "cap")
    s.cell("F22", "", "val")
    s.cell("A23", "Pieces 件数: ", "val")
    s.cell("C23", "Weight 重量: ", "val", cols=2)
    s.cell("A25", "I declare that the above information is true and correct.  本人保证以上内容真实无误。", "note", cols=6)
    s.height(27, 1.0)
    s.cell("D27", "Signature 签名: ", "val", cols=3)
    return s


def main():
    layouts = {
        "waybill_default": waybill("Orvane 国际快件运单  INTERNATIONAL WAYBILL"),
        "waybill_restricted": waybill("Orvane 专线运单 (DHL/UPS 美国·日本)"),
        "label_default": label(2, 3, (21.0, 29.7)),
        "label_single": single_label(),
        "invoice_default": invoice(),
    }
    for name, sheet in layouts.items():
        with open(os.path.join(HERE, name + ".fods"), "w", encoding="utf-8") as f:
            f.write(sheet.xml())


if __name__ == "__main__":
    main()
