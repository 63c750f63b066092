import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import ZelvoUploader
import ZelvoUploader.Model

// After a successful upload: the version's number, the project, the renditions
// that did not finish, and the ways on.
Item {
    id: d
    required property Model model
    required property Session session
    required property UploadRun run

    readonly property var result: run.result
    readonly property string base: session.api ? String(session.api.base) : ""
    readonly property bool shown: !!result && base.length > 0
    readonly property string link: shown && result.address ? String(result.address) : ""
    // What was made: the main file and each rendition the job reports made.
    readonly property var made: !shown ? [] : [qsTr("原画")].concat(Array.from(result.renditions || []).map(q => q + "p"))

    // qsTr("再上传一部") stands where "取消" stood a moment ago: a click meant for
    // cancelling that lands just after the upload ended must not wipe this
    // screen, so clicks in its first half second are not taken.
    property bool settled: false
    Timer { interval: 500; running: true; onTriggered: d.settled = true }
    // The link is what a keyboard user most likely wants next.
    function focusFirst() { copyLink.forceActiveFocus(Qt.OtherFocusReason) }
    Component.onCompleted: Qt.callLater(() => {
        if (d.shown)
            news.say(qsTr("V%1 上传完成。%2").arg(d.result.version.number).arg(Fmt.projectTitle(d.session.projects, d.result.projectId)))
    })
    property bool copied: false
    Timer { id: copiedShown; interval: 1600; onTriggered: d.copied = false }

    ColumnLayout {
        anchors.fill: parent
        visible: d.shown
        // Closer together when several notes share the column.
        spacing: d.shown && d.result.failures && d.result.failures.length > 1 ? 8 : 14

        Rectangle {
            width: 54; height: 54; radius: 27
            color: T.green
            Icon { anchors.centerIn: parent; name: "checkmark"; size: 24; color: T.ink }
        }
        Text {
            id: doneTitle
            objectName: "doneTitle"
            Accessible.ignored: true
            Spoken { role: Accessible.Heading; name: doneTitle.text }
            Layout.topMargin: 6
            text: d.shown ? qsTr("V%1 上传完成").arg(d.result.version.number) : ""
            font: T.serif(30)
            color: T.text
        }
        Text {
            Accessible.name: text
            objectName: "doneProject"
            Layout.fillWidth: true
            text: d.shown ? Fmt.projectTitle(d.session.projects, d.result.projectId) : ""
            font: T.sans(13)
            color: T.dim
            elide: Text.ElideRight
        }
        // The address as text, to be read or selected and copied in part.
        TextInput {
            id: address
            objectName: "doneAddress"
            Layout.fillWidth: true
            text: d.link
            readOnly: true
            selectByMouse: true
            activeFocusOnTab: true
            clip: true
            font: T.mono(11.5)
            color: T.text
            selectionColor: T.accent
            selectedTextColor: T.ink
            // Read as the address itself; selecting needs no editing role.
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.description: qsTr("版本地址")
            FocusRing { target: address; baseRadius: 3; visible: address.activeFocus }
        }
        Text {
            objectName: "doneQualities"
            Layout.fillWidth: true
            visible: d.made.length > 0
            text: qsTr("已做好：%1").arg(d.made.join(qsTr("、")))
            Accessible.name: text
            font: T.sans(12.5)
            color: T.dim
            wrapMode: Text.Wrap
        }
        Repeater {
            model: d.shown && d.result.failures ? d.result.failures : []
            ErrorLine {
                required property string modelData
                // Up to three notes share the column with the buttons.
                lines: 2
                text: qsTr("没有完成 %1").arg(modelData)
            }
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Amber {
                objectName: "openVersion"
                text: qsTr("在浏览器里打开")
                onClicked: Qt.openUrlExternally(d.link)
            }
            Ghost {
                id: copyLink
                objectName: "copyLink"
                implicitHeight: 44
                // One width for both labels, so the row does not shift.
                implicitWidth: 96
                text: d.copied ? qsTr("已复制") : qsTr("复制链接")
                Accessible.name: qsTr("复制链接")
                Accessible.description: d.copied ? qsTr("已复制 %1").arg(d.link) : d.link
                ToolTip.text: d.link
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: {
                    Desktop.copyText(d.link)
                    d.copied = true
                    copiedShown.restart()
                }
            }
        }
        Ghost {
            objectName: "again"
            wide: true
            text: qsTr("再上传一部")
            onClicked: if (d.settled) d.model.reset()
        }
    }
    // The finished upload is news to a screen reader as well.
    Announcer { id: news; objectName: "doneNews" }
}
