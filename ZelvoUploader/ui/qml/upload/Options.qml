import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import ZelvoUploader
import ZelvoUploader.Model

// Before an upload: the project, the version name, the renditions, the
// original-file switch, the error line and the start button.
Item {
    id: o
    required property Model model
    required property Session session
    required property FilmDraft film
    required property UploadRun run
    required property UnfinishedUploads resume
    required property WatchedFolder watch
    required property NetworkHolds holds
    signal newProject()
    // qsTr("再传一批"): the finished list goes and the chooser opens.
    signal anotherBatch()

    readonly property var info: film.info
    readonly property bool hasInfo: !!info
    // A list of films shares these choices; each film makes what it offers.
    readonly property bool listed: film.listed
    readonly property bool ready: hasInfo || listed
    readonly property var picked: film.picked
    // Renditions get chips only up to 1080; larger ladder steps are not offered here.
    // A list shows what its films offer together.
    readonly property var chipQualities: (listed ? (film.films && film.films.offered ? Array.from(film.films.offered) : [])
                                                 : Array.from(film.offered)).filter(q => q <= 1080)
    // Every film of the list has had its turn: nothing is left to start.
    readonly property bool listFinished: listed && !!film.films && film.films.waiting === 0 && !run.running
    readonly property bool canStart: ready && String(film.projectId).length > 0 && !model.busy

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
        model.pick(q, picked.indexOf(q) < 0)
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
                    session: o.session
                    film: o.film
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
                text: o.film.name
                onTextEdited: o.film.name = text
                caption: qsTr("版本名称")
                // Return starts the upload, as the button would.
                onAccepted: if (o.canStart) o.model.start()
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
                    sub: o.film.rawOriginal ? qsTr("原文件") : o.listed ? qsTr("各自的") : Fmt.shortSide(o.info) + "p"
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
            on: o.film.rawOriginal
            onClicked: o.film.rawOriginal = !o.film.rawOriginal
        }
        Toggle {
            objectName: "overlap"
            visible: o.ready && o.picked.length > 0
            Layout.fillWidth: true
            title: qsTr("边上传边转码")
            // One line: the upload screen has no room for a second.
            Accessible.description: qsTr("上传一个文件时就转下一档清晰度，要多一份文件的磁盘空间")
            on: o.run.overlap
            onClicked: o.run.overlap = !o.run.overlap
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
            on: o.holds.notOnMetered
            onClicked: o.holds.notOnMetered = !o.holds.notOnMetered
        }
        Toggle {
            objectName: "notOnBattery"
            visible: !o.ready
            Layout.fillWidth: true
            title: qsTr("使用电池时暂停转码")
            Accessible.description: qsTr("用电池时转码等着，上传照常；接上电源后转码继续")
            on: o.holds.notOnBattery
            onClicked: o.holds.notOnBattery = !o.holds.notOnBattery
        }

        // An upload an earlier run left unfinished: how much is on the site,
        // and the way to drop it instead of continuing.
        RowLayout {
            objectName: "unfinished"
            visible: !!o.resume.line
            Layout.fillWidth: true
            spacing: 10
            Text {
                Accessible.name: text
                Layout.fillWidth: true
                text: o.resume.line
                font: T.sans(12.5)
                color: T.dim
                wrapMode: Text.Wrap
            }
            Ghost {
                objectName: "dropUnfinished"
                text: qsTr("不要了")
                enabled: !o.run.running
                onClicked: o.model.dropUnfinished()
            }
        }
        // Every unfinished upload of this account but the one opened above:
        // each can be opened as it was, or dropped.
        ColumnLayout {
            visible: unfinishedList.count > (o.resume.line ? 1 : 0)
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
                model: o.resume.uploads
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
                        enabled: !row.modelData.opened && !o.run.running && !o.model.busy
                        Accessible.name: qsTr("打开 %1").arg(row.label)
                        onActiveFocusChanged: if (activeFocus) row.shown()
                        onClicked: o.model.resumeUnfinished(row.modelData.id)
                    }
                    Plain {
                        objectName: "dropUnfinishedRow"
                        text: qsTr("不要了")
                        enabled: !o.run.running
                        Accessible.name: qsTr("不要了 %1").arg(row.label)
                        onActiveFocusChanged: if (activeFocus) row.shown()
                        onClicked: o.model.dropUnfinished(row.modelData.id)
                    }
                }
            }
        }
        ErrorLine {
            id: errorLine
            objectName: "errorLine"
            lines: o.height - o.parts.others - 8 * o.parts.gaps >= 3 * 19 ? 3 : 2
            visible: !!o.model.error
            text: o.model.error
        }
        Item { Layout.fillHeight: true }
        // The watched folder: films finished there join the list and go up
        // to its project while the window is open.
        // Shown before a film is chosen, or while a folder is watched, so
        // that one film's screen stays as it was.
        RowLayout {
            objectName: "watch"
            visible: !o.ready || !!o.watch.folder
            Layout.fillWidth: true
            spacing: 10
            Text {
                objectName: "watchLine"
                Layout.fillWidth: true
                Accessible.name: text
                text: o.watch.folder ? qsTr("监视文件夹：%1").arg(o.watch.folder + watchedProject()) : qsTr("监视文件夹：未设置")
                function watchedProject() {
                    const title = Fmt.projectTitle(o.session.projects, o.watch.project)
                    return title.length > 0 ? " → " + title : ""
                }
                font: T.sans(12)
                color: T.dim
                elide: Text.ElideMiddle
            }
            Plain {
                objectName: "watchChoose"
                text: o.watch.folder ? qsTr("停止监视") : qsTr("选择…")
                Accessible.name: o.watch.folder ? qsTr("停止监视文件夹") : qsTr("选择监视文件夹")
                enabled: !!(o.watch.folder || String(o.film.projectId).length > 0)
                onClicked: {
                    if (o.watch.folder)
                        o.model.setWatch("", "")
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
                o.model.setWatch(decodeURIComponent(String(selectedFolder).replace(/^file:\/\//, "")), o.film.projectId)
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
                onClicked: o.model.reset()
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
            onClicked: o.model.start()
        }
    }
}
