import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import ZelvoUploader

// The one window: fixed 860 × 548, always dark, drawn up to its top edge.
// The desktop's title bar is left out; the window brings its own minimise and
// close buttons and moves by its background. On a screen too small for it
// (large text scaling) it takes the screen's height and its content scrolls.
Window {
    id: win
    property var m: null
    property var u: null
    // The help for support behind the window's menu (SupportActions).
    property var support: null
    property bool reduceMotion: false
    // The program calls start() once the first frame is up; left false, the
    // session check starts as the window is made.
    property bool deferStart: false
    function start() { rootView.start() }
    property bool leaving: false
    readonly property var quitGuard: guardLoader.item

    title: "栎映台上传"
    readonly property int fullHeight: 548
    readonly property int roomHeight: screen && screen.desktopAvailableHeight > 0
                                      ? Math.min(fullHeight, screen.desktopAvailableHeight) : fullHeight
    readonly property alias page: scroller
    width: 860
    height: roomHeight
    minimumWidth: 860
    maximumWidth: 860
    minimumHeight: roomHeight
    maximumHeight: roomHeight
    flags: Qt.Window | Qt.FramelessWindowHint
    color: T.bg
    visible: true

    // Dark whatever the desktop's palette: what the controls take from the
    // palette (text cursor, tooltips, menus) follows the theme too.
    palette.window: T.bg
    palette.windowText: T.text
    palette.base: T.card
    palette.alternateBase: T.raised
    palette.text: T.text
    palette.button: T.raised
    palette.buttonText: T.text
    palette.brightText: T.text
    palette.highlight: T.accent
    // Qt's own controls (the drawn file chooser among them) lay the
    // highlight over a dark ground at low strength: its text stays light.
    palette.highlightedText: T.text
    palette.toolTipBase: T.raised
    palette.toolTipText: T.text
    palette.placeholderText: T.dim
    palette.mid: T.raised
    palette.dark: T.bg
    palette.light: T.raised
    palette.shadow: "black"

    // Known only after the first frame (the desktop is asked meanwhile).
    Component.onCompleted: T.reduceMotion = reduceMotion
    onReduceMotionChanged: T.reduceMotion = reduceMotion

    // In a scrolling window the control the keyboard reaches is brought into view.
    onActiveFocusItemChanged: {
        const it = activeFocusItem
        if (!it || !scroller.interactive || !rootView.contains(rootView.mapFromItem(it, 0, 0)))
            return
        const y = it.mapToItem(scroller.contentItem, 0, 0).y
        if (y < scroller.contentY)
            scroller.contentY = Math.max(0, y - 8)
        else if (y + it.height > scroller.contentY + scroller.height)
            scroller.contentY = Math.min(scroller.contentHeight - scroller.height, y + it.height - scroller.height + 8)
    }

    Flickable {
        id: scroller
        objectName: "page"
        anchors.fill: parent
        contentWidth: width
        contentHeight: win.fullHeight
        // Only where the window is shorter than its content.
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            // The page's own edge, not part of the layout a window check measures.
            readonly property bool decoration: true
        }
        RootView {
            id: rootView
            objectName: "rootView"
            width: scroller.width
            height: win.fullHeight
            m: win.m
            u: win.u
            deferStart: win.deferStart
        }
    }
    WindowButtons {
        window: win
        support: win.support
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 13
        anchors.rightMargin: 10
    }

    // The user chose to quit during an upload; the shell ends the process.
    signal quitConfirmed()

    // Asked only while an upload runs: made after the first frame.
    Loader {
        id: guardLoader
        active: rootView.started
        sourceComponent: QuitGuard {
            objectName: "quitGuard"
            onLeave: { win.leaving = true; win.answerUpdate(true); win.quitConfirmed() }
            onStay: win.answerUpdate(false)
        }
    }

    // The upload ended while the question was up: there is nothing left to
    // ask about. The window stays with the outcome in view; a quit the
    // installer asked for goes ahead, since nothing is at stake any more.
    Connections {
        target: win.m
        ignoreUnknownSignals: true
        function onRunningChanged() {
            if (!win.m.running)
                win.tellOutcome(win.active)
            if (win.m.running || !quitGuard || !quitGuard.visible)
                return
            quitGuard.dismiss()
            if (win.updateAsked) {
                win.leaving = true
                win.answerUpdate(true)
                win.quitConfirmed()
            }
        }
    }

    // The end of an upload reaches the user behind other windows too; a
    // cancel, which the user did here, tells nothing.
    function tellOutcome(inFront) {
        if (inFront || !m)
            return
        if (m.result) {
            const title = Fmt.projectTitle(m.projects, m.result.projectId)
            Desktop.notify("V" + m.result.version.number + " 上传完成", title)
        } else if (m.error && m.error.length > 0) {
            Desktop.notify("上传没有完成", m.error)
        }
    }
    // The upload's progress on the program's icon, where the desktop shows it.
    readonly property real iconProgress: m && m.running ? m.overall : -1
    onIconProgressChanged: Desktop.showProgress(Math.max(0, iconProgress), iconProgress >= 0)

    Shortcut {
        sequences: [StandardKey.Quit]
        context: Qt.ApplicationShortcut
        onActivated: win.close()
    }

    // The installer has put the new version in place and asks the program to
    // end; during an upload the quit guard decides.
    property bool updateAsked: false
    Connections {
        target: win.u
        ignoreUnknownSignals: true
        function onQuitRequested() {
            win.updateAsked = true
            win.close()
            if (win.visible && !(quitGuard && quitGuard.visible))
                win.answerUpdate(false)
        }
    }
    function answerUpdate(quitting) {
        if (updateAsked && u && typeof u.answerQuit === "function")
            u.answerQuit(quitting)
        updateAsked = false
    }

    onClosing: (close) => {
        if (!leaving && m && m.running && quitGuard) {
            close.accepted = false
            quitGuard.open()
        } else {
            answerUpdate(true)
        }
    }
}
