import QtQuick
import QtQuick.Layouts
import ZelvoUploader
import ZelvoUploader.Model

// For an account that is not (yet) a creator: what to do, a re-check, the site
// and a way back to the form.
ColumnLayout {
    id: p
    required property Model model
    required property Session session
    property string studio: ""
    readonly property bool pending: !!(session.user && session.user.creator === "pending")
    spacing: 10
    // Shown in place of the form: the next step is the re-check.
    onVisibleChanged: if (visible) Qt.callLater(() => { if (p.visible) recheck.forceActiveFocus(Qt.OtherFocusReason) })
    Component.onCompleted: if (visible) Qt.callLater(() => recheck.forceActiveFocus(Qt.OtherFocusReason))

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: lines.implicitHeight + 28
        radius: 10
        color: T.card
        ColumnLayout {
            id: lines
            x: 14; y: 14
            width: parent.width - 28
            spacing: 8
            Text {
                Accessible.name: text
                objectName: "panelTitle"
                Layout.fillWidth: true
                text: (p.pending ? qsTr("%1，你的创作者申请还在审核中") : qsTr("%1，这个账号还不是创作者"))
                      .arg(p.session.user ? p.session.user.name : "")
                font: T.sans(14, Font.Medium)
                color: T.text
                wrapMode: Text.Wrap
            }
            Text {
                Accessible.name: text
                objectName: "panelNote"
                Layout.fillWidth: true
                text: p.pending ? qsTr("网站所有者批准后，回到这里点“重新检查”。")
                                : qsTr("在网页的“我是创作者”里提交申请，批准后就能上传。")
                font: T.sans(12.5)
                color: T.dim
                wrapMode: Text.Wrap
            }
        }
    }
    Amber {
        id: recheck
        objectName: "recheck"
        text: qsTr("重新检查")
        busy: p.model.busy
        onClicked: p.model.connectToSite()
    }
    RowLayout {
        Layout.fillWidth: true
        Plain {
            objectName: "openSite"
            visible: p.studio.length > 0
            text: qsTr("打开网页")
            onClicked: Qt.openUrlExternally(p.studio)
        }
        Item { Layout.fillWidth: true }
        Plain {
            objectName: "switchAccount"
            text: qsTr("换个账号")
            onClicked: p.model.logout()
        }
    }
}
