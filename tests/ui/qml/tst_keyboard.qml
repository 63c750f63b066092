import QtQuick
import QtTest
import QtQuick.Templates as TT
import ZelvoUploader
import ZelvoUploader.StandIn

// The window by keyboard alone, with key presses sent through the window as
// the desktop delivers them: in every screen state Tab reaches each control
// once, top to bottom within a column, with its focus mark showing, and
// Shift+Tab goes the same way back; Escape closes what Enter opened and the
// focus returns to the control that opened it.
TestCase {
    id: tc
    name: "Keyboard"
    when: windowShown

    Component { id: standIn; StandIn {} }
    Component { id: updater; StandInUpdater {} }
    Component { id: mainWindow; Main {} }
    Component { id: directorType; ShotsDirector {} }

    property var win: null
    property var director: null
    property var made: []
    // Run on a virtual X display (ui_keyboard); the offscreen run of the
    // screens leaves it out.
    readonly property bool offscreen: Qt.platform.pluginName === "offscreen"

    function initTestCase() {
        if (offscreen)
            return
        const m = standIn.createObject(tc)
        const u = updater.createObject(tc)
        win = mainWindow.createObject(tc, { model: m, u: u, reduceMotion: true })
        director = directorType.createObject(tc, { m: m, u: u, win: win })
        made = [director, win, u, m]
        win.requestActivate()
        tryVerify(() => win.active, 5000, "the window is active")
    }
    function cleanupTestCase() {
        for (const o of made || [])
            o.destroy()
    }

    // Shown to the eye: visible and not faded out, up to the window.
    function shown(item) {
        for (let p = item; p; p = p.parent)
            if (!p.visible || p.opacity < 0.01)
                return false
        return true
    }
    // The controls Tab should reach: those of the open question, or of the page.
    function stops() {
        const overlay = win.page.overlay
        const open = Array.from(overlay ? overlay.children : []).filter(c => c.visible && c.activeFocusOnTab !== undefined
                                                                        && c.width > 0 && c.height > 0 && c.z >= 0)
        const dialogs = open.filter(c => collect(c, []).length > 0)
        const root = dialogs.length > 0 ? dialogs[dialogs.length - 1] : win.contentItem
        return collect(root, [])
    }
    function collect(item, out) {
        if (!item || !item.visible || item.opacity < 0.01)
            return out
        if (item.activeFocusOnTab && item.enabled && item !== win.page.overlay && shown(item))
            out.push(item)
        if (item === win.page.overlay)
            return out
        for (const c of Array.from(item.children))
            collect(c, out)
        return out
    }
    function label(item) {
        if (!item)
            return "nothing"
        return (item.objectName || item.Accessible.name || item.text || String(item)) + ""
    }
    // A control with the focus shows it: its amber ring, or a field's own border.
    function markShown(item) {
        if (item.echoMode !== undefined)
            return true
        for (const c of Array.from(item.children))
            if (c.baseRadius !== undefined && c.gap !== undefined && c.visible)
                return true
        return false
    }
    function settle(state) {
        director.apply(state)
        wait(700)
        let before = ""
        tryVerify(() => {
            const now = label(win.activeFocusItem) + stops().map(label).join(",")
            const still = now === before
            before = now
            return still
        }, 5000, "the screen settles")
    }
    // Presses `key` until the focus has gone round once; returns the stops met.
    function round(key, modifiers, count) {
        const met = []
        for (let i = 0; i < count; ++i) {
            keyClick(key, modifiers)
            const it = win.activeFocusItem
            met.push(it)
            verify(!!it && markShown(it), `${label(it)} shows no focus mark`)
        }
        return met
    }

    function test_tabReachesEveryControlOnce_data() {
        return ["login-empty", "login-site-open", "login-pending", "login-apply", "upload-no-file",
                "upload-file-2160", "upload-file-720-raw-error", "upload-list", "upload-list-finished",
                "progress-upload-720", "progress-list", "progress-list-asking", "done-two-notes",
                "banner-offered", "dialog-new-project", "dialog-quit-guard", "dialog-cancel", "dialog-mismatch"]
            .map(s => ({ tag: s }))
    }
    function test_tabReachesEveryControlOnce(row) {
        if (offscreen)
            skip("keys through a real window: see ui_keyboard")
        settle(row.tag)
        const want = stops()
        verify(want.length > 0, "the state has controls")
        verify(!!win.activeFocusItem && win.activeFocusItem !== win.contentItem,
               `the focus is somewhere at the start, not on ${label(win.activeFocusItem)}`)
        const start = win.activeFocusItem
        const forward = round(Qt.Key_Tab, Qt.NoModifier, want.length)
        const seen = new Set()
        for (const it of forward) {
            verify(!!it && want.indexOf(it) >= 0, `Tab stops on ${label(it)}, not one of ${want.map(label)}`)
            verify(!seen.has(it), `${label(it)} reached twice before all once: ${forward.map(label)}`)
            seen.add(it)
        }
        compare(seen.size, want.length, `reached ${forward.map(label)} of ${want.map(label)}`)
        compare(forward[forward.length - 1], start, "one round ends where it began")
        // Within one column the focus goes down the page (the window's own
        // buttons, at the top right, come last).
        for (let i = 1; i < forward.length; ++i) {
            const a = forward[i - 1], b = forward[i]
            const own = ["more", "minimize", "close"]
            if (own.indexOf(a.objectName) >= 0 || own.indexOf(b.objectName) >= 0 || b === start)
                continue
            const pa = a.mapToItem(win.contentItem, 0, 0), pb = b.mapToItem(win.contentItem, 0, 0)
            const sameColumn = pa.x < pb.x + b.width && pb.x < pa.x + a.width
            if (sameColumn)
                verify(pb.y >= pa.y - 1, `${label(b)} comes after ${label(a)} though it stands above it`)
        }
        const back = round(Qt.Key_Backtab, Qt.ShiftModifier, want.length)
        const expected = forward.slice(0, -1).reverse().concat([start])
        compare(back.map(label), expected.map(label), "Shift+Tab goes the same way back")
    }

    // What Enter on a control opens, Escape closes, and the focus is back on it.
    function test_escapeReturnsTheFocus_data() {
        return [
            { tag: "file chooser", state: "upload-no-file", from: "filmButton" },
            { tag: "project menu", state: "upload-file-2160", from: "projectPicker" },
            { tag: "new project", state: "upload-file-2160", from: "addProject" },
            { tag: "cancel question", state: "progress-upload-720", from: "cancel" },
            { tag: "list's cancel question", state: "progress-list", from: "cancel" },
            { tag: "site field", state: "login-empty", from: "siteButton" },
        ]
    }
    function test_escapeReturnsTheFocus(row) {
        if (offscreen)
            skip("keys through a real window: see ui_keyboard")
        settle(row.state)
        const from = director.find(win.contentItem, row.from)
        verify(!!from, row.from)
        from.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Return)
        if (row.tag === "site field") {
            // The field opens under the password; the user goes into it.
            const field = director.find(win.contentItem, "siteField")
            tryVerify(() => shown(field))
            field.forceActiveFocus(Qt.TabFocusReason)
        }
        tryVerify(() => win.activeFocusItem && win.activeFocusItem !== from, 5000,
                  `Enter on ${row.from} opens something that takes the focus`)
        wait(300)
        keyClick(Qt.Key_Escape)
        tryVerify(() => win.activeFocusItem === from, 5000,
                  `the focus is back on ${row.from}, not on ${label(win.activeFocusItem)}`)
    }

    // The quit guard, asked by the window, gives the focus back when it goes.
    function test_quitGuardReturnsTheFocus() {
        if (offscreen)
            skip("keys through a real window: see ui_keyboard")
        settle("progress-upload-720")
        const cancel = director.find(win.contentItem, "cancel")
        cancel.forceActiveFocus(Qt.TabFocusReason)
        win.close()
        tryVerify(() => win.quitGuard.opened)
        keyClick(Qt.Key_Escape)
        tryVerify(() => win.activeFocusItem === cancel, 5000, `the focus is on ${label(win.activeFocusItem)}`)
    }
}
