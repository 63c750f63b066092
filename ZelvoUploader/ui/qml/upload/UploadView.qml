import QtQuick
import QtQuick.Layouts
import ZelvoUploader

// The signed-in screen: header, the film frame on the left, and on the right
// the options, the progress or the result.
Item {
    id: v
    property var m: null
    property bool naming: false
    property string title: ""
    readonly property alias dialog: dialog

    // The free stretch of the header, in this view's coordinates: the update
    // banner stands there rather than over the brand or the account.
    readonly property real roomLeft: header.x + room.x
    readonly property real roomRight: header.x + room.x + room.width
    readonly property real roomCentreY: header.y + header.height / 2

    readonly property string rightPane: !m ? "" : m.result ? "done" : m.running ? "progress" : "options"

    function askForProject() {
        title = ""
        naming = true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            id: header
            Arrive { id: a0; i: 0 }
            opacity: a0.opacity
            transform: Translate { y: a0.dy }
            Layout.fillWidth: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            Layout.topMargin: 34
            Layout.bottomMargin: 20
            spacing: 12
            Logo { h: 28 }
            Text { text: "栎映台上传"; font: T.serif(19); color: T.text }
            Item { id: room; Layout.fillWidth: true; implicitHeight: 28 }
            // Names of any length stay on one line and leave room for the
            // brand and the update banner.
            Text {
                objectName: "accountName"
                text: v.m && v.m.user ? v.m.user.name : ""
                font: T.sans(12.5)
                color: T.dim
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.maximumWidth: 160
            }
            Text {
                objectName: "siteHost"
                text: v.m && v.m.api ? v.m.api.host : ""
                font: T.mono(11)
                color: T.dim
                elide: Text.ElideMiddle
                maximumLineCount: 1
                Layout.maximumWidth: 150
            }
            Plain {
                objectName: "signOut"
                visible: !(v.m && v.m.running)
                text: "退出登录"
                onClicked: v.m.logout()
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            Layout.bottomMargin: 28
            spacing: 24
            FilmListView {
                objectName: "filmListView"
                visible: !!(v.m && v.m.listed)
                m: v.m
                Layout.preferredWidth: 452
                Layout.fillHeight: true
                Layout.alignment: Qt.AlignTop
            }
            Frame {
                Arrive { id: a1; i: 1 }
                opacity: a1.opacity
                transform: Translate { y: a1.dy }
                objectName: "frame"
                visible: !(v.m && v.m.listed)
                m: v.m
                Layout.preferredWidth: 452
                Layout.fillHeight: true
                Layout.alignment: Qt.AlignTop
            }
            Item {
                Arrive { id: a2; i: 2 }
                opacity: a2.opacity
                transform: Translate { y: a2.dy }
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.alignment: Qt.AlignTop
                Loader {
                    objectName: "rightPane"
                    anchors.fill: parent
                    sourceComponent: v.rightPane === "done" ? done
                                     : v.rightPane === "progress" ? progress
                                     : v.rightPane === "options" ? options : null
                }
            }
        }
    }
    Component { id: options; Options { m: v.m; onNewProject: v.askForProject() } }
    Component { id: progress; Progress { m: v.m } }
    Component { id: done; Done { m: v.m } }

    NewProjectDialog {
        id: dialog
        objectName: "newProjectDialog"
        visible: v.naming
        title: v.title
        onTitleEdited: (t) => v.title = t
        onCreate: (name) => v.m.newProject(name)
        onClosed: v.naming = false
    }
}
