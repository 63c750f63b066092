import QtQuick
import QtQuick.Shapes
import ZelvoUploader

// The window's content: background and glow, the screen for the session state,
// the slate strip across the top and the update banner over everything.
Item {
    id: root
    property var m: null
    property var u: null
    property bool checkedForUpdate: false

    // "login", "upload" or "" before the first session check has ended.
    readonly property string screen: !m ? "" : m.signedIn ? "upload" : m.checked ? "login" : ""

    Rectangle {
        anchors.fill: parent
        color: T.bg
    }
    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: -1
            fillGradient: RadialGradient {
                centerX: root.width / 2; centerY: root.height * 1.15; centerRadius: 480
                focalX: centerX; focalY: centerY; focalRadius: 0
                GradientStop { position: 0; color: Qt.rgba(T.accent.r, T.accent.g, T.accent.b, 0.1) }
                GradientStop { position: 1; color: Qt.rgba(T.accent.r, T.accent.g, T.accent.b, 0) }
            }
            startX: 0; startY: 0
            PathLine { x: root.width; y: 0 }
            PathLine { x: root.width; y: root.height }
            PathLine { x: 0; y: root.height }
            PathLine { x: 0; y: 0 }
        }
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

    Loader {
        id: screenLoader
        objectName: "screen"
        anchors.fill: parent
        sourceComponent: root.screen === "upload" ? uploadScreen
                         : root.screen === "login" ? loginScreen : null
    }
    // The sign-in screen keeps its column below the banner while one shows.
    Component { id: loginScreen; LoginView { m: root.m; topClear: banner.shown ? 30 + banner.height + 12 : 12 } }
    Component { id: uploadScreen; UploadView { m: root.m } }

    Slate {
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
    }

    UpdateBanner {
        id: banner
        objectName: "updateBanner"
        m: root.m
        u: root.u
        readonly property var screenItem: screenLoader.item
        roomLeft: screenItem && screenItem.roomLeft !== undefined ? screenItem.roomLeft : 0
        roomRight: screenItem && screenItem.roomRight !== undefined ? screenItem.roomRight : 0
        roomCentreY: screenItem && screenItem.roomCentreY !== undefined ? screenItem.roomCentreY : -1
    }

    // Start-up: check the session, then look for a new release once that has
    // ended with an address that parses.
    Component.onCompleted: if (m) m.connectToSite()
    Connections {
        target: root.m
        ignoreUnknownSignals: true
        function onCheckedChanged() { root.checkUpdate() }
    }
    function checkUpdate() {
        if (checkedForUpdate || !m || !m.checked || !u || typeof u.check !== "function")
            return
        if (!m.studioURL || String(m.studioURL).length === 0)
            return
        checkedForUpdate = true
        u.check(m.server)
    }
}
