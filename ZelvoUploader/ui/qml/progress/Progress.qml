import QtQuick
import QtQuick.Layouts
import ZelvoUploader
import ZelvoUploader.Model

// While an upload runs: the overall percentage, its bar, one row per step and
// the cancel button.
Item {
    id: p
    required property Model model
    required property FilmDraft film
    required property UploadRun run

    readonly property real overall: run.overall
    // Bytes sent but not yet acknowledged by the site: a lighter band ahead
    // of the bar, never counted in the figures.
    readonly property real inFlight: Math.max(overall, run.overallSent)
    readonly property var steps: run.steps
    readonly property int current: run.current
    // A second running step: the next rendition made while a file uploads.
    readonly property int ahead: run.ahead
    readonly property int percent: Fmt.percent(overall)
    // The speed limit, the connections and the user's pause (LinkSettings).
    required property LinkSettings link
    readonly property bool paused: link.paused
    // What the metered connection and the battery hold back (NetworkHolds).
    required property NetworkHolds holds
    // "暂停" closes every connection and holds the transcodes; "继续" goes on
    // with what is missing. Said either way, at once.
    onPausedChanged: news.say(paused ? qsTr("上传已暂停") : qsTr("上传继续"))
    function togglePause() {
        if (paused)
            link.resume()
        else
            link.pause()
    }
    property bool asking: false
    // The film the list's question is about: its row and name as asked.
    property int askedRow: -1
    property string askedName: ""
    function ask() {
        askedRow = film.listRow
        askedName = Fmt.fileName(film.file)
        asking = true
        stopFilm.forceActiveFocus(Qt.OtherFocusReason)
        news.say(filmQuestion.text)
    }
    // The next film began while the question was up: it is asked about anew,
    // and an answer given in the next moment (meant for the film before) is
    // not taken for this one.
    function askAgain() {
        ask()
        askedAgain.restart()
    }
    Timer { id: askedAgain; interval: 700 }
    function stopAsked() {
        const now = film.listRow
        if (now !== askedRow) {
            askAgain()
            return
        }
        if (askedAgain.running)
            return
        asking = false
        model.cancelFilm(askedRow)
    }
    function stopAsking() {
        asking = false
        cancelButton.forceActiveFocus(Qt.OtherFocusReason)
    }
    Connections {
        target: p.film
        function onFileChanged() { if (p.asking && p.run.running) p.askAgain() }
    }

    // The question before cancelling takes Esc.
    function focusFirst() { cancelButton.forceActiveFocus(Qt.OtherFocusReason) }

    // What a screen reader hears: each stage as it starts (with the step
    // that has just ended), and the percentage at each tenth, not at each tick.
    property string spokenStage: ""
    property int spokenStep: -1
    property int spokenTenth: 0
    property string spokenFile: ""
    function announce() {
        if (!run.running)
            return
        const stage = String(run.stage || "")
        const tenth = Math.floor(percent / 10)
        const file = String(film.file || "")
        if (film.listed && file !== spokenFile) {
            // The list says that the next film begins; its first stage
            // would only talk over that.
            spokenFile = file
            spokenStage = stage
            spokenStep = current
            spokenTenth = tenth
        } else if (stage !== spokenStage) {
            let words = ""
            if (spokenStep >= 0 && current > spokenStep && spokenStep < steps.length)
                words = qsTr("%1 完成。").arg(steps[spokenStep])
            words += qsTr("%1 开始，总进度 %2%").arg(stage.length > 0 ? stage : qsTr("准备")).arg(percent)
            spokenStage = stage
            spokenStep = current
            spokenTenth = tenth
            news.say(words)
        } else if (tenth > spokenTenth) {
            spokenTenth = tenth
            news.say(qsTr("总进度 %1%").arg(percent))
        }
    }
    // A stage and its figures change together: one word for them all.
    onPercentChanged: Qt.callLater(announce)
    onCurrentChanged: Qt.callLater(announce)
    Connections {
        target: p.run
        function onStageChanged() { Qt.callLater(p.announce) }
    }
    // An upload the last run was quit in while paused opens paused.
    Component.onCompleted: Qt.callLater(() => { if (paused) news.say(qsTr("上传已暂停")); else announce() })
    Announcer { id: news; objectName: "progressNews" }
    // An upload that pauses or goes on by itself (metered connection, battery).
    Connections {
        target: p.holds
        function onSaid(text) { news.say(text) }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 20

        Text {
            objectName: "listPosition"
            visible: text.length > 0
            text: p.film.listPosition ? qsTr("%1：%2").arg(p.film.listPosition).arg(Fmt.fileName(p.film.file)) : ""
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
                Accessible.name: qsTr("总进度 %1").arg(text)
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
            // The limit in force, and the way to change it while the upload
            // runs: beside the figure, where it takes no line of its own.
            Plain {
                objectName: "linkSettings"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 10
                anchors.rightMargin: 4
                visible: !!p.link
                text: p.link ? qsTr("%1 · 更改").arg(p.link.limitText) : ""
                Accessible.name: qsTr("限速设置")
                Accessible.description: p.link ? p.link.limitText : ""
                onClicked: linkDialog.open()
            }
        }
        Item {
            objectName: "bar"
            Layout.fillWidth: true
            implicitHeight: 6
            // A progress bar to a screen reader, in whole percent.
            readonly property real value: p.percent
            readonly property real minimumValue: 0
            readonly property real maximumValue: 100
            Accessible.role: Accessible.ProgressBar
            Accessible.name: qsTr("总进度")
            Accessible.description: p.percent + "%"
            Rectangle { anchors.fill: parent; radius: 3; color: T.raised }
            Rectangle {
                objectName: "barSent"
                height: 6; radius: 3
                visible: p.inFlight > p.overall
                width: Fmt.barWidth(parent.width, p.inFlight)
                color: Qt.rgba(T.accent.r, T.accent.g, T.accent.b, 0.35)
            }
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
                objectName: "steps"
                width: parent.width
                Accessible.role: Accessible.List
                Accessible.name: qsTr("步骤")
                Repeater {
                    model: p.steps
                    Column {
                        id: step
                        required property string modelData
                        required property int index
                        readonly property string label: modelData
                        readonly property bool done: index < p.current
                        readonly property bool aheadRow: index === p.ahead && index !== p.current
                        readonly property bool now: index === p.current || aheadRow
                        readonly property string note: !now ? ""
                              : aheadRow ? Fmt.stageNote(p.run.aheadAction, p.run.aheadFraction)
                              : Fmt.stageNote(p.run.stageAction, p.run.fraction)
                        width: rows.width
                        Accessible.role: Accessible.ListItem
                        Accessible.name: qsTr("%1：%2").arg(label).arg(done ? qsTr("完成") : now ? qsTr("进行中，%1").arg(note) : qsTr("等待"))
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
                                Accessible.ignored: true
                                text: step.label
                                font: T.mono(13, Font.DemiBold)
                                color: step.index <= p.current || step.aheadRow ? T.text : T.dim
                            }
                            Item { Layout.fillWidth: true }
                            Text {
                                objectName: "stageNote"
                                Layout.rightMargin: 16
                                visible: step.now
                                Accessible.ignored: true
                                text: step.note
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
                    objectName: "pausedLine"
                    visible: p.paused
                    text: qsTr("已暂停")
                    Accessible.role: Accessible.StatusBar
                    Accessible.name: text
                    Accessible.description: qsTr("已经传上去的部分都保留着，继续后只传剩下的")
                    font: T.sans(13, Font.Medium)
                    color: T.accent
                }
                Text {
                    Accessible.name: text
                    objectName: "transferLine"
                    width: parent.width
                    visible: text.length > 0
                    // Paused, the speed and time left of a moment ago mean nothing.
                    text: !p.paused ? Fmt.transferText(p.run.transfer) : ""
                    font: T.figures(11.5)
                    color: T.dim
                    elide: Text.ElideRight
                }
                Text {
                    Accessible.name: text
                    objectName: "jobLeftLine"
                    width: parent.width
                    visible: text.length > 0
                    text: !p.paused ? Fmt.jobLeftText(p.run.transfer) : ""
                    font: T.figures(11.5)
                    color: T.dim
                    elide: Text.ElideRight
                }
            }
        }
        // Why the upload or the transcode waits, and the way past it this once.
        RowLayout {
            visible: heldText.text.length > 0
            Layout.fillWidth: true
            spacing: 8
            Text {
                id: heldText
                objectName: "heldLine"
                Layout.fillWidth: true
                text: p.holds ? p.holds.heldLine : ""
                font: T.sans(12.5)
                color: T.dim
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Plain {
                objectName: "sendAnyway"
                visible: !!(p.holds && p.holds.uploadsHeld)
                text: qsTr("仍然上传")
                Accessible.name: text
                onClicked: p.holds.sendAnyway()
            }
        }
        RowLayout {
            visible: !p.asking
            Layout.fillWidth: true
            spacing: 8
            Ghost {
                id: pauseButton
                objectName: "pause"
                visible: !!p.link
                wide: true
                text: p.paused ? qsTr("继续") : qsTr("暂停")
                Accessible.name: text
                Accessible.description: p.paused ? qsTr("上传已暂停") : qsTr("暂停上传和转码，已经传上去的部分会保留")
                onClicked: p.togglePause()
            }
            Ghost {
                id: cancelButton
                objectName: "cancel"
                wide: true
                text: qsTr("取消")
                // A list asks whether to stop this film or all of them.
                onClicked: {
                    if (p.film.listed) {
                        p.ask()
                    } else {
                        question.open()
                    }
                }
            }
        }
        Text {
            id: filmQuestion
            objectName: "cancelFilmQuestion"
            visible: p.asking
            Layout.fillWidth: true
            text: qsTr("停止上传“%1”，还是停止整个列表？").arg(p.askedName)
            Accessible.name: text
            font: T.sans(13)
            color: T.text
            wrapMode: Text.Wrap
        }
        RowLayout {
            visible: p.asking
            Layout.fillWidth: true
            spacing: 8
            // Esc keeps the upload going, as "继续" does.
            Keys.onEscapePressed: p.stopAsking()
            Ghost {
                id: stopFilm
                objectName: "cancelFilm"
                wide: true
                text: qsTr("只停这一部")
                Accessible.description: p.askedName
                onClicked: p.stopAsked()
            }
            Ghost {
                objectName: "cancelList"
                wide: true
                text: qsTr("停止整个列表")
                onClicked: { p.asking = false; p.model.cancel() }
            }
            Plain {
                objectName: "keepGoing"
                text: qsTr("继续")
                onClicked: p.stopAsking()
            }
        }
    }
    LinkDialog {
        id: linkDialog
        objectName: "linkDialog"
        link: p.link
    }
    CancelQuestion {
        id: question
        objectName: "cancelQuestion"
        onCancelUpload: if (p.run.running) p.model.cancel()
    }
}
