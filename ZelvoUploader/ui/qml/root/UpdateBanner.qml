import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import ZelvoUploader
import ZelvoUploader.Model

// The offer of a new release: a capsule under the top edge with its state,
// and the button that installs it (not while an upload runs, never in a
// program installed by a system package).
Item {
    id: b
    required property Session session
    required property UploadRun run
    property var u: null

    readonly property var release: u && u.available ? u.available : null
    readonly property bool shown: release !== null && release !== undefined
                                  && release.version !== undefined
    // A program from a system package is updated by the package manager.
    readonly property bool systemPackage: !!(u && u.systemPackage)
    readonly property string message: u && u.state && u.state.length > 0 ? u.state
                                      : !shown ? ""
                                      : systemPackage ? qsTr("新版本 %1 可用，请用系统的软件更新安装").arg(release.version)
                                      : qsTr("新版本 %1").arg(release.version)
    readonly property bool working: !!(u && u.working)
    readonly property bool offersInstall: shown && !working && !run.running && !systemPackage

    // Where the banner may stand: centred in the window, or, when the screen
    // names a free stretch of its header (roomRight > roomLeft), centred in
    // that stretch on one line, its text cut short to fit.
    property real roomLeft: 0
    property real roomRight: 0
    property real roomCentreY: -1
    readonly property bool inRoom: roomRight - roomLeft > 40
    readonly property real widthLimit: inRoom ? roomRight - roomLeft - 16 : 10000
    readonly property real restY: inRoom && roomCentreY >= 0 ? Math.round(roomCentreY - height / 2) : 30

    x: inRoom ? Math.round((roomLeft + roomRight - width) / 2)
              : Math.round(((parent ? parent.width : width) - width) / 2)
    width: capsule.width
    height: capsule.height
    y: shown ? restY : -height - 4
    opacity: shown ? 1 : 0
    visible: opacity > 0
    Behavior on y { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }
    Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }

    Rectangle {
        id: capsule
        width: row.implicitWidth + 28
        height: row.implicitHeight + 16
        radius: height / 2
        color: T.raised
        border.width: 1
        border.color: T.line
        // The banner's words, read as one status line.
        Accessible.role: Accessible.StatusBar
        Accessible.name: b.shown ? b.message : ""

        HoverHandler { id: hover }
        ToolTip.visible: hover.hovered && b.shown && ToolTip.text.length > 0
        ToolTip.text: !b.shown ? ""
                      : bannerText.truncated ? b.message + (b.release.notes ? "\n" + b.release.notes : "")
                      : b.release.notes ? b.release.notes : ""
        ToolTip.delay: 600

        RowLayout {
            id: row
            anchors.centerIn: parent
            spacing: 10
            Rectangle { width: 7; height: 7; radius: 3.5; color: T.accent }
            Text {
                id: bannerText
                objectName: "bannerText"
                text: b.message
                font: T.sans(12.5)
                color: T.text
                wrapMode: Text.Wrap
                maximumLineCount: b.inRoom ? 1 : 2
                elide: Text.ElideRight
                Layout.maximumWidth: Math.max(40, Math.min(360, b.widthLimit - 28 - 17
                                             - (install.visible ? install.implicitWidth + 10 : 0)
                                             - (b.working ? 24 : 0)))
                horizontalAlignment: Text.AlignLeft
            }
            Spinner {
                objectName: "bannerSpinner"
                visible: b.working
                color: T.dim
                size: 14
            }
            AbstractButton {
                id: install
                objectName: "bannerInstall"
                visible: b.offersInstall
                padding: 0
                contentItem: Text {
                    text: qsTr("更新")
                    font: T.sans(12.5, Font.DemiBold)
                    color: T.accent
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                focusPolicy: Qt.StrongFocus
                Accessible.name: qsTr("更新")
                Accessible.description: b.message
                Accessible.onPressAction: clicked()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                FocusRing { target: install; baseRadius: 3 }
                onClicked: {
                    if ((!b.session.studioURL || String(b.session.studioURL).length === 0))
                        return
                    b.u.install(b.session.server)
                }
            }
        }
    }
}
