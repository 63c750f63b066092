import QtQuick
import QtQuick.Layouts
import ZelvoUploader

// After a successful upload: the version's number, the project, the renditions
// that did not finish, and the ways on.
Item {
    id: d
    property var m: null

    readonly property var result: m ? m.result : null
    readonly property string base: m && m.api ? String(m.api.base) : ""
    readonly property bool shown: !!result && base.length > 0
    readonly property string link: shown ? Fmt.versionLink(base, result.projectId, result.version.id) : ""

    ColumnLayout {
        anchors.fill: parent
        visible: d.shown
        spacing: 14

        Rectangle {
            width: 54; height: 54; radius: 27
            color: T.green
            Icon { anchors.centerIn: parent; name: "checkmark"; size: 24; color: T.ink }
        }
        Text {
            objectName: "doneTitle"
            Layout.topMargin: 6
            text: d.shown ? "V" + d.result.version.number + " 上传完成" : ""
            font: T.serif(30)
            color: T.text
        }
        Text {
            objectName: "doneProject"
            Layout.fillWidth: true
            text: d.shown ? Fmt.projectTitle(d.m.projects, d.result.projectId) : ""
            font: T.sans(13)
            color: T.dim
            elide: Text.ElideRight
        }
        Repeater {
            model: d.shown && d.result.failures ? d.result.failures : []
            ErrorLine {
                required property string modelData
                text: "没有完成 " + modelData
            }
        }
        Item { Layout.fillHeight: true }
        Amber {
            objectName: "openVersion"
            text: "在浏览器里打开"
            onClicked: Qt.openUrlExternally(d.link)
        }
        Ghost {
            objectName: "again"
            wide: true
            text: "再上传一部"
            onClicked: d.m.reset()
        }
    }
}
