"""Every screen state of the window, over a stand-in model, checked through
its accessibility tree: the general rules of tree.check_screen for all of
them, and for some what a screen reader must find there in particular.

Usage (inside with-bus): screens.py ZELVO_UI_SHOTS"""
import json
import subprocess
import sys
import tempfile

import pyatspi

import tree

CHECKED, ENABLED, FOCUSED = pyatspi.STATE_CHECKED, pyatspi.STATE_ENABLED, pyatspi.STATE_FOCUSED
BUTTON, CHECK, COMBO = pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_COMBO_BOX
HEADING, ALERT, DIALOG = pyatspi.ROLE_HEADING, pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG
FIELDS = (pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT)

# state: [(role or None, name or name prefix + "*", states it has, states it lacks)]
EXPECT = {
    "login-empty": [(HEADING, "栎映台", (), ()), (FIELDS, "邮箱", (), ()), (FIELDS, "密码", (), ()),
                    (BUTTON, "登录", (), (ENABLED,)), (BUTTON, "注册", (ENABLED,), ()),
                    (BUTTON, "网站", (), ())],
    "login-error-wrapped": [(ALERT, "连不上 tobrin.com*", (), ()), (BUTTON, "登录", (ENABLED,), ())],
    "login-pending": [(None, "阿青，你的创作者申请还在审核中", (), ()), (BUTTON, "重新检查", (ENABLED,), ()),
                      (BUTTON, "换个账号", (), ())],
    "upload-no-file": [(HEADING, "栎映台上传", (), ()), (BUTTON, "选择影片", (ENABLED,), ()),
                       (BUTTON, "选择一个文件夹", (ENABLED,), ()),
                       (COMBO, "项目", (), ()), (BUTTON, "新建项目", (), ()), (BUTTON, "退出登录", (), ()),
                       (None, "林小满", (), ())],
    "upload-file-2160": [(BUTTON, "换一个影片", (), ()), (FIELDS, "版本名称", (), ()),
                         (CHECK, "原画 2160p", (CHECKED,), ()), (CHECK, "1080p 高清", (CHECKED,), ()),
                         (CHECK, "720p 手机默认", (CHECKED,), ()), (CHECK, "540p 省流量", (), (CHECKED,)),
                         (CHECK, "原画直接上传原文件", (), (CHECKED,)), (BUTTON, "转码并上传", (ENABLED,), ()),
                         (None, "3840×2160", (), ()), (None, "ProRes", (), ()), (None, "1:02:05", (), ()),
                         (None, "冬天的河_定剪_v7.mov", (), ())],
    "upload-file-720-raw-error": [(ALERT, "这个文件读不出画面，换一个试试", (), ()),
                                  (CHECK, "原画直接上传原文件", (CHECKED,), ())],
    "upload-project-menu": [(pyatspi.ROLE_MENU_ITEM, "冬天的河", (CHECKED,), ()),
                            (pyatspi.ROLE_MENU_ITEM, "山里的学校", (), (CHECKED,)),
                            (pyatspi.ROLE_MENU_ITEM, "新建项目…", (), ())],
    "progress-upload-720": [(pyatspi.ROLE_PROGRESS_BAR, "总进度", (), ()),
                            (pyatspi.ROLE_LIST, "步骤", (), ()),
                            (pyatspi.ROLE_LIST_ITEM, "原画：完成", (), ()),
                            (pyatspi.ROLE_LIST_ITEM, "720p：进行中*", (), ()),
                            (BUTTON, "取消", (ENABLED,), ())],
    "progress-upload-figures": [(None, "*MB / *MB*", (), ())],
    "upload-list": [(HEADING, "3 部影片", (), ()), (pyatspi.ROLE_LIST, "影片列表", (), ()),
                    (pyatspi.ROLE_LIST_ITEM, "冬天的河_第一场.mov，V3 已上传", (), ()),
                    (pyatspi.ROLE_LIST_ITEM, "冬天的河_第二场.mov，等待上传", (), ()),
                    (pyatspi.ROLE_LIST_ITEM, "说明.mov，不能上传：*", (), ()),
                    (BUTTON, "复制 冬天的河_第一场.mov 的链接", (ENABLED,), ()),
                    (BUTTON, "从列表移除 冬天的河_第二场.mov", (ENABLED,), ()),
                    (BUTTON, "转码并上传", (ENABLED,), ())],
    "progress-list": [(pyatspi.ROLE_STATUS_BAR, "第 2 部，共 2 部：冬天的河_第二场.mov", (), ()),
                      (pyatspi.ROLE_LIST_ITEM, "冬天的河_第二场.mov，正在上传", (), ()),
                      (BUTTON, "取消", (ENABLED,), ())],
    "done-two-notes": [(HEADING, "V3 上传完成", (), ()), (ALERT, "没有完成 720p：转码失败", (), ()),
                       (BUTTON, "在浏览器里打开", (), ()), (BUTTON, "复制链接", (), ()),
                       (BUTTON, "再上传一部", (), ())],
    "banner-offered": [(pyatspi.ROLE_STATUS_BAR, "新版本 1.4.0", (), ()), (BUTTON, "更新", (ENABLED,), ())],
    "dialog-new-project": [(DIALOG, "新建项目", (), ()), (HEADING, "新建项目", (), ()),
                           (FIELDS, "项目名称", (), ()), (BUTTON, "创建", (), ()), (BUTTON, "取消", (), ())],
    "upload-list-finished": [(BUTTON, "完成", (ENABLED, FOCUSED), ()), (BUTTON, "再传一批", (ENABLED,), ())],
    "progress-list-asking": [(None, "停止上传“冬天的河_第二场.mov”，还是停止整个列表？", (), ()),
                             (BUTTON, "只停这一部", (FOCUSED,), ()), (BUTTON, "停止整个列表", (), ())],
    "dialog-cancel": [(DIALOG, "取消这次上传？", (), ()), (BUTTON, "继续上传", (FOCUSED,), ())],
    "progress-paused": [(pyatspi.ROLE_STATUS_BAR, "已暂停", (), ()), (BUTTON, "继续", (ENABLED,), ()),
                        (BUTTON, "取消", (ENABLED,), ()), (BUTTON, "限速设置", (ENABLED,), ())],
    "dialog-link": [(DIALOG, "限速", (), ()), (CHECK, "限速", (FOCUSED,), (CHECKED,)),
                    (CHECK, "只在 08:00–19:00 限速", (), ()), (FIELDS, "限速（MB/s）", (), ()),
                    (FIELDS, "同时连接数", (), ()), (BUTTON, "好", (), ())],
    "dialog-mismatch": [(DIALOG, "这次的选择和上次不一样", (), ()), (BUTTON, "按上次的继续", (FOCUSED,), ())],
    "dialog-quit-guard": [(DIALOG, "还在转码或上传，确定退出吗？", (), ()), (BUTTON, "继续上传", (FOCUSED,), ()),
                          (BUTTON, "退出", (), ())],
}


