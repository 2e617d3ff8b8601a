#!/usr/bin/python3
"""Tab and Shift+Tab, pressed and held, in every grid of the shown dialog, on a real X server.

Run by scripts/grid-keys-check.sh while the sample host shows the dialog: finds each grid through
AT-SPI (its place on the screen), clicks into it with xdotool, goes to its last (first) cell and presses
Tab (Shift+Tab) past it many times, then holds the key down there; after each grid the host must still run. Ends the
dialog with "取消" through its action.
"""
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "accessibility"))
from atspi_check import TITLE, find_dialog, walk  # noqa: E402


def find(dialog, role, name):
    for node in walk(dialog):
        try:
            if node.getRoleName() == role and node.name == name:
                return node
        except Exception:
            continue
    return None


def centre(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x + box.width // 2, box.y + box.height // 2


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True)


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().split()[2] not in ("Z", "X")
    except FileNotFoundError:
        return False


def end_with_cancel(dialog, failures):
    cancel = find(dialog, "push button", "取消")
    if cancel is None:
        failures.append("取消 not found")
    else:
        cancel.queryAction().doAction(0)


def main():
    host = int(sys.argv[1])
    dialog = find_dialog(time.time() + 60)
    if dialog is None:
        print("grid-keys-check: no window named", TITLE)
        return 1
    failures = []
    if len(sys.argv) > 2 and sys.argv[2] == "--held-from-start":
        # Tab went down before the host started: the new dialog meets the repeats from its start.
        time.sleep(3)
        xdotool("keyup", "Tab")
        time.sleep(0.5)
        if alive(host):
            print("grid-keys-check: the host runs after Tab held from its start")
            end_with_cancel(dialog, failures)
        else:
            failures.append("the host ended under Tab held from its start")
        for failure in failures:
            print("grid-keys-check:", failure)
        return 1 if failures else 0
    for tab, grid in (("快速查詢", "群組"), ("快速查詢", "客戶"), ("多功查詢", "查詢結果")):
        page = find(dialog, "page tab", tab)
        if page is not None:
            xdotool("mousemove", *map(str, centre(page)), "click", "1")
            time.sleep(0.5)
        node = find(dialog, "table", grid)
        if node is None:
            failures.append(f"{grid}: not found")
            continue
        into = centre(node)
        for edge, key in (("ctrl+End End", "Tab"), ("ctrl+Home Home", "shift+Tab")):
            # Pressed: from the last cell (first cell) past the end, and on through the window.
            xdotool("mousemove", *map(str, into), "click", "1")
            xdotool("key", *edge.split())
            xdotool("key", "--repeat", "40", "--delay", "5", key)
            # Held: the X server repeats the press until the release.
            xdotool("mousemove", *map(str, into), "click", "1")
            xdotool("key", *edge.split())
            xdotool("keydown", key)
            time.sleep(2)
            xdotool("keyup", key)
        time.sleep(0.5)
        if not alive(host):
            failures.append(f"{grid}: the host ended during the keys")
            break
        print(f"grid-keys-check: {grid}: the host runs after Tab and Shift+Tab pressed and held")
    if alive(host):
        end_with_cancel(dialog, failures)
    for failure in failures:
        print("grid-keys-check:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
