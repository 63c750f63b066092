import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtTest
import ZelvoUploader
import ZelvoUploader.StandIn

// In every crowded state (long errors, long names, the banner, the site field
// open, the most steps) each visible text and control lies inside the window's
// page, clear of its bottom margin, and none covers another. Run on smaller
// screens and at 200 % (QT_SCALE_FACTOR=2) the window also fits the screen,
// and where it is smaller than its page the page scrolls to all of it.
TestCase {
    id: tc
    name: "Geometry"
    when: windowShown

    Component { id: standIn; StandIn {} }
    Component { id: updater; StandInUpdater {} }
    Component { id: mainWindow; Main {} }
    Component { id: directorType; ShotsDirector {} }

    property var win: null
    property var director: null

    property var made: []
    function initTestCase() {
        const m = standIn.createObject(tc)
        const u = updater.createObject(tc)
        win = mainWindow.createObject(tc, { model: m, u: u, reduceMotion: true })
        director = directorType.createObject(tc, { m: m, u: u, win: win })
        made = [director, win, u, m]
    }
    function cleanupTestCase() {
        for (const o of made)
            o.destroy()
    }

    function isControl(item) {
        return (item.focusPolicy !== undefined && item.hovered !== undefined) || item.echoMode !== undefined
    }
    function isText(item) {
        return item.contentWidth !== undefined && item.text !== undefined && item.font !== undefined
               && item.wrapMode !== undefined && item.echoMode === undefined
    }
    function isImage(item) {
        return item.sourceSize !== undefined && item.fillMode !== undefined && String(item.source).length > 0
    }
    // Texts by the area they paint, controls and pictures (the logo, symbols)
    // by their whole frame; what is inside a control is its own business.
    // A tooltip floats over what it explains by design, and shows wherever
    // the pointer happens to rest over a cut line: it is not part of a layout.
    function isToolTip(item) {
        const tip = tc.ToolTip.toolTip
        return !!tip && !!tip.contentItem && item === tip.contentItem.parent
    }
    function collect(item, opacity, out) {
        if (!item || !item.visible || item.decoration === true || isToolTip(item))
            return out
        const o = opacity * item.opacity
        if (o < 0.01)
            return out
        if (isControl(item) || isText(item) || isImage(item)) {
            let x = 0, y = 0, w = item.width, h = item.height
            if (isText(item)) {
                if (item.text.length === 0)
                    return out
                w = item.contentWidth; h = item.contentHeight
                if (item.horizontalAlignment === Text.AlignHCenter) x = (item.width - w) / 2
                else if (item.horizontalAlignment === Text.AlignRight) x = item.width - w
                if (item.verticalAlignment === Text.AlignVCenter) y = (item.height - h) / 2
                else if (item.verticalAlignment === Text.AlignBottom) y = item.height - h
            }
            if (w > 0.5 && h > 0.5) {
                const p = item.mapToItem(win.page.contentItem, x, y)
                out.push({ item: item, x: p.x, y: p.y, w: w, h: h,
                           name: item.objectName || (item.text !== undefined ? String(item.text).substring(0, 24) : "?") })
            }
            if (isControl(item))
                return out
        }
        for (let i = 0; i < item.children.length; ++i)
            collect(item.children[i], o, out)
        return out
    }
    function within(a, b) {
        for (let p = a.parent; p; p = p.parent)
            if (p === b) return true
        return false
    }

    function test_fitsTheScreenOrScrolls() {
        verify(win.width <= win.screen.desktopAvailableWidth,
               `window ${win.width} wide on a screen of ${win.screen.desktopAvailableWidth}`)
        verify(win.height <= win.screen.desktopAvailableHeight,
               `window ${win.height} high on a screen of ${win.screen.desktopAvailableHeight}`)
        compare(win.page.contentHeight, win.fullHeight)
        compare(win.page.contentWidth, win.fullWidth)
        tryCompare(win.page, "height", win.height)
        tryCompare(win.page, "width", win.width)
        if (win.height < win.fullHeight || win.width < win.fullWidth) {
            verify(win.page.interactive, "the page scrolls")
            win.page.contentY = win.page.contentHeight - win.page.height
            win.page.contentX = win.page.contentWidth - win.page.width
            const reached = [win.page.contentX, win.page.contentY]
            win.page.contentX = 0
            win.page.contentY = 0
            compare(reached, [win.fullWidth - win.width, win.fullHeight - win.height])
        }
    }

    // The start button, reached by keyboard, is brought into view.
    function test_startButtonInView() {
        director.apply("upload-file-2160")
        let start = null
        tryVerify(() => (start = director.find(win.contentItem, "start")) && start.visible && start.width > 200, 5000)
        wait(300)
        // The keyboard's focus lives in the active window.
        win.requestActivate()
        tryVerify(() => win.active, 5000, "the window is active")
        director.find(win.contentItem, "filmButton").forceActiveFocus(Qt.TabFocusReason)
        win.page.contentX = 0
        win.page.contentY = 0
        start.forceActiveFocus(Qt.TabFocusReason)
        tryVerify(() => {
            const p = start.mapToItem(win.contentItem, 0, 0)
            return p.x >= 0 && p.y >= 0 && p.x + start.width <= win.width + 0.5 && p.y + start.height <= win.height + 0.5
        }, 5000, `the start button (${JSON.stringify(start.mapToItem(win.contentItem, 0, 0))} ${start.width}×${start.height}) is in the window (${win.width}×${win.height}, page at ${win.page.contentX},${win.page.contentY})`)
        win.page.contentX = 0
        win.page.contentY = 0
    }

    function test_nothingLeavesOrCovers_data() {
        return director.geometryStates.map(s => ({ tag: s }))
    }
    function test_nothingLeavesOrCovers(row) {
        director.apply(row.tag)
        wait(800)
        // The page's own coordinates are measured; the window's buttons, which
        // stay at its corner, are measured over the page's start.
        win.page.contentX = 0
        win.page.contentY = 0
        // Until the screen has stopped moving: on a slower display (the
        // 200 % run) its slides take longer.
        // Still over several looks in a row: on a loaded machine two looks
        // may fall within one frame of a slide.
        let before = "", still = 0
        tryVerify(() => {
            const items = collect(win.contentItem, 1, [])
            const now = JSON.stringify(items.map(a => [a.x, a.y, a.w, a.h]))
            still = now === before && items.length > 5 ? still + 1 : 0
            before = now
            return still >= 6
        }, 10000, "the screen settles")
        win.page.contentX = 0
        win.page.contentY = 0
        const items = collect(win.contentItem, 1, [])
        verify(items.length > 5, "found the screen's items")
        const slack = 0.5
        // Nothing reaches into the page's bottom margin either.
        const bottom = win.page.contentHeight - 20
        for (const a of items) {
            verify(a.x >= -slack && a.y >= -slack && a.x + a.w <= win.page.contentWidth + slack && a.y + a.h <= bottom + slack,
                   `${a.name} at ${a.x.toFixed(1)},${a.y.toFixed(1)} ${a.w.toFixed(1)}×${a.h.toFixed(1)} leaves the window`)
        }
        for (let i = 0; i < items.length; ++i) {
            for (let j = i + 1; j < items.length; ++j) {
                const a = items[i], b = items[j]
                if (within(a.item, b.item) || within(b.item, a.item))
                    continue
                const w = Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x)
                const h = Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y)
                verify(w <= slack || h <= slack,
                       `${a.name} (${a.x.toFixed(1)},${a.y.toFixed(1)} ${a.w.toFixed(1)}×${a.h.toFixed(1)}) and ${b.name} (${b.x.toFixed(1)},${b.y.toFixed(1)} ${b.w.toFixed(1)}×${b.h.toFixed(1)}) overlap`)
            }
        }
    }
}
