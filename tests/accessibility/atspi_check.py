#!/usr/bin/python3
"""The customer search dialog as a screen reader sees it through AT-SPI.

Run by scripts/accessibility-check.sh while the sample host shows the dialog:

    atspi_check.py            finds the dialog's window, reads every control's role, name and value,
                              walks the whole dialog with Tab (xdotool) and reads what a screen reader
                              announces at each stop from the focus events, moves down the group grid
                              and sees that only the focused grid sends focus events and is FOCUSED,
                              with its current row as the selected row, types a customer's text into the
                              search edit and hears the found row told, presses the spin edit's up
                              button through its action and sees the number change;
    atspi_check.py WxH SCALE  sees that the window and every control of both pages lie inside a screen
                              of W x H pixels shown at that display scale (QT_SCALE_FACTOR).

Either way it ends the dialog with "取消" through its action.
"""
import re
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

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


# What a component name looks like: a screen reader must never say one.
COMPONENT_NAME = re.compile(r"^(bsSkin|bsBusiness|DBGrid|SearchEdit|dxSpinEdit|Memo|FormClientPick)\w*$")
# One inside a description.
COMPONENT_IN_TEXT = re.compile(r"bsSkin|bsBusiness|DBGrid\d|SearchEdit\d|dxSpinEdit\d|Memo\d|FormClientPick")


def pump(seconds):
    """Lets the events that arrived reach their listeners."""
    context = GLib.MainContext.default()
    end = time.time() + seconds
    while time.time() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


def control_of(node):
    """The control that an object belongs to: a grid's cell belongs to its grid."""
    try:
        if node.getRoleName() == "table cell":
            return node.parent
    except Exception:
        pass
    return node


def announcement(node):
    """What a screen reader says when the focus comes to node: name, role, value, description."""
    control = control_of(node)
    role, name = role_and_name(control)
    words = [name or "", role or ""]
    if control is not node:
        words.append(describe(node)[2] or node.name or "")
    else:
        words.append(value_of_quietly(control) or "")
    try:
        words.append(control.description or "")
    except Exception:
        words.append("")
    return words


def value_of_quietly(node):
    try:
        return value_of(node)
    except Exception:
        return None


def tab_walk(failures):
    """Presses Tab round the dialog and returns the announcement at each stop."""
    focused = []

    def on_focus(event):
        if event.detail1 == 1:
            focused.append(event.source)

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    window = subprocess.run(["xdotool", "search", "--name", TITLE], capture_output=True, text=True).stdout.split()
    if window:
        subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], check=False)
    pump(0.5)
    stops = []
    for _ in range(120):
        focused.clear()
        subprocess.run(["xdotool", "key", "Tab"], check=True)
        pump(0.15)
        if not focused:
            pump(0.5)
        if not focused:
            failures.append("a Tab after %r sent no focus event" % (stops[-1][0] if stops else None))
            break
        controls = []
        for node in focused:
            control = control_of(node)
            if not any(control == c for c in controls):
                controls.append(control)
        if len(controls) > 1:
            failures.append("one Tab sent focus events to %s" % [role_and_name(c) for c in controls])
        words = announcement(focused[-1])
        if stops and words[0] == stops[0][0] and words[1] == stops[0][1]:
            break
        if not stops or stops[-1][:2] != words[:2]:
            stops.append(words)
    pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")
    return stops


def group_moves(dialog, failures):
    """Tabs to the group grid and moves down it: every focus event is the grid's or its cell's (the
    customer grids follow the group unannounced, the hidden page's grid too)."""
    focused = []

    def on_focus(event):
        if event.detail1 == 1:
            focused.append(event.source)

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    grid = None
    for _ in range(20):
        focused.clear()
        subprocess.run(["xdotool", "key", "Tab"], check=True)
        pump(0.3)
        if focused and role_and_name(control_of(focused[-1])) == ("table", "群組"):
            grid = control_of(focused[-1])
            break
    if grid is None:
        failures.append("Tab never reached the group grid")
    else:
        focused.clear()
        # From the first group down: the Tab walk left the grid on its last row, where Down stays.
        for key in ("ctrl+Home", "Down", "Down"):
            subprocess.run(["xdotool", "key", key], check=True)
            pump(0.3)
        if not any(n != grid and control_of(n) == grid for n in focused):
            failures.append("moving down the group grid announced no cell")
        strays = [role_and_name(control_of(n)) for n in focused if not control_of(n) == grid]
        if strays:
            failures.append("moving down the group grid sent focus events to %s" % strays)
        only_focused(dialog, grid, failures)
    pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")


