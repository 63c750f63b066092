import QtQuick
import QtTest
import QtQuick.Controls.Basic
import ZelvoUploader
import ZelvoUploader.StandIn

// The window, its quit guard and the update banner.
TestCase {
    id: tc
    name: "Window"
    when: windowShown

    // The stand-ins live as long as the test case: the views over them go first.
    Component { id: standIn; StandIn {} }
    Component { id: updater; StandInUpdater {} }
    Component { id: mainWindow; Main {} }
    Component { id: banner; UpdateBanner {} }

    SignalSpy { id: quitSpy; signalName: "quitConfirmed" }

    Component {
        id: supportStandIn
        QtObject {
            property bool busy: false
            property int copies: 0
            property int opened: 0
            signal copied(string text)
            function copyDiagnosis() { copies++ }
            function openLogFolder() { opened++; return true }
        }
    }

    function make(running) {
        const m = standIn.createObject(tc, { "session.checked": true, "session.signedIn": true, "run.running": running })
        const u = createTemporaryObject(updater, tc)
        const w = createTemporaryObject(mainWindow, tc, { model: m, u: u, reduceMotion: true })
        quitSpy.clear()
        quitSpy.target = w
        return { m: m, w: w }
    }

    function test_fixedDarkWindow() {
        const t = make(false)
        compare(t.w.title, "栎映台上传")
        // 860 × 548, or as much of it as the screen has room for.
        compare(t.w.width, Math.min(860, t.w.screen.desktopAvailableWidth))
        compare(t.w.height, Math.min(548, t.w.screen.desktopAvailableHeight))
        compare(t.w.minimumWidth, t.w.maximumWidth)
        compare(t.w.minimumHeight, t.w.maximumHeight)
        compare(t.w.color, T.bg)
    }

    function test_closingWithoutUploadAsksNothing() {
        const t = make(false)
        t.w.close()
        verify(!t.w.quitGuard.visible)
        verify(!t.w.visible)
    }

    function test_closingDuringUploadAsks() {
        const t = make(true)
        t.w.close()
        verify(t.w.visible)
        const g = t.w.quitGuard
        tryVerify(() => g.opened)
        compare(g.heading, "还在转码或上传，确定退出吗？")
        compare(g.message, "已经传上去的部分会保留，下次登录后从停下的地方接着传。")
        compare([g.buttons[0].text, g.buttons[1].text], ["继续上传", "退出"])
        // The first is the default (it has the focus) and keeps the window and the upload.
        tryVerify(() => g.buttons[0].activeFocus)
        mouseClick(g.buttons[0])
        tryVerify(() => !g.visible)
        verify(t.w.visible)
        compare(quitSpy.count, 0)

        t.w.close()
        tryVerify(() => g.opened)
        mouseClick(g.buttons[1])
        compare(quitSpy.count, 1)
    }

    // The upload ends while the question is up: the question goes, the window stays.
    function test_guardGoesWhenTheUploadEnds() {
        const t = make(true)
        t.w.close()
        const g = t.w.quitGuard
        tryVerify(() => g.opened)
        t.m.run.running = false
        tryVerify(() => !g.visible)
        verify(t.w.visible)
        compare(quitSpy.count, 0)
        // Asked again now, nothing is asked.
        t.w.close()
        verify(!g.visible)
    }

    // Esc on the question is "继续上传": closing it without an answer stays.
    function test_escapeKeepsUploading() {
        const t = make(true)
        t.w.close()
        const g = t.w.quitGuard
        tryVerify(() => g.opened)
        verify(g.closePolicy & Popup.CloseOnEscape)
        g.close()
        tryVerify(() => !g.visible)
        verify(t.w.visible)
        compare(quitSpy.count, 0)
    }

    function test_outcomeBehindOtherWindows_data() {
        return [
            { tag: "done, in front", inFront: true, result: true, error: "", notice: "" },
            { tag: "done, behind", inFront: false, result: true, error: "", notice: "V3 上传完成\n冬天的河" },
            { tag: "failed, behind", inFront: false, result: false, error: "网络断了", notice: "上传没有完成\n网络断了" },
            { tag: "cancelled, behind", inFront: false, result: false, error: "", notice: "" },
        ]
    }
    function test_outcomeBehindOtherWindows(row) {
        const t = make(true)
        t.m.session.projects = [{ id: "p1", title: "冬天的河", fps: 24 }]
        t.m.run.overall = 0.5
        compare(Desktop.lastProgress, 0.5)
        t.m.run.running = false
        compare(Desktop.lastProgress, -1)
        const before = Desktop.lastNotice
        t.m.run.result = row.result ? { version: { id: "v", number: 3 }, failures: [], projectId: "p1" } : null
        t.m.error = row.error
        t.w.tellOutcome(row.inFront)
        compare(Desktop.lastNotice === before ? "" : Desktop.lastNotice, row.notice)
    }

    // Films of a list end with a notice each; those that end together make one.
    function test_listNoticesBehindOtherWindows_data() {
        return [
            { tag: "one film", films: ["a.mov 上传完成，V1"], inFront: false,
              notice: "a.mov 上传完成，V1\n冬天的河" },
            { tag: "two together", films: ["a.mov 上传完成，V1", "b.mov 没有上传：服务器返回 500"], inFront: false,
              notice: "2 部影片上传结束\na.mov 上传完成，V1\nb.mov 没有上传：服务器返回 500" },
            { tag: "in front", films: ["a.mov 上传完成，V1"], inFront: true, notice: "" },
        ]
    }
    function test_listNoticesBehindOtherWindows(row) {
        const t = make(true)
        t.m.session.projects = [{ id: "p1", title: "冬天的河", fps: 24 }]
        t.m.film.projectId = "p1"
        const before = Desktop.lastNotice
        row.films.forEach((f, i) => t.m.run.filmFinished(i, f))
        compare(t.w.filmNews, row.films)
        t.w.tellFilms(row.inFront)
        compare(Desktop.lastNotice === before ? "" : Desktop.lastNotice, row.notice)
        compare(t.w.filmNews, [])
    }

    function test_banner_data() {
        return [
            { tag: "no updater", u: false, available: null, state: "", working: false, running: false,
              shown: false },
            { tag: "nothing offered", u: true, available: null, state: "", working: false, running: false,
              shown: false },
            { tag: "offered", u: true, available: { version: "1.4.0", build: 14 }, state: "", working: false,
              running: false, shown: true, text: "新版本 1.4.0", install: true, spinner: false },
            { tag: "working", u: true, available: { version: "1.4.0", build: 14 }, state: "下载新版本…",
              working: true, running: false, shown: true, text: "下载新版本…", install: false, spinner: true },
            { tag: "failed", u: true, available: { version: "1.4.0", build: 14 }, state: "更新地址不对",
              working: false, running: false, shown: true, text: "更新地址不对", install: true, spinner: false },
            { tag: "upload running", u: true, available: { version: "1.4.0", build: 14 }, state: "",
              working: false, running: true, shown: true, text: "新版本 1.4.0", install: false, spinner: false },
            { tag: "system package", u: true, available: { version: "1.4.0", build: 14 }, state: "",
              working: false, running: false, systemPackage: true, shown: true,
              text: "新版本 1.4.0 可用，请用系统的软件更新安装", install: false, spinner: false },
        ]
    }
    function test_banner(row) {
        const m = standIn.createObject(tc, { "run.running": row.running })
        const u = row.u ? createTemporaryObject(updater, tc, { available: row.available, state: row.state,
                                                               working: row.working,
                                                               systemPackage: !!row.systemPackage }) : null
        const b = createTemporaryObject(banner, tc, { session: m.session, run: m.run, u: u })
        compare(b.shown, row.shown)
        if (!row.shown)
            return
        compare(b.message, row.text)
        compare(b.offersInstall, row.install)
        compare(b.working, row.spinner)
        if (row.install) {
            b.u.install(m.session.server)
            compare(u.installs, 1)
        }
    }

    // After each change of screen the keyboard focus is where the user goes
    // next: the film's choose control, the start button once the film is
    // read, "取消" while uploading, "复制链接" when done.
    function test_focusFollowsTheScreens() {
        const m = standIn.createObject(tc, { "session.checked": true })
        const u = createTemporaryObject(updater, tc)
        const w = createTemporaryObject(mainWindow, tc, { model: m, u: u, reduceMotion: true })
        const focusOn = () => w.activeFocusItem ? w.activeFocusItem.objectName : ""
        w.requestActivate()
        tryCompare(w, "active", true)
        m.session.user = { id: "u1", email: "lin@example.com", name: "林小满", creator: "approved", isCreator: true }
        m.session.projects = [{ id: "p1", title: "冬天的河", fps: 24 }]
        m.film.projectId = "p1"
        m.session.signedIn = true
        tryVerify(() => focusOn() === "filmButton", 2000, focusOn())
        m.busy = true
        m.film.info = { width: 1280, height: 720, fps: 25, codec: "avc1", duration: 10, bitrate: 4e6, canRemux: true, shortSide: 720 }
        m.film.file = "file:///films/a.mp4"
        wait(50)
        compare(focusOn(), "filmButton")          // not before the start button may be used
        m.busy = false
        tryVerify(() => focusOn() === "start", 2000, focusOn())
        m.run.running = true
        tryVerify(() => focusOn() === "cancel", 2000, focusOn())
        m.run.running = false
        m.run.result = { version: { id: "v1", number: 1 }, failures: [], projectId: "p1" }
        tryVerify(() => focusOn() === "copyLink", 2000, focusOn())
    }

    // A folder chosen from the frame opens as a list in the frame's place:
    // the focus goes on to the start button, and back to the frame when the
    // list is gone.
    function test_focusFollowsAList() {
        const m = standIn.createObject(tc, { "session.checked": true })
        const u = createTemporaryObject(updater, tc)
        const w = createTemporaryObject(mainWindow, tc, { model: m, u: u, reduceMotion: true })
        const focusOn = () => w.activeFocusItem ? w.activeFocusItem.objectName : ""
        w.requestActivate()
        tryCompare(w, "active", true)
        m.session.user = { id: "u1", email: "lin@example.com", name: "林小满", creator: "approved", isCreator: true }
        m.session.projects = [{ id: "p1", title: "冬天的河", fps: 24 }]
        m.film.projectId = "p1"
        m.session.signedIn = true
        tryVerify(() => focusOn() === "filmButton", 2000, focusOn())
        const folder = findChild(w.contentItem, "chooseFolder")
        folder.forceActiveFocus(Qt.TabFocusReason)
        compare(focusOn(), "chooseFolder")
        m.film.listed = true
        tryVerify(() => focusOn() === "start", 2000, focusOn())
        m.film.listed = false
        tryVerify(() => focusOn() === "filmButton", 2000, focusOn())
    }

    // The window's menu: reached by the keyboard, opened with Enter, its two
    // rows named, each doing its one thing.
    function test_supportMenu() {
        const t = make(false)
        const s = createTemporaryObject(supportStandIn, tc)
        t.w.support = s
        t.w.requestActivate()
        tryCompare(t.w, "active", true)
        const more = findChild(t.w.contentItem, "more")
        compare(more.Accessible.name, "更多")
        compare(more.Accessible.role, Accessible.Button)
        more.forceActiveFocus(Qt.TabFocusReason)
        verify(more.activeFocus)
        keyClick(Qt.Key_Return)
        const menu = more.menu
        tryVerify(() => menu.opened)
        compare([menu.itemAt(0).text, menu.itemAt(1).text], ["复制诊断信息", "打开日志文件夹"])
        compare(menu.itemAt(0).Accessible.name, "复制诊断信息")
        keyClick(Qt.Key_Down)
        keyClick(Qt.Key_Return)
        tryCompare(s, "copies", 1)
        tryVerify(() => !menu.visible)
        more.clicked()
        tryVerify(() => menu.opened)
        menu.itemAt(1).Accessible.pressAction()
        compare(s.opened, 1)
        compare(s.copies, 1)
    }
}
