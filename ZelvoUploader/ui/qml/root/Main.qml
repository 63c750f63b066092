import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import QtQuick.Templates as TT
import ZelvoUploader
import ZelvoUploader.Model

// The one window: fixed 860 × 548, always dark, drawn up to its top edge.
// The desktop's title bar is left out; the window brings its own minimise and
// close buttons and moves by its background. On a screen too small for it
// (a small screen, or large scaling) it takes the screen's size and its
// content scrolls, across as well as down.
Window {
    id: win
    required property Model model
    // The model's objects, each handed to the screens that use it.
    readonly property Session session: model.session
    readonly property FilmDraft film: model.film
    readonly property UploadRun run: model.run
    readonly property UnfinishedUploads resume: model.resume
    readonly property WatchedFolder watch: model.watch
    readonly property LinkSettings link: model.link
    readonly property NetworkHolds holds: model.holds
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

    title: qsTr("栎映台上传")
    readonly property int fullWidth: 860
    readonly property int fullHeight: 548
    readonly property int roomWidth: screen && screen.desktopAvailableWidth > 0
                                     ? Math.min(fullWidth, screen.desktopAvailableWidth) : fullWidth
    readonly property int roomHeight: screen && screen.desktopAvailableHeight > 0
                                      ? Math.min(fullHeight, screen.desktopAvailableHeight) : fullHeight
    readonly property alias page: scroller
    width: roomWidth
    height: roomHeight
    minimumWidth: roomWidth
    maximumWidth: roomWidth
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
        if (it && it !== contentItem && !inPopup(it))
            lastFocus = it
        else if (it === contentItem || !it)
            focusBack.restart()
        if (!it || !scroller.interactive || !rootView.contains(rootView.mapFromItem(it, 0, 0)))
            return
        const p = it.mapToItem(scroller.contentItem, 0, 0)
        if (p.y < scroller.contentY)
            scroller.contentY = Math.max(0, p.y - 8)
        else if (p.y + it.height > scroller.contentY + scroller.height)
            scroller.contentY = Math.min(scroller.contentHeight - scroller.height, p.y + it.height - scroller.height + 8)
        if (p.x < scroller.contentX)
            scroller.contentX = Math.max(0, p.x - 8)
        else if (p.x + it.width > scroller.contentX + scroller.width)
            scroller.contentX = Math.min(scroller.contentWidth - scroller.width, p.x + it.width - scroller.width + 8)
    }

    // A question, menu or chooser that closes hands the focus back to the
    // window as a whole, which leaves it nowhere: it goes back to the control
    // that had it before, if that is still there.
    property Item lastFocus: null
    function inPopup(item) {
        for (let p = item; p; p = p.parent)
            if (p === scroller.overlay)
                return true
        return false
    }
    // Tried again while the popup is still on its way out.
    Timer {
        id: focusBack
        interval: 40
        repeat: true
        property int tries: 0
        onRunningChanged: if (running) tries = 0
        onTriggered: {
            const now = win.activeFocusItem
            const overlay = scroller.overlay
            if (now && now !== win.contentItem) {
                stop()
            } else if (overlay && Array.from(overlay.children).some(c => c.visible)) {
                if (++tries > 50)
                    stop()
            } else {
                stop()
                if (win.lastFocus && win.lastFocus.visible && win.lastFocus.enabled)
                    win.lastFocus.forceActiveFocus(Qt.OtherFocusReason)
            }
        }
    }

    Flickable {
        id: scroller
        objectName: "page"
        anchors.fill: parent
        readonly property Item overlay: TT.Overlay.overlay
        contentWidth: win.fullWidth
        contentHeight: win.fullHeight
        // Only where the window is smaller than its content.
        interactive: contentHeight > height || contentWidth > width
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            // The page's own edge, not part of the layout a window check measures.
            readonly property bool decoration: true
        }
        ScrollBar.horizontal: ScrollBar {
            policy: scroller.contentWidth > scroller.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            readonly property bool decoration: true
        }
        RootView {
            id: rootView
            objectName: "rootView"
            width: win.fullWidth
            height: win.fullHeight
            model: win.model
            session: win.session
            film: win.film
            run: win.run
            resume: win.resume
            watch: win.watch
            link: win.link
            holds: win.holds
            u: win.u
            deferStart: win.deferStart
        }
        // At the page's corner: in a window smaller than the page they scroll
        // with it rather than cover what is beneath.
        WindowButtons {
            window: win
            support: win.support
            link: win.link
            anchors.top: rootView.top
            anchors.right: rootView.right
            anchors.topMargin: 13
            anchors.rightMargin: 10
        }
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
        target: win.run
        function onRunningChanged() {
            if (!win.run.running)
                win.tellOutcome(win.active)
            if (win.run.running || !quitGuard || !quitGuard.visible)
                return
            quitGuard.dismiss()
            if (win.updateAsked) {
                win.leaving = true
                win.answerUpdate(true)
                win.quitConfirmed()
            }
        }
    }

    // Each film of a list (a watched folder's films too) ends with a notice
    // behind other windows; films that end together make one.
    property var filmNews: []
    Connections {
        target: win.run
        function onFilmFinished(row, text) {
            win.filmNews = win.filmNews.concat([text])
            filmNotice.restart()
        }
    }
    Timer { id: filmNotice; interval: 1500; onTriggered: win.tellFilms(win.active) }
    function tellFilms(inFront) {
        const news = filmNews
        filmNews = []
        if (inFront || news.length === 0)
            return
        if (news.length === 1)
            Desktop.notify(news[0], Fmt.projectTitle(session.projects, film.projectId))
        else
            Desktop.notify(qsTr("%n 部影片上传结束", "", news.length), news.join("\n"))
    }

    // The end of an upload reaches the user behind other windows too; a
    // cancel, which the user did here, tells nothing.
    function tellOutcome(inFront) {
        if (inFront)
            return
        if (run.result) {
            const title = Fmt.projectTitle(session.projects, run.result.projectId)
            Desktop.notify(qsTr("V%1 上传完成").arg(run.result.version.number), title)
        } else if (model.error && model.error.length > 0) {
            Desktop.notify(qsTr("上传没有完成"), model.error)
        }
    }
    // The upload's progress on the program's icon, where the desktop shows it.
    readonly property real iconProgress: run.running ? run.overall : -1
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
        if (!leaving && run.running && quitGuard) {
            close.accepted = false
            quitGuard.open()
        } else {
            answerUpdate(true)
        }
    }
}