def only_focused(dialog, grid, failures):
    """While the group grid has the focus, nothing else of the dialog says it is FOCUSED (no page tab,
    no current cell of another grid, shown or hidden), and the grid's selected row is its current row,
    the row of its focused cell."""
    focused = []
    for node in walk(dialog):
        try:
            if node.getState().contains(pyatspi.STATE_FOCUSED):
                focused.append(node)
        except Exception:
            continue
    strays = [role_and_name(n) for n in focused if not control_of(n) == grid]
    if strays:
        failures.append("beside the focused group grid, %s say they are focused" % strays)
    cells = [n for n in focused if n != grid and control_of(n) == grid]
    if len(cells) != 1:
        failures.append("the focused group grid has %d focused cells" % len(cells))
        return
    table = grid.queryTable()
    row = table.getRowAtIndex(cells[0].getIndexInParent())
    selected = list(table.getSelectedRows())
    if selected != [row]:
        failures.append("the group grid's selected rows are %s, its current row %d" % (selected, row))


def tab_to(role_name, failures):
    """Presses Tab until the focus comes to the control of that (role, name); whether it did."""
    focused = []

    def on_focus(event):
        if event.detail1 == 1:
            focused.append(event.source)

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    reached = False
    for _ in range(20):
        focused.clear()
        subprocess.run(["xdotool", "key", "Tab"], check=True)
        pump(0.3)
        if focused and role_and_name(control_of(focused[-1])) == role_name:
            reached = True
            break
    pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")
    if not reached:
        failures.append("Tab never reached the %s %r" % role_name)
    return reached


def search_found(dialog, failures):
    """Types into the search edit the text of the last customer's cell in the searched field: the
    customer grid tells the found row, the first that starts with it, as its newly selected cell, and
    reports that row as its selected row."""
    # From the group grid's last row, where Tab goes through the row's cells and then leaves the grid.
    subprocess.run(["xdotool", "key", "ctrl+End"], check=True)
    pump(0.5)
    if not tab_to(("text", "搜尋"), failures):
        return
    nodes = list(walk(dialog))
    grid = next((n for n in nodes if role_and_name(n) == ("table", "客戶")), None)
    selector = next((n for n in nodes if role_and_name(n) == ("combo box", "查詢欄位")), None)
    if grid is None or selector is None:
        failures.append("no customer grid or field selector to search with")
        return
    table = grid.queryTable()
    field = value_of_quietly(selector)
    columns = [table.getColumnDescription(c) for c in range(table.nColumns)]
    if field not in columns or table.nRows < 2:
        failures.append("the customer grid (columns %s, %d rows) has no column %r" % (columns, table.nRows, field))
        return
    column = columns.index(field)
    texts = [table.getAccessibleAt(r, column).name for r in range(table.nRows)]
    target = texts[-1]
    expected = next(r for r, t in enumerate(texts) if t.lower().startswith(target.lower()))
    told = []

    def on_selected(event):
        if event.detail1 == 1 and control_of(event.source) == grid:
            told.append(event.source)

    pyatspi.Registry.registerEventListener(on_selected, "object:state-changed:selected")
    subprocess.run(["xdotool", "key", "ctrl+a", "BackSpace"], check=True)
    pump(0.3)
    told.clear()
    subprocess.run(["xdotool", "type", "--delay", "30", target], check=True)
    pump(1.0)
    pyatspi.Registry.deregisterEventListener(on_selected, "object:state-changed:selected")
    if not told:
        failures.append("typing %r into the search edit told no found row" % target)
        return
    row = table.getRowAtIndex(told[-1].getIndexInParent())
    row_text = [table.getAccessibleAt(row, c).name for c in range(table.nColumns)]
    print("atspi-check: searching %r told row %d: %s" % (target, row, "; ".join(row_text)))
    if row != expected or list(table.getSelectedRows()) != [expected]:
        failures.append(
            "searching %r told row %d, selected rows %s, not the found row %d"
            % (target, row, list(table.getSelectedRows()), expected)
        )


