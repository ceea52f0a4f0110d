"""Prints the accessibility tree of the running Zarn's shown windows, one
node a line: role, "name", desc="description", [states], and the text of
text nodes. usage: atspi_dump.py WINDOW_TITLE"""
import sys

import pyatspi

STATES = (pyatspi.STATE_CHECKED, pyatspi.STATE_FOCUSABLE, pyatspi.STATE_FOCUSED, pyatspi.STATE_READ_ONLY)


def line(node):
    state = node.getState()
    shown = [pyatspi.stateToString(s) for s in STATES if state.contains(s)]
    out = '%s "%s" desc="%s" %s' % (node.getRoleName(), node.name, node.description, shown)
    try:
        text = node.queryText()
        out += " text=%r" % text.getText(0, text.characterCount)
    except NotImplementedError:
        pass
    return out


def walk(node, depth):
    print("  " * depth + line(node))
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1)


found = False
for app in pyatspi.Registry.getDesktop(0):
    if app is None or app.name != "zarn":
        continue
    for window in app:
        if window is not None and window.name == sys.argv[1]:
            walk(window, 0)
            found = True
sys.exit(0 if found else 1)
