import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import ZelvoUploader

// The offer of a new release: a capsule under the top edge with its state,
// and the button that installs it (not while an upload runs).
Item {
    id: b
    property var m: null
    property var u: null

    readonly property var release: u && u.available ? u.available : null
    readonly property bool shown: release !== null && release !== undefined
                                  && release.version !== undefined
    readonly property string message: u && u.state && u.state.length > 0
                                      ? u.state : shown ? "新版本 " + release.version : ""
    readonly property bool working: !!(u && u.working)
    readonly property bool offersInstall: shown && !working && !(m && m.running)

    width: capsule.width
    height: capsule.height
    y: shown ? 30 : -height - 4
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

        HoverHandler { id: hover }
        ToolTip.visible: hover.hovered && b.shown && !!b.release.notes
        ToolTip.text: b.shown && b.release.notes ? b.release.notes : ""
        ToolTip.delay: 600

        RowLayout {
            id: row
            anchors.centerIn: parent
            spacing: 10
            Rectangle { width: 7; height: 7; radius: 3.5; color: T.accent }
            Text {
                objectName: "bannerText"
                text: b.message
                font: T.sans(12.5)
                color: T.text
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                Layout.maximumWidth: 360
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
                    text: "更新"
                    font: T.sans(12.5, Font.DemiBold)
                    color: T.accent
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                onClicked: {
                    if (b.m && (!b.m.studioURL || String(b.m.studioURL).length === 0))
                        return
                    b.u.install(b.m ? b.m.server : "")
                }
            }
        }
    }
}
