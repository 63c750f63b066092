import QtQuick
import ZelvoUploader
import ZelvoUploader.Model

// The window's content: background and glow, the screen for the session state,
// the slate strip across the top and the update banner over everything.
Item {
    id: root
    required property Model model
    required property Session session
    required property FilmDraft film
    required property UploadRun run
    required property UnfinishedUploads resume
    required property WatchedFolder watch
    required property LinkSettings link
    required property NetworkHolds holds
    property var u: null
    property bool checkedForUpdate: false
    // The program starts the session check itself once the first frame is
    // up (see start()); elsewhere it starts as the view is made.
    property bool deferStart: false
    property bool started: false

    // "login", "upload" or "" before the first session check has ended.
    readonly property string screen: session.signedIn ? "upload" : session.checked ? "login" : ""

    Rectangle {
        anchors.fill: parent
        color: T.bg
    }
    // The glow and the screens are loaded by address, not named here, so
    // that their types (and the modules they import) are compiled when they
    // are first needed, after the first frame, not before it.
    Loader {
        anchors.fill: parent
        active: root.started
        source: "Glow.qml"
    }

    // Any bare part of the window moves it: there is no title bar to hold.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: {
            forceActiveFocus()
            if (root.Window.window)
                root.Window.window.startSystemMove()
        }
    }

    // The offer of a new release can only come after the session check, so
    // the banner (and the layouts it imports) is made after the first frame.
    // It stands in a layer over the whole view, which it centres itself in.
    readonly property var banner: bannerLoader.item ? bannerLoader.item.banner : null
    // Declared before the screen so that Tab reaches it first, as it reads
    // (it stands at the top); drawn above everything all the same.
    Loader {
        id: bannerLoader
        z: 2
        anchors.fill: parent
        active: root.started
        sourceComponent: Item {
            readonly property alias banner: banner
            UpdateBanner {
                id: banner
                objectName: "updateBanner"
                session: root.session
                run: root.run
                u: root.u
                readonly property var screenItem: screenLoader.item
                roomLeft: screenItem && screenItem.roomLeft !== undefined ? screenItem.roomLeft : 0
                roomRight: screenItem && screenItem.roomRight !== undefined ? screenItem.roomRight : 0
                roomCentreY: screenItem && screenItem.roomCentreY !== undefined ? screenItem.roomCentreY : -1
            }
        }
    }

    Loader {
        id: screenLoader
        objectName: "screen"
        anchors.fill: parent
        onLoaded: if (item.topClear !== undefined)
            item.topClear = Qt.binding(() => banner && banner.shown ? 30 + banner.height + 12 : 12)
    }
    onScreenChanged: loadScreen()
    function loadScreen() {
        if (screen === "upload")
            screenLoader.setSource("../upload/UploadView.qml", { model: root.model, session: root.session,
                                   film: root.film, run: root.run, resume: root.resume, watch: root.watch,
                                   link: root.link, holds: root.holds })
        else if (screen === "login")
            // The sign-in screen keeps its column below the banner while one shows.
            screenLoader.setSource("../login/LoginView.qml", { model: root.model, session: root.session })
        else
            screenLoader.source = ""
    }

    Slate {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
    }

    // Start-up: check the session, then look for a new release once that has
    // ended with an address that parses.
    Component.onCompleted: {
        loadScreen()
        if (!deferStart)
            start()
    }
    function start() {
        if (started)
            return
        started = true
        model.connectToSite()
    }
    Connections {
        target: root.session
        function onCheckedChanged() { root.checkUpdate() }
    }
    function checkUpdate() {
        if (checkedForUpdate || !session.checked || !u || typeof u.check !== "function")
            return
        if (!session.studioURL || String(session.studioURL).length === 0)
            return
        checkedForUpdate = true
        u.check(session.server)
    }
}
