import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Templates as TT
import ZelvoUploader
import ZelvoUploader.Model

// The film frame: click to choose a movie or drop one on it; once a file is
// open, its poster, name and measurements.
Item {
    id: f
    required property Model model
    required property FilmDraft film
    required property UploadRun run
    property bool over: false
    property bool choosing: false
    // The chooser is open for films to add to the list on the screen.
    property bool adding: false

    readonly property var info: f.film.info
    readonly property bool hasInfo: !!info
    readonly property bool locked: run.running
    readonly property string fileName: Fmt.fileName(f.film.file)
    readonly property string thumb: f.film.thumbUrl ? String(f.film.thumbUrl) : ""

    // Opens the first local file among the dropped URLs; refuses web links and
    // anything during an upload. Returns whether the drop was taken.
    function takeDrop(urls) {
        if (locked)
            return false
        const url = Fmt.firstFileUrl(urls)
        if (url === "")
            return false
        // Several films make a list; one film (or a folder) opens as always.
        const files = Fmt.fileUrls(urls)
        if (files.length > 1)
            model.openFiles(files)
        else
            model.open(url)
        return true
    }
    function focusChoice() { film.forceActiveFocus(Qt.OtherFocusReason) }
    function choose() {
        if (locked)
            return
        choosing = true
        picker.currentFolder = Desktop.startFolder()
        picker.open()
        Qt.callLater(tidyDrawnChooser)
    }
    // More films for the list on the screen (the frame itself is hidden
    // then): the same chooser, whose films join the list.
    function chooseMore() {
        adding = true
        choosing = true
        picker.currentFolder = Desktop.startFolder()
        picker.open()
        Qt.callLater(tidyDrawnChooser)
    }
    // A whole folder: its films make a list, as a dropped folder does.
    function chooseFolder() {
        if (locked)
            return
        choosing = true
        folderPicker.currentFolder = Desktop.startFolder()
        folderPicker.open()
        Qt.callLater(tidyDrawnChooser)
    }

    // Where the desktop offers no chooser of its own, Qt draws one in the
    // window. Its folder bar is a white field that takes the window's light
    // text (unreadable), and its filter box shows every pattern: give the bar
    // the dark field of the theme and let the box show just the name.
    function tidyDrawnChooser() {
        const overlay = TT.Overlay.overlay
        const label = findNamed(overlay, "dialogTitleBarLabel")
        if (!label || !label.parent)
            return
        const column = label.parent
        for (let i = 0; i < column.children.length; ++i) {
            const bar = column.children[i]
            if (bar !== label && bar.background && bar.upButton !== undefined) {
                bar.background.color = T.well
                bar.background.border.color = T.edge
                bar.background.radius = 6
            }
        }
        const list = findNamed(overlay, "fileDialogListView")
        const dialog = list ? list.parent : null
        const combo = dialog ? findWith(dialog, c => c.displayText !== undefined && c.currentText !== undefined) : null
        if (combo)
            combo.displayText = Qt.binding(() => String(combo.currentText).replace(/\s*\(.*\)\s*$/, ""))
        if (list && list !== sizedList) {
            if (sizedList)
                sizedList.contentItem.childrenChanged.disconnect(resizeLater)
            sizedList = list
            list.contentItem.childrenChanged.connect(resizeLater)
        }
        if (list)
            decimalSizes(list)
    }
    // Its rows give sizes in MiB; the program speaks of MB (10^6 bytes)
    // everywhere, the chooser included.
    property Item sizedList: null
    // The chooser may outlive the frame: it must not call into a frame that is gone.
    function resizeLater() { Qt.callLater(decimalSizes, sizedList) }
    Component.onDestruction: if (sizedList) sizedList.contentItem.childrenChanged.disconnect(resizeLater)
    function decimalSizes(list) {
        if (!list || !list.contentItem)
            return
        for (const row of Array.from(list.contentItem.children)) {
            const owner = findWith(row, c => c.delegate !== undefined && c.fileDetailRowWidth !== undefined)
            if (!owner)
                continue
            const size = findWith(owner, c => c !== owner && c.text !== undefined
                                              && /(iB|bytes?)$/.test(String(c.text)))
            if (size)
                size.text = Qt.binding(() => Fmt.sizeText(Desktop.fileSize(owner.delegate.fileUrl)))
        }
    }
    function findNamed(item, name) {
        return findWith(item, c => c.objectName === name)
    }
    function findWith(item, test) {
        if (!item)
            return null
        if (test(item))
            return item
        const kids = item.children || []
        for (let i = 0; i < kids.length; ++i) {
            const hit = findWith(kids[i], test)
            if (hit)
                return hit
        }
        return null
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 14

        AbstractButton {
            id: film
            objectName: "filmButton"
            Layout.fillWidth: true
            Layout.preferredHeight: f.hasInfo ? 254 : 426
            enabled: !f.locked
            Accessible.name: f.hasInfo ? qsTr("换一个影片") : qsTr("选择影片")
            Accessible.description: f.hasInfo ? f.fileName : qsTr("拖入影片，或点击选择。MOV / MP4 · ProRes、HEVC、H.264")
            Accessible.onPressAction: if (film.enabled) f.choose()
            onClicked: f.choose()
            focusPolicy: Qt.StrongFocus
            Keys.onReturnPressed: f.choose()
            Keys.onEnterPressed: f.choose()
            FocusRing { target: film; baseRadius: 14 }
            HoverHandler { cursorShape: f.locked ? Qt.ArrowCursor : Qt.PointingHandCursor }

            background: Rectangle { radius: 14; color: "black" }
            contentItem: Item {
                clip: true
                // The poster, fitted and letterboxed, clipped to the frame's corners.
                Canvas {
                    id: poster
                    objectName: "thumbnail"
                    anchors.fill: parent
                    visible: f.thumb.length > 0
                    // Which poster is on the canvas now ("" for none).
                    property string drawn: ""
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        drawn = ""
                        if (!visible || !isImageLoaded(f.thumb))
                            return
                        const img = ctx.createImageData(f.thumb)
                        const iw = img.width, ih = img.height
                        if (iw <= 0 || ih <= 0)
                            return
                        const k = Math.min(width / iw, height / ih)
                        const w = iw * k, h = ih * k
                        ctx.beginPath()
                        ctx.roundedRect(0, 0, width, height, 14, 14)
                        ctx.clip()
                        ctx.drawImage(f.thumb, (width - w) / 2, (height - h) / 2, w, h)
                        drawn = f.thumb
                    }
                    onImageLoaded: requestPaint()
                    onWidthChanged: requestPaint()
                    onHeightChanged: requestPaint()
                    onVisibleChanged: requestPaint()
                    Connections {
                        target: f
                        function onThumbChanged() {
                            if (f.thumb.length === 0) {
                                poster.requestPaint()
                            } else if (poster.isImageLoaded(f.thumb)) {
                                poster.requestPaint()
                            } else {
                                poster.loadImage(f.thumb)
                            }
                        }
                    }
                    Component.onCompleted: if (f.thumb.length > 0) loadImage(f.thumb)
                }
                Spinner {
                    objectName: "probing"
                    anchors.centerIn: parent
                    visible: f.thumb.length === 0 && f.model.busy
                    color: T.dim
                    size: 18
                }
                Column {
                    anchors.centerIn: parent
                    spacing: 10
                    visible: f.thumb.length === 0 && !f.model.busy
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 54; height: 54; radius: 27
                        color: f.over ? T.accent : Qt.rgba(T.accent.r, T.accent.g, T.accent.b, 0.12)
                        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.OutCubic } }
                        Icon { anchors.centerIn: parent; name: "plus"; size: 24; color: f.over ? T.ink : T.accent }
                    }
                    Text {
                        objectName: "frameTitle"
                        anchors.horizontalCenter: parent.horizontalCenter
                        topPadding: 4
                        text: f.fileName.length > 0 ? f.fileName : qsTr("拖入影片，或点击选择")
                        font: T.serif(20)
                        color: T.text
                        width: Math.min(implicitWidth, film.width - 40)
                        elide: Text.ElideMiddle
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: qsTr("MOV / MP4 · ProRes、HEVC、H.264")
                        font: T.mono(11)
                        color: T.dim
                    }
                    // Only in the empty frame: once a film is open the
                    // frame is its poster, as ever.
                    Item { width: 1; height: 1; visible: folderChoice.visible }
                    Plain {
                        id: folderChoice
                        objectName: "chooseFolder"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: !f.hasInfo
                        text: qsTr("或选择一个文件夹…")
                        // The words it shows, so that a voice-control user can say them.
                        Accessible.name: qsTr("选择一个文件夹")
                        Accessible.description: qsTr("文件夹里的影片排成一个列表，子文件夹不算")
                        onClicked: f.chooseFolder()
                    }
                }
                FilmBorder {
                    anchors.fill: parent
                    radius: 14
                    lineWidth: f.over ? 2 : 1
                    color: f.over ? T.accent : T.edge
                    dashed: !f.over && !f.hasInfo
                    // The highlight comes and goes with the plus circle's ease.
                    Behavior on lineWidth { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
                    Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.OutCubic } }
                }
            }

            DropArea {
                anchors.fill: parent
                onEntered: (drag) => {
                    const usable = !f.locked && drag.hasUrls && Fmt.firstFileUrl(drag.urls) !== ""
                    if (!usable)
                        drag.accepted = false
                    f.over = usable
                }
                onExited: f.over = false
                onDropped: (drop) => {
                    f.over = false
                    if (f.takeDrop(drop.urls))
                        drop.accept(Qt.CopyAction)
                    else
                        drop.accepted = false
                }
            }
        }

        Text {
            Accessible.name: text
            objectName: "fileName"
            visible: f.hasInfo && f.fileName.length > 0
            Layout.fillWidth: true
            text: f.fileName
            font: T.sans(14, Font.Medium)
            color: T.text
            elide: Text.ElideMiddle
            maximumLineCount: 1
        }
        Item {
            visible: f.hasInfo && f.fileName.length > 0
            Layout.fillWidth: true
            implicitHeight: cells.implicitHeight + 28
            Panel { anchors.fill: parent }
            Row {
                id: cells
                y: 14
                width: parent.width
                Repeater {
                    model: f.hasInfo ? [
                        [qsTr("画面"), f.info.width + "×" + f.info.height],
                        [qsTr("帧率"), Fmt.fpsText(f.info.fps, Qt.locale())],
                        [qsTr("编码"), Fmt.codecName(f.info.codec)],
                        [qsTr("时长"), Fmt.durationText(f.info.duration)]
                    ] : []
                    Column {
                        width: cells.width / 4
                        spacing: 6
                        Label2 { anchors.horizontalCenter: parent.horizontalCenter; t: modelData[0] }
                        Text {
                            Accessible.name: text
                            objectName: "meta" + index
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: modelData[1]
                            font: T.mono(13, Font.DemiBold)
                            color: T.text
                        }
                    }
                }
            }
        }
        Item { Layout.fillHeight: true }
    }

    FileDialog {
        id: picker
        objectName: "filmPicker"
        title: qsTr("选择影片")
        fileMode: FileDialog.OpenFiles
        nameFilters: [qsTr("影片") + " (*.mov *.MOV *.mp4 *.MP4 *.m4v *.M4V *.mkv *.MKV *.avi *.AVI *.webm *.mxf *.MXF *.mts *.MTS *.m2ts *.mpg *.mpeg *.3gp *.wmv)"]
        onAccepted: {
            f.choosing = false
            Desktop.rememberFolder(selectedFile)
            if (f.adding)
                f.model.addFiles(selectedFiles.length > 0 ? selectedFiles : [selectedFile])
            else if (!f.locked && selectedFiles.length > 1)
                f.model.openFiles(selectedFiles)
            else if (!f.locked)
                f.model.open(selectedFile)
            f.adding = false
        }
        onRejected: {
            f.choosing = false
            f.adding = false
        }
    }
    FolderDialog {
        id: folderPicker
        objectName: "folderPicker"
        title: qsTr("选择文件夹")
        onAccepted: {
            f.choosing = false
            // Opens next time where this folder was found.
            Desktop.rememberFolder(selectedFolder)
            if (!f.locked)
                f.model.openFiles([selectedFolder])
        }
        onRejected: f.choosing = false
    }
}