def matches(node, role, name):
    if role is not None:
        roles = role if isinstance(role, tuple) else (role,)
        if node.getRole() not in roles:
            return False
    n = node.name or ""
    if "*" in name:
        import fnmatch
        return fnmatch.fnmatchcase(n, name)
    return n == name


def expect(win, state, rows):
    problems = []
    for role, name, has, lacks in rows:
        try:
            node = tree.until(f"{name}", lambda: tree.find(win, test=lambda n: matches(n, role, name)), 5)
        except tree.Failure:
            problems.append(f"{state}: no {name!r} in the tree")
            continue
        s = tree.states(node)
        for st in has:
            if not s.contains(st):
                problems.append(f"{state}: {tree.describe(node)} is not {pyatspi.stateToString(st)}")
        for st in lacks:
            if s.contains(st):
                problems.append(f"{state}: {tree.describe(node)} is {pyatspi.stateToString(st)}")
    return problems


def squeeze(text):
    return "".join((text or "").split())


def texts_in_tree(win, state, texts):
    """Each text drawn on the screen is in the tree: the name or description
    of some node (a control, a label, a list item) holds it."""
    problems = []
    if state in ("starting", "file-chooser"):
        return problems
    for text in texts:
        want = squeeze(text)

        def holds():
            return tree.find(win, test=lambda n: want in squeeze(n.name) or want in squeeze(n.description))
        try:
            tree.until(f"«{text}»", holds, 5)
        except tree.Failure:
            problems.append(f"{state}: «{text}» is drawn but not in the tree")
    return problems


def main():
    shots = sys.argv[1]
    problems, seen = [], []
    with tempfile.TemporaryDirectory() as out:
        p = subprocess.Popen([shots, "--step", out], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            win = None
            texts = []
            for line in p.stdout:
                if line.startswith("texts "):
                    texts = json.loads(line.split(" ", 1)[1])
                    continue
                if not line.startswith("state "):
                    continue
                state = line.split(" ", 1)[1].strip()
                win = win or tree.window("栎映台上传", 60)
                seen.append(state)
                if state not in ("starting", "file-chooser"):
                    problems += tree.check_screen(win, state, secret="secret")
                problems += expect(win, state, EXPECT.get(state, []))
                problems += texts_in_tree(win, state, texts)
                p.stdin.write("\n")
                p.stdin.flush()
        finally:
            p.stdin.close()
            p.wait(30)
    missing = sorted(set(EXPECT) - set(seen))
    if missing:
        problems.append(f"states never shown: {missing}")
    if problems:
        print("\n".join(problems), file=sys.stderr)
        sys.exit(1)
    print(f"PASS: {len(seen)} screen states checked")


main()