def on_screen(dialog, width, height, shown=None):
    """Every showing object of the dialog outside a width x height screen, as (role, name, box); the
    names of the showing objects go to shown."""
    outside = []

    def visit(node, depth=0):
        if node is None or depth > 40:
            return
        try:
            states = node.getState()
            if not states.contains(pyatspi.STATE_SHOWING):
                return
            role = node.getRoleName()
            box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        except Exception:
            return
        if shown is not None:
            shown.append(node.name)
        if role in ("table cell", "table column header", "table row header"):
            return  # cells scrolled out of a grid's view are clipped by the grid, which is checked
        if box.width > 0 and box.height > 0 and (
            box.x < 0 or box.y < 0 or box.x + box.width > width or box.y + box.height > height
        ):
            outside.append((role, node.name, (box.x, box.y, box.width, box.height)))
        try:
            children = list(node)
        except Exception:
            return
        for child in children:
            visit(child, depth + 1)

    visit(dialog)
    return outside


def cancel(dialog):
    button = next((n for n in walk(dialog) if role_and_name(n) == ("push button", "取消")), None)
    if button is not None:
        button.queryAction().doAction(0)


def check_on_screen(size, scale):
    # Qt tells positions and sizes in device-independent pixels: the screen is that much smaller.
    width, height = (int(int(n) / float(scale)) for n in size.split("x"))
    dialog = find_dialog(time.time() + 60)
    if dialog is None:
        print("atspi-check: no window named", TITLE)
        return 1
    pump(1.0)
    box = dialog.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    outside = on_screen(dialog, width, height)
    # The controls of the page behind show only once it is in front.
    tab = next((n for n in walk(dialog) if role_and_name(n) == ("page tab", "多功查詢")), None)
    if tab is None:
        outside.append(("page tab", "多功查詢", "missing"))
    else:
        tab.queryAction().doAction(0)
        pump(1.0)
        names = []
        outside += [o for o in on_screen(dialog, width, height, names) if o not in outside]
        if "條件敘述" not in names:
            outside.append(("page tab", "多功查詢", "its page did not come to the front"))
    cancel(dialog)
    print(
        "atspi-check: window at %d,%d, %d x %d on a %s screen at scale %s (%d x %d)"
        % (box.x, box.y, box.width, box.height, size, scale, width, height)
    )
    for role, name, place in outside:
        print("atspi-check: FAILED: %s %r at %s lies off the screen" % (role, name, place))
    if outside:
        return 1
    print("atspi-check: every control on the screen; passed")
    return 0


def main():
    if len(sys.argv) > 1:
        return check_on_screen(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else 1)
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
    expect("combo box", "條件欄位")
    expect("combo box", "比較", "=")
    expect("spin button", "前置字數", "1.0")
    for caption in ("確定", "取消", "查詢", "重設"):
        expect("push button", caption)
    expect("page tab list", "查詢方式")
    expect("page tab", "快速查詢")
    expect("page tab", "多功查詢")
    expect("label", "查詢欄位")
    expect("table", "群組")
    expect("table", "客戶")
    expect("table", "查詢結果")
    expect("text", "搜尋")
    expect("text", "條件值")
    expect("text", "條件敘述")
    expect("push button", "關閉")
    for role, name, value in seen:
        if name and COMPONENT_NAME.match(name):
            failures.append("the %s %r is called by its component name" % (role, name))
    for node in nodes:
        try:
            description = node.description
        except Exception:
            continue
        if description and COMPONENT_IN_TEXT.search(description):
            failures.append("the %s %r is described by a component name: %r" % (*role_and_name(node), description))

    spin = next((n for n in nodes if n.getRoleName() == "spin button" and n.name == "前置字數"), None)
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

    stops = tab_walk(failures)
    group_moves(dialog, failures)
    search_found(dialog, failures)
    for words in stops:
        print("atspi-check: Tab stop: %s" % "; ".join(w for w in words if w))
        if not words[0]:
            failures.append("a Tab stop (%s) has no name" % words[1])
        elif COMPONENT_NAME.match(words[0]):
            failures.append("a Tab stop is announced by its component name %r" % words[0])
    names = [words[0] for words in stops]
    if "查詢欄位" in names:  # the walk starts after the control focused at the opening
        start = names.index("查詢欄位")
        names = names[start:] + names[:start]
    order = ["查詢欄位", "搜尋", "前置字數", "群組", "確定", "取消"]
    at = 0
    for name in names:
        if at < len(order) and name == order[at]:
            at += 1
    if at < len(order):
        failures.append("the Tab walk %s misses %r of the order %s" % (names, order[at], order))

    cancel(dialog)
    if failures:
        for failure in failures:
            print("atspi-check: FAILED:", failure)
        return 1
    print("atspi-check: %d objects read, every control named; passed" % len(seen))
    return 0


if __name__ == "__main__":
    sys.exit(main())
