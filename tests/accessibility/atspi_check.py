#!/usr/bin/python3
"""The customer search dialog as a screen reader sees it through AT-SPI.

Run by scripts/accessibility-check.sh while the sample host shows the dialog: finds the dialog's
window, reads every control's role, name and value, presses the spin edit's up button through its
action and sees the number change, then ends the dialog with "取消" through its action.
"""
import sys
import time

import pyatspi

TITLE = "客戶查詢"


def find_dialog(deadline):
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None:
                continue
            for window in app:
                if window is not None and window.name == TITLE:
                    return window
        time.sleep(0.5)
    return None


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    try:
        children = list(node)
    except Exception:  # an object that went away while it was read (a grid's rows after a query)
        return
    for child in children:
        yield from walk(child, depth + 1)


def role_and_name(node):
    try:
        return node.getRoleName(), node.name
    except Exception:
        return None, None


def value_of(node):
    try:
        return str(node.queryValue().currentValue)
    except NotImplementedError:
        pass
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return None


def describe(node):
    role, name = role_and_name(node)
    try:
        value = value_of(node)
    except Exception:
        value = None
    return (role, name, value)


def main():
    dialog = find_dialog(time.time() + 60)
    if dialog is None:
        print("atspi-check: no window named", TITLE)
        return 1
    nodes = list(walk(dialog))
    seen = [describe(n) for n in nodes]
    failures = []

    def expect(role, name, value=None):
        for r, n, v in seen:
            if r == role and n == name and (value is None or v == value):
                return
        failures.append("no %s named %r%s" % (role, name, "" if value is None else " with value %r" % value))

    expect("combo box", "查詢欄位")
    expect("combo box", "bsSkinComboBox3", "=")
    expect("spin button", "dxSpinEdit1", "1.0")
    for caption in ("確定", "取消", "查詢", "重設"):
        expect("push button", caption)
    expect("page tab list", "bsSkinPageControl1")
    expect("page tab", "快速查詢")
    expect("page tab", "多功查詢")
    expect("label", "查詢欄位")
    expect("table", "DBGrid1")
    expect("table", "bsSkinDBGrid1")
    expect("text", "SearchEdit1")
    expect("push button", "關閉")

    spin = next((n for n in nodes if n.getRoleName() == "spin button" and n.name == "dxSpinEdit1"), None)
    up = next((c for c in spin if c is not None and c.name == "增加"), None) if spin else None
    if up is None:
        failures.append("the spin edit has no button 增加")
    else:
        up.queryAction().doAction(0)
        deadline = time.time() + 10
        while time.time() < deadline and spin.queryValue().currentValue != 2:
            time.sleep(0.2)
        if spin.queryValue().currentValue != 2:
            failures.append("pressing 增加 left the spin edit at %s" % spin.queryValue().currentValue)

    for role, name, value in seen:
        if role != "table cell":
            print("atspi-check: %-16s %-24r %r" % (role, name, value))
    cancel = next((n for n in walk(dialog) if role_and_name(n) == ("push button", "取消")), None)
    if cancel is not None:
        cancel.queryAction().doAction(0)
    if failures:
        for failure in failures:
            print("atspi-check: FAILED:", failure)
        return 1
    print("atspi-check: %d objects read, every control named; passed" % len(seen))
    return 0


if __name__ == "__main__":
    sys.exit(main())
