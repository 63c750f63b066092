import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import ZelvoUploader

// Before an upload: the project, the version name, the renditions, the
// original-file switch, the error line and the start button.
Item {
    id: o
    property var m: null
    signal newProject()
    // qsTr("再传一批"): the finished list goes and the chooser opens.
    signal anotherBatch()

    readonly property var info: m ? m.info : null
    readonly property bool hasInfo: !!info
    // A list of films shares these choices; each film makes what it offers.
    readonly property bool listed: !!(m && m.listed)
    readonly property bool ready: hasInfo || listed
    readonly property var picked: m && m.picked ? m.picked : []
    // Renditions get chips only up to 1080; larger ladder steps are not offered here.
    // A list shows what its films offer together.
    readonly property var chipQualities: (listed ? (m.films && m.films.offered ? Array.from(m.films.offered) : [])
                                                 : (m && m.offered ? Array.from(m.offered) : [])).filter(q => q <= 1080)
    // Every film of the list has had its turn: nothing is left to start.
    readonly property bool listFinished: listed && !!m.films && m.films.waiting === 0 && !m.running
    readonly property bool canStart: ready && !!m && String(m.projectId).length > 0 && !m.busy

    // With a film open the next step is the start button.
    // The film is read a moment before the button may be used: the focus
    // follows once it may, unless the user has gone elsewhere meanwhile.
    property bool focusWhenReady: false
    function focusFirst() {
        if (listFinished)
            finishButton.forceActiveFocus(Qt.OtherFocusReason)
        else if (startButton.visible && startButton.enabled)
            startButton.forceActiveFocus(Qt.OtherFocusReason)
        else
            focusWhenReady = true
    }
    onCanStartChanged: {
        if (!canStart || !focusWhenReady)
            return
        focusWhenReady = false
        const w = o.Window.window
        const now = w ? w.activeFocusItem : null
        if (!now || now.objectName === "filmButton" || !now.activeFocusOnTab)
            Qt.callLater(() => { if (startButton.enabled) startButton.forceActiveFocus(Qt.OtherFocusReason) })
    }

    function togglePick(q) {
        m.pick(q, picked.indexOf(q) < 0)
    }

    // The column keeps its 18-point gaps while everything fits; with a long
    // error (and any further line) the gaps close up, down to 8, so the start
    // button never leaves the column. Errors beyond three lines are cut short
    // (the whole text shows on hover), beyond two when even that is too much.
    readonly property var parts: {
        let sum = 0, n = 0
        for (let i = 0; i < col.children.length; ++i) {
            const c = col.children[i]
            if (!c.visible)
                continue
            n += 1
            if (c !== errorLine)
                sum += c.implicitHeight + (c.Layout.topMargin || 0) + (c.Layout.bottomMargin || 0)
        }
        return { others: sum, gaps: Math.max(1, n - 1) }
    }
    readonly property real gap: Math.max(8, Math.min(18, Math.floor(
        (height - parts.others - (errorLine.visible ? errorLine.implicitHeight : 0)) / parts.gaps)))

    ColumnLayout {
        id: col
        anchors.fill: parent
        spacing: o.gap

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Label2 { t: qsTr("项目"); Accessible.ignored: true }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                ProjectPicker {
                    objectName: "projectPicker"
                    m: o.m
                    onNewProject: o.newProject()
                }
                Square {
                    objectName: "addProject"
                    symbol: "plus"
                    Accessible.name: qsTr("新建项目")
                    ToolTip.text: qsTr("新建项目")
                    ToolTip.visible: hovered
                    ToolTip.delay: 600
                    onClicked: o.newProject()
                }
            }
        }

        ColumnLayout {
            visible: o.hasInfo && !o.listed
            Layout.fillWidth: true
            spacing: 8
            Label2 { t: qsTr("版本名称"); Accessible.ignored: true }
            Box {
                objectName: "versionName"
                text: o.m ? o.m.name : ""
                onTextEdited: o.m.name = text
                caption: qsTr("版本名称")
                // Return starts the upload, as the button would.
                onAccepted: if (o.canStart) o.m.start()
            }
        }
        ColumnLayout {
            visible: o.ready
            Layout.fillWidth: true
            spacing: 8
            Label2 { t: qsTr("清晰度"); Accessible.ignored: true }
            Row {
                id: chips
                objectName: "chips"
                Accessible.role: Accessible.Grouping
                Accessible.name: qsTr("清晰度")
                Layout.fillWidth: true
                spacing: 8
                readonly property int count: 1 + o.chipQualities.length
                readonly property real each: (width - spacing * (count - 1)) / count
                Chip {
                    objectName: "chipOriginal"
                    width: chips.each
                    label: qsTr("原画")
                    sub: o.m && o.m.rawOriginal ? qsTr("原文件") : o.listed ? qsTr("各自的") : Fmt.shortSide(o.info) + "p"
                    on: true
                    Accessible.description: qsTr("原画总会上传")
                }
                Repeater {
                    model: o.chipQualities
                    Chip {
                        required property int modelData
                        objectName: "chip" + modelData
                        width: chips.each
                        label: modelData + "p"
                        sub: Fmt.chipSub(modelData)
                        on: o.picked.indexOf(modelData) >= 0
                        onClicked: o.togglePick(modelData)
                    }
                }
            }
        }
        Toggle {
            objectName: "rawOriginal"
            visible: o.ready
            Layout.fillWidth: true
            title: qsTr("原画直接上传原文件")
            note: qsTr("不转码。ProRes、HEVC 在很多浏览器里无法播放")
            on: !!(o.m && o.m.rawOriginal)
            onClicked: o.m.rawOriginal = !o.m.rawOriginal
        }
        Toggle {
            objectName: "overlap"
            visible: o.ready && o.picked.length > 0
            Layout.fillWidth: true
            title: qsTr("边上传边转码")
            // One line: the upload screen has no room for a second.
            Accessible.description: qsTr("上传一个文件时就转下一档清晰度，要多一份文件的磁盘空间")
            on: !!(o.m && o.m.overlap)
            onClicked: o.m.overlap = !o.m.overlap
        }
        Text {
            Accessible.name: text
            objectName: "noFileHint"
            visible: !o.ready
            Layout.fillWidth: true
            // One sentence a line: the name is never split from its line.
            text: qsTr("先选一部影片。\n转码在这台电脑上完成，再上传到栎映台。")
            font: T.sans(13)
            color: T.dim
            wrapMode: Text.Wrap
            lineHeightMode: Text.FixedHeight
            lineHeight: font.pixelSize + 4 + 6
        }
        // The connection and battery settings stand with the watched folder,
        // before a film is chosen: one film's screen has no room for them.
        Toggle {
            objectName: "notOnMetered"
            visible: !o.ready
            Layout.fillWidth: true
            title: qsTr("按流量计费的网络上暂停上传")
            Accessible.description: qsTr("手机热点这类按流量计费的网络上，上传暂停，换了网络自动继续")
            on: !!(o.m && o.m.holds && o.m.holds.notOnMetered)
            onClicked: o.m.holds.notOnMetered = !o.m.holds.notOnMetered
        }
        Toggle {
            objectName: "notOnBattery"
            visible: !o.ready
            Layout.fillWidth: true
            title: qsTr("使用电池时暂停转码")
            Accessible.description: qsTr("用电池时转码等着，上传照常；接上电源后转码继续")
            on: !!(o.m && o.m.holds && o.m.holds.notOnBattery)
            onClicked: o.m.holds.notOnBattery = !o.m.holds.notOnBattery
        }

        // An upload an earlier run left unfinished: how much is on the site,
        // and the way to drop it instead of continuing.
        RowLayout {
            objectName: "unfinished"
            visible: !!(o.m && o.m.unfinished)
            Layout.fillWidth: true
            spacing: 10
            Text {
                Accessible.name: text
                Layout.fillWidth: true
                text: o.m && o.m.unfinished ? o.m.unfinished : ""
                font: T.sans(12.5)
                color: T.dim
                wrapMode: Text.Wrap
            }
            Ghost {
                objectName: "dropUnfinished"
                text: qsTr("不要了")
                enabled: !!(o.m && !o.m.running)
                onClicked: o.m.dropUnfinished()
            }
        }
        // Every unfinished upload of this account but the one opened above:
        // each can be opened as it was, or dropped.
        ColumnLayout {
            visible: unfinishedList.count > (o.m && o.m.unfinished ? 1 : 0)
            Layout.fillWidth: true
            spacing: 6
            Label2 { t: qsTr("没传完的上传") }
            ListView {
                id: unfinishedList
                objectName: "unfinishedList"
                Layout.fillWidth: true
                implicitHeight: Math.min(count, 3) * 26
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: o.m && o.m.unfinishedUploads ? o.m.unfinishedUploads : []
                Accessible.role: Accessible.List
                Accessible.name: qsTr("没传完的上传")
                delegate: RowLayout {
                    id: row
                    required property var modelData
                    required property int index
                    width: ListView.view.width
                    height: 26
                    spacing: 10
                    readonly property string label: qsTr("%1 → %2，栎映台上已有 %3").arg(modelData.fileName)
                                                    .arg(modelData.project).arg(modelData.onSite)
                    Accessible.role: Accessible.ListItem
                    Accessible.name: label
                    // The row a key press moved to scrolls into view.
                    function shown() { unfinishedList.positionViewAtIndex(index, ListView.Contain) }
                    Text {
                        Layout.fillWidth: true
                        text: row.label
                        font: T.sans(12)
                        color: row.modelData.opened ? T.text : T.dim
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                    }
                    Plain {
                        objectName: "resumeUnfinished"
                        text: row.modelData.opened ? qsTr("已打开") : qsTr("打开")
                        enabled: !row.modelData.opened && !!(o.m && !o.m.running && !o.m.busy)
                        Accessible.name: qsTr("打开 %1").arg(row.label)
                        onActiveFocusChanged: if (activeFocus) row.shown()
                        onClicked: o.m.resumeUnfinished(row.modelData.id)
                    }
                    Plain {
                        objectName: "dropUnfinishedRow"
                        text: qsTr("不要了")
                        enabled: !!(o.m && !o.m.running)
                        Accessible.name: qsTr("不要了 %1").arg(row.label)
                        onActiveFocusChanged: if (activeFocus) row.shown()
                        onClicked: o.m.dropUnfinished(row.modelData.id)
                    }
                }
            }
        }
        ErrorLine {
            id: errorLine
            objectName: "errorLine"
            lines: o.height - o.parts.others - 8 * o.parts.gaps >= 3 * 19 ? 3 : 2
            visible: !!(o.m && o.m.error)
            text: o.m && o.m.error ? o.m.error : ""
        }
        Item { Layout.fillHeight: true }
        // The watched folder: films finished there join the list and go up
        // to its project while the window is open.
        // Shown before a film is chosen, or while a folder is watched, so
        // that one film's screen stays as it was.
        RowLayout {
            objectName: "watch"
            visible: !o.ready || !!(o.m && o.m.watchFolder)
            Layout.fillWidth: true
            spacing: 10
            Text {
                objectName: "watchLine"
                Layout.fillWidth: true
                Accessible.name: text
                text: o.m && o.m.watchFolder ? qsTr("监视文件夹：%1").arg(o.m.watchFolder + watchedProject()) : qsTr("监视文件夹：未设置")
                function watchedProject() {
                    const title = Fmt.projectTitle(o.m.projects, o.m.watchProject)
                    return title.length > 0 ? " → " + title : ""
                }
                font: T.sans(12)
                color: T.dim
                elide: Text.ElideMiddle
            }
            Plain {
                objectName: "watchChoose"
                text: o.m && o.m.watchFolder ? qsTr("停止监视") : qsTr("选择…")
                Accessible.name: o.m && o.m.watchFolder ? qsTr("停止监视文件夹") : qsTr("选择监视文件夹")
                enabled: !!(o.m && (o.m.watchFolder || String(o.m.projectId).length > 0))
                onClicked: {
                    if (o.m.watchFolder)
                        o.m.setWatch("", "")
                    else {
                        watchPicker.currentFolder = Desktop.startFolder()
                        watchPicker.open()
                    }
                }
            }
        }
        FolderDialog {
            id: watchPicker
            title: qsTr("监视文件夹（影片传到当前项目）")
            onAccepted: {
                Desktop.rememberFolder(selectedFolder)
                o.m.setWatch(decodeURIComponent(String(selectedFolder).replace(/^file:\/\//, "")), o.m.projectId)
            }
        }
        RowLayout {
            visible: o.listFinished
            Layout.fillWidth: true
            spacing: 8
            Amber {
                id: finishButton
                objectName: "listDone"
                text: qsTr("完成")
                onClicked: o.m.reset()
            }
            Ghost {
                objectName: "anotherBatch"
                wide: true
                text: qsTr("再传一批")
                onClicked: o.anotherBatch()
            }
        }
        Amber {
            id: startButton
            objectName: "start"
            visible: o.ready && !o.listFinished
            text: qsTr("转码并上传")
            enabled: o.canStart
            onClicked: o.m.start()
        }
    }
}
