"""Reading and driving a window through its accessibility tree (AT-SPI),
as a screen reader does: nothing here looks at pixels or at the program's
insides."""
import time

import pyatspi

# The roles a user can act on, with the states each must carry.
CONTROL_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON: (),
    pyatspi.ROLE_CHECK_BOX: (),
    pyatspi.ROLE_TOGGLE_BUTTON: (),
    pyatspi.ROLE_COMBO_BOX: (),
    pyatspi.ROLE_ENTRY: (pyatspi.STATE_EDITABLE,),
    pyatspi.ROLE_TEXT: (pyatspi.STATE_EDITABLE,),
    pyatspi.ROLE_PASSWORD_TEXT: (pyatspi.STATE_EDITABLE,),
    pyatspi.ROLE_MENU_ITEM: (),
    pyatspi.ROLE_CHECK_MENU_ITEM: (),
}
# Roles that carry information, which must carry it in their name.
NAMED_ROLES = {
    pyatspi.ROLE_PROGRESS_BAR, pyatspi.ROLE_LIST, pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_HEADING,
    pyatspi.ROLE_DIALOG, pyatspi.ROLE_LABEL,
}
# A control reached by Press or Toggle; these are the action names Qt gives.
ACTIONS = ("Press", "Toggle")


class Failure(Exception):
    pass


def states(node):
    return node.getState()


def showing(node):
    s = states(node)
    return s.contains(pyatspi.STATE_SHOWING) and s.contains(pyatspi.STATE_VISIBLE)


def walk(node, only_showing=True):
    """Every node under `node` (itself included), depth first; hidden
    branches are left out unless asked for."""
    if node is None:
        return
    try:
        if only_showing and node.getRole() != pyatspi.ROLE_APPLICATION and not showing(node):
            return
    except Exception:
        return
    yield node
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, only_showing)


def describe(node):
    try:
        return f"{node.getRoleName()} «{node.name}» ({node.description})"
    except Exception:
        return "<gone>"


def until(what, test, timeout=30.0, every=0.2):
    """Polls `test` until it returns something true; fails after `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            got = test()
        except Exception:
            got = None
        if got:
            return got
        if time.monotonic() > deadline:
            raise Failure(f"no {what} after {timeout:.0f} s")
        time.sleep(every)


def window(title, timeout=30.0):
    """The top-level frame named `title` of any application on the bus."""
    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None:
                continue
            for top in app:
                if top is not None and top.name == title:
                    return top
        return None
    return until(f"window «{title}»", find, timeout)


def find(root, role=None, name=None, test=None):
    for node in walk(root):
        if role is not None and node.getRole() != role:
            continue
        if name is not None and node.name != name:
            continue
        if test is not None and not test(node):
            continue
        return node
    return None


def wait_for(root, what, timeout=30.0, **how):
    return until(what, lambda: find(root, **how), timeout)


def action_names(node):
    try:
        a = node.queryAction()
    except NotImplementedError:
        return []
    return [a.getName(i) for i in range(a.nActions)]


def act(node, names=ACTIONS):
    """Runs the node's first action among `names` (Press, then Toggle)."""
    a = node.queryAction()
    have = [a.getName(i) for i in range(a.nActions)]
    for wanted in names:
        if wanted in have:
            if not a.doAction(have.index(wanted)):
                raise Failure(f"{wanted} refused by {describe(node)}")
            return
    raise Failure(f"{describe(node)} offers none of {names}, only {have}")


def text_of(node):
    t = node.queryText()
    return t.getText(0, t.characterCount)


def type_into(node, text):
    """Gives the field the keyboard focus through the tree, then types as the
    accessibility registry's keyboard does."""
    node.queryComponent().grabFocus()
    until(f"focus in {describe(node)}", lambda: states(node).contains(pyatspi.STATE_FOCUSED), 10)
    pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)


def focused(root):
    return find(root, test=lambda n: states(n).contains(pyatspi.STATE_FOCUSED)
                and n.getRole() not in (pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW, pyatspi.ROLE_FILLER))


def check_screen(root, screen, secret=None):
    """The table check of one screen's tree: every control has a name, its
    role's states and an action; a disabled control is not enabled or
    sensitive; informative nodes are named; `secret` appears nowhere.
    Returns the problems found (empty when none)."""
    problems = []
    controls = 0
    for node in walk(root):
        role = node.getRole()
        s = states(node)
        label = f"{screen}: {describe(node)}"
        texts = [node.name or "", node.description or ""]
        try:
            texts.append(text_of(node))
        except Exception:
            pass
        if secret and any(secret in t for t in texts):
            problems.append(f"{label} shows the password")
        if role in CONTROL_ROLES:
            controls += 1
            if not (node.name or "").strip():
                problems.append(f"{label} has no name")
            for state in CONTROL_ROLES[role]:
                if not s.contains(state):
                    problems.append(f"{label} lacks state {pyatspi.stateToString(state)}")
            editable = role in (pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT)
            if not editable and not any(n in ACTIONS for n in action_names(node)):
                problems.append(f"{label} offers no Press or Toggle ({action_names(node)})")
            if role in (pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_TOGGLE_BUTTON) and \
                    "Toggle" not in action_names(node):
                problems.append(f"{label} cannot be toggled")
            enabled = s.contains(pyatspi.STATE_ENABLED) or s.contains(pyatspi.STATE_SENSITIVE)
            if enabled and s.contains(pyatspi.STATE_FOCUSABLE) is False and role == pyatspi.ROLE_PUSH_BUTTON:
                problems.append(f"{label} cannot take the keyboard focus")
        elif role in NAMED_ROLES and not (node.name or "").strip():
            problems.append(f"{label} has no name")
        elif role == pyatspi.ROLE_UNKNOWN:
            parent = node.parent
            problems.append(f"{label} has no role (in {describe(parent) if parent else '-'})")
    if controls == 0:
        problems.append(f"{screen}: no controls in the tree")
    return problems
