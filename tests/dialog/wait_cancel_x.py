#!/usr/bin/python3
"""取消 during a long wait of the shown dialog, clicked with xdotool on a real X server.

Run by scripts/wait-cancel-check.sh while the sample host shows the dialog on the in-process provider:
writes a free query that the engine takes far longer on than the check waits into the memo of the
multi-function tab, presses 查詢, waits the seconds given after the host's process id (past the
second after which the window says how long it has waited), and clicks 取消. The host must end
(ShowSearch returns and the host exits with the cancel status, checked by the script) soon after;
prints how long it took.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "accessibility"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_check import find_dialog  # noqa: E402
from grid_keys_x import alive, centre, find, xdotool  # noqa: E402

SLOW_QUERY = ("SELECT A.* FROM CUSTOMER A WHERE (SELECT COUNT(*) FROM CUSTOMER B, CUSTOMER C, CUSTOMER D, "
              "CUSTOMER E) < 0")


def main():
    host = int(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 8
    dialog = find_dialog(time.time() + 60)
    if dialog is None:
        print("wait-cancel-check: no dialog")
        return 1
    xdotool("mousemove", *map(str, centre(find(dialog, "page tab", "多功查詢"))), "click", "1")
    time.sleep(0.5)
    xdotool("mousemove", *map(str, centre(find(dialog, "text", "條件敘述"))), "click", "1")
    xdotool("type", "--delay", "1", SLOW_QUERY)
    cancel = centre(find(dialog, "push button", "取消"))
    xdotool("mousemove", *map(str, centre(find(dialog, "push button", "查詢"))), "click", "1")
    # The window says how long it waits once a second has passed; the accessibility tree, read on the
    # dialog's thread, answers only after the wait, so the check waits by the clock here.
    time.sleep(seconds)
    if not alive(host):
        print("wait-cancel-check: the host ended during the wait")
        return 1
    clicked = time.time()
    xdotool("mousemove", *map(str, cancel), "click", "1")
    while alive(host) and time.time() - clicked < 30:
        time.sleep(0.01)
    if alive(host):
        print("wait-cancel-check: the host still runs 30 s after 取消")
        return 1
    print("wait-cancel-check: the host ended %.2f s after 取消" % (time.time() - clicked))
    return 0


if __name__ == "__main__":
    sys.exit(main())
