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

    readonly property string rightPane: !m ? "" : m.result ? "done" : m.running ? "progress" : "options"

    function askForProject() {
        title = ""
        naming = true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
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
            Item { Layout.fillWidth: true }
            Text {
                objectName: "accountName"
                text: v.m && v.m.user ? v.m.user.name : ""
                font: T.sans(12.5)
                color: T.dim
            }
            Text {
                objectName: "siteHost"
                text: v.m && v.m.api ? v.m.api.host : ""
                font: T.mono(11)
                color: T.dim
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
            Frame {
                Arrive { id: a1; i: 1 }
                opacity: a1.opacity
                transform: Translate { y: a1.dy }
                objectName: "frame"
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
