import QtQuick
import QtQuick.Layouts
import ZelvoUploader

// While an upload runs: the overall percentage, its bar, one row per step and
// the cancel button.
Item {
    id: p
    property var m: null

    readonly property real overall: m ? m.overall : 0
    readonly property var steps: m && m.steps ? m.steps : []
    readonly property int current: m ? m.current : 0
    readonly property int percent: Fmt.percent(overall)
    property bool asking: false

    ColumnLayout {
        anchors.fill: parent
        spacing: 20

        Text {
            objectName: "listPosition"
            visible: text.length > 0
            text: p.m && p.m.listPosition ? p.m.listPosition + "：" + Fmt.fileName(p.m.file) : ""
            font: T.sans(13, Font.Medium)
            color: T.dim
            elide: Text.ElideMiddle
            Layout.fillWidth: true
            Accessible.role: Accessible.StatusBar
            Accessible.name: text
        }
        Item {
            Layout.fillWidth: true
            implicitHeight: big.implicitHeight
            clip: true
            Text {
                id: big
                objectName: "overall"
                text: p.percent + "%"
                font: T.mono(54, Font.Bold)
                color: T.accent
                // Counting up: each new figure rises into place.
                property real rise: 0
                transform: Translate { y: big.rise }
                onTextChanged: riseAnim.restart()
                NumberAnimation {
                    id: riseAnim
                    target: big; property: "rise"
                    from: 10; to: 0; duration: 180; easing.type: Easing.OutCubic
                }
            }
        }
        Item {
            objectName: "bar"
            Layout.fillWidth: true
            implicitHeight: 6
            Accessible.ignored: true
            Rectangle { anchors.fill: parent; radius: 3; color: T.raised }
            Rectangle {
                objectName: "barFill"
                height: 6; radius: 3
                width: Fmt.barWidth(parent.width, p.overall)
                color: T.accent
            }
        }
        Item {
            Layout.fillWidth: true
            implicitHeight: rows.implicitHeight
            Panel { anchors.fill: parent }
            Column {
                id: rows
                width: parent.width
                Repeater {
                    model: p.steps
                    Column {
                        id: step
                        required property string modelData
                        required property int index
                        readonly property string label: modelData
                        readonly property bool done: index < p.current
                        readonly property bool now: index === p.current
                        width: rows.width
                        RowLayout {
                            objectName: "step" + step.index
                            width: parent.width
                            height: 46
                            spacing: 12
                            Item {
                                Layout.leftMargin: 16
                                implicitWidth: 18
                                implicitHeight: 18
                                Icon {
                                    anchors.centerIn: parent
                                    visible: !step.now
                                    name: step.done ? "checkmark-circle-fill" : "circle"
                                    color: step.done ? T.green : T.dim
                                    opacity: step.done ? 1 : 0.5
                                    size: 17
                                }
                                Spinner { anchors.centerIn: parent; visible: step.now; size: 14; color: T.text }
                            }
                            Text {
                                text: step.label
                                font: T.mono(13, Font.DemiBold)
                                color: step.index <= p.current ? T.text : T.dim
                            }
                            Item { Layout.fillWidth: true }
                            Text {
                                objectName: "stageNote"
                                Layout.rightMargin: 16
                                visible: step.now
                                text: step.now && p.m ? Fmt.stageNote(p.m.stage, step.label, p.m.fraction) : ""
                                // Figures of fixed width, so the note does not shiver as they change.
                                font: T.figures(12)
                                color: T.dim
                            }
                        }
                        Rectangle {
                            visible: step.index < p.steps.length - 1
                            width: parent.width; height: 1
                            color: T.line
                        }
                    }
                }
            }
        }
        // The flexible space under the steps: while a file is sent, its bytes,
        // speed and time left, and a guess for the whole job, quietly.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            Column {
                width: parent.width
                topPadding: 2
                spacing: 6
                Text {
                    objectName: "transferLine"
                    width: parent.width
                    visible: text.length > 0
                    text: p.m ? Fmt.transferText(p.m.transfer) : ""
                    font: T.figures(11.5)
                    color: T.dim
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "jobLeftLine"
                    width: parent.width
                    visible: text.length > 0
                    text: p.m ? Fmt.jobLeftText(p.m.transfer) : ""
                    font: T.figures(11.5)
                    color: T.dim
                    elide: Text.ElideRight
                }
            }
        }
        Ghost {
            objectName: "cancel"
            visible: !p.asking
            wide: true
            text: "取消"
            // A list asks whether to stop this film or all of them.
            onClicked: {
                if (p.m.listed) {
                    p.asking = true
                    stopFilm.forceActiveFocus()
                } else {
                    p.m.cancel()
                }
            }
        }
        RowLayout {
            visible: p.asking
            Layout.fillWidth: true
            spacing: 8
            Ghost {
                id: stopFilm
                objectName: "cancelFilm"
                wide: true
                text: "只停这一部"
                onClicked: { p.asking = false; p.m.cancelFilm() }
            }
            Ghost {
                objectName: "cancelList"
                wide: true
                text: "停止整个列表"
                onClicked: { p.asking = false; p.m.cancel() }
            }
            Plain {
                objectName: "keepGoing"
                text: "继续"
                onClicked: p.asking = false
            }
        }
    }
}
