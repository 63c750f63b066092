"""The upload walk of `walk`, through the accessibility tree alone."""
import os
import re
import sys
import time

import pyatspi

import tree
from tree import Failure

EMAIL = os.environ["ZELVO_EMAIL"]
PASSWORD = os.environ["ZELVO_PASSWORD"]
PROJECT = os.environ["ZELVO_PROJECT"]
BASE = os.environ["ZELVO_BASE"]
FIELDS = (pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT)
problems = []


def field(root, name):
    return tree.wait_for(root, f"field «{name}»", test=lambda n: n.getRole() in FIELDS and n.name == name)


def button(root, name, timeout=30.0):
    return tree.wait_for(root, f"button «{name}»", timeout, role=pyatspi.ROLE_PUSH_BUTTON, name=name)


def check(screen):
    found = tree.check_screen(win, screen, secret=PASSWORD)
    problems.extend(found)
    print(f"{screen}: tree checked, {len(found)} problem(s)")


def focus_is(node, what):
    tree.until(f"keyboard focus on {what}", lambda: tree.states(node).contains(pyatspi.STATE_FOCUSED), 10)


win = tree.window("栎映台上传", 60)


def dump_on_failure(kind, value, trace):
    # What the tree held when a step failed: the showing nodes.
    print("--- tree when it failed", file=sys.stderr)
    for node in tree.walk(win):
        print("  " + tree.describe(node), file=sys.stderr)
    sys.__excepthook__(kind, value, trace)


sys.excepthook = dump_on_failure

# Sign-in: the captions name the fields; the password reads as dots only.
email = field(win, "邮箱")
password = field(win, "密码")
sign_in = button(win, "登录")
if tree.text_of(email) != EMAIL:
    if tree.text_of(email):
        raise Failure(f"e-mail field holds «{tree.text_of(email)}»")
    tree.type_into(email, EMAIL)
    tree.until("the e-mail typed", lambda: tree.text_of(email) == EMAIL, 10)
if tree.states(sign_in).contains(pyatspi.STATE_ENABLED):
    problems.append("sign-in: 登录 is enabled before a password is typed")
tree.type_into(password, PASSWORD)
tree.until("the password typed", lambda: len(tree.text_of(password)) == len(PASSWORD), 10)
if tree.text_of(password) != "\u25cf" * len(PASSWORD):
    problems.append(f"sign-in: the password field reads «{tree.text_of(password)}», not dots")
tree.until("登录 enabled", lambda: tree.states(sign_in).contains(pyatspi.STATE_ENABLED), 10)
check("sign-in")
tree.act(sign_in)

# Signed in: the focus is on the film's choose control.
choose = button(win, "选择影片", 30)
focus_is(choose, "选择影片")
combo = tree.wait_for(win, "project combo box", role=pyatspi.ROLE_COMBO_BOX, name="项目")
if "夜行" not in (combo.description or "") and tree.find(combo, name="夜行") is None:
    problems.append(f"upload: the project combo box does not say 夜行 ({tree.describe(combo)})")
sign_out = button(win, "退出登录")
check("upload, no film")

# The chooser: the film is the only one in the videos folder.
tree.act(choose)
# Qt's own chooser names an entry only by the label inside it.
film = tree.wait_for(win, "the film in the chooser", 30, role=pyatspi.ROLE_LIST_ITEM,
                     test=lambda n: n.name == "夜行.mp4" or tree.find(n, name="夜行.mp4") is not None)
tree.act(film)
def accept_button():
    for name in ("打开", "Open", "选择", "确定", "OK"):
        b = tree.find(win, role=pyatspi.ROLE_PUSH_BUTTON, name=name)
        if b is not None and tree.states(b).contains(pyatspi.STATE_ENABLED):
            return b
    return None
accept = tree.until("the chooser's open button", accept_button, 15)
tree.act(accept)

# Film chosen: the focus moves on to the start button once it may be used.
start = button(win, "转码并上传", 60)
tree.until("转码并上传 enabled", lambda: tree.states(start).contains(pyatspi.STATE_ENABLED), 60)
focus_is(start, "转码并上传")
tree.wait_for(win, "the film's name", name="夜行.mp4")
chip = tree.wait_for(win, "the 540p chip", role=pyatspi.ROLE_CHECK_BOX,
                     test=lambda n: n.name.startswith("540p"))
if tree.states(chip).contains(pyatspi.STATE_CHECKED):
    raise Failure("540p is picked before it was asked for")
tree.act(chip, ("Toggle",))
tree.until("540p checked", lambda: tree.states(chip).contains(pyatspi.STATE_CHECKED), 10)
raw = tree.wait_for(win, "the original-file switch", role=pyatspi.ROLE_CHECK_BOX, name="原画直接上传原文件")
if tree.states(raw).contains(pyatspi.STATE_CHECKED):
    raise Failure("the original-file switch is on by itself")
check("upload, film open")

# The sequence from a fresh screen: nothing before the start reaches 退出登录.
if tree.states(sign_out).contains(pyatspi.STATE_FOCUSED):
    problems.append("upload: 退出登录 has the focus")
tree.act(start)

# Progress: the bar's value, the step list, read until the done screen.
seen = set()
bar = tree.wait_for(win, "the progress bar", 30, role=pyatspi.ROLE_PROGRESS_BAR)
steps = tree.wait_for(win, "the step list", 10, role=pyatspi.ROLE_LIST, name="步骤")
names = [steps.getChildAtIndex(i).name for i in range(steps.childCount)]
if [n.split("：")[0] for n in names] != ["原画", "540p"]:
    problems.append(f"progress: steps are {names}")
check("progress")
last = -1.0
def read_progress():
    # The bar's value while it is there; the done screen's heading once it is.
    global last
    try:
        if tree.showing(bar):
            v = bar.queryValue().currentValue
            if v < last:
                raise Failure(f"progress went back from {last} to {v}")
            last = v
            seen.add(int(v))
            return None
    except Failure:
        raise
    except Exception:
        pass
    return tree.find(win, role=pyatspi.ROLE_HEADING, test=lambda n: re.fullmatch(r"V\d+ 上传完成", n.name or ""))
heading = tree.until("the done screen", read_progress, 120, every=0.05)
print(f"progress values read: {sorted(seen)}")
if len([v for v in seen if 0 < v < 100]) < 2:
    problems.append(f"progress: too few figures read on the way ({sorted(seen)})")
if heading.name != "V1 上传完成":
    problems.append(f"done: heading is «{heading.name}»")

# Done: the focus is on 复制链接, which carries the version's address.
copy = button(win, "复制链接", 10)
focus_is(copy, "复制链接")
address = copy.description or ""
link = re.search(r"(https?://\S+)", address)
if not link or not re.fullmatch(re.escape(BASE) + r"/zelvo/p/" + re.escape(PROJECT) + r"\?v=\S+", link.group(1)):
    problems.append(f"done: 复制链接 carries «{address}»")
else:
    print(f"address read: {link.group(1)}")
check("done")

if problems:
    print("\n".join(problems), file=sys.stderr)
    sys.exit(1)
print("PASS: signed in, chose, picked, uploaded and read the address through the tree")
