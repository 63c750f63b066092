import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import ZelvoUploader
import ZelvoUploader.Model

// Several films at once: one line per film with its name, measurements and
// the renditions it offers (or why it cannot be sent), a remove button while
// it waits, and once sent its result: the address with a copy button, or the
// failure. While the list runs, "第 2 部，共 5 部" heads it. More films join
// it through "添加影片…" or dropped onto it; one already there is not added
// again.
Item {
    id: l
    required property Model model
    required property FilmDraft film
    required property UploadRun run
    readonly property bool locked: run.running
    property bool over: false
    // "添加影片…": the frame's chooser, opened for the list.
    signal chooseMore()

    // The local files among dropped URLs join the list; web links do not.
    // Returns whether the drop was taken.
    function takeDrop(urls) {
        const files = Fmt.fileUrls(urls)
        if (files.length === 0)
            return false
        model.addFiles(files)
        return true
    }
    // The last film's end, shown under the heading.
    property string lastNews: ""

    // A screen reader hears each film begin and end. One film's end and the
    // next one's start come together: they are said as one piece of news.
    property var untold: []
    function tell(words) {
        untold = untold.concat([words])
        Qt.callLater(sayUntold)
    }
    function sayUntold() {
        if (untold.length === 0)
            return
        news.say(untold.join(qsTr("。")))
        untold = []
    }
    Connections {
        target: l.run
        function onFilmStarted(row, text) { l.tell(text) }
        function onFilmFinished(row, text) {
            l.lastNews = text
            l.tell(text)
        }
    }
    Announcer { id: news; objectName: "filmNews" }

    function stateText(state, error, number, failures) {
        if (state === "running") return qsTr("正在上传")
        if (state === "done")
            return failures.length > 0 ? qsTr("V%1 已上传，%2 个清晰度没做成").arg(number).arg(failures.length)
                                       : qsTr("V%1 已上传").arg(number)
        if (state === "failed") return qsTr("没有上传：%1").arg(error)
        if (state === "stopped") return qsTr("已停止")
        return qsTr("等待上传")
    }

    DropArea {
        anchors.fill: parent
        onEntered: (drag) => {
            const usable = drag.hasUrls && Fmt.firstFileUrl(drag.urls) !== ""
            if (!usable)
                drag.accepted = false
            l.over = usable
        }
        onExited: l.over = false
        onDropped: (drop) => {
            l.over = false
            if (l.takeDrop(drop.urls))
                drop.accept(Qt.CopyAction)
            else
                drop.accepted = false
        }
    }
    FilmBorder {
        anchors.fill: parent
        anchors.margins: -8
        visible: l.over
        radius: 14
        lineWidth: 2
        color: T.accent
        dashed: false
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        Text {
            objectName: "listHeading"
            Layout.fillWidth: true
            text: l.film.listPosition ? l.film.listPosition
                                          : qsTr("%n 部影片", "", l.film.films ? l.film.films.count : 0)
            font: T.sans(14, Font.Medium)
            color: T.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "listNote"
            Layout.fillWidth: true
            visible: text.length > 0
            text: l.film.listNote
            Accessible.name: text
            font: T.sans(12)
            color: T.dim
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "listNews"
            Layout.fillWidth: true
            visible: text.length > 0
            text: l.lastNews
            font: T.sans(12)
            color: T.dim
            elide: Text.ElideRight
            // Already said by the announcer: read, not spoken again.
            Accessible.name: text
        }
        ListView {
            id: list
            objectName: "filmList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 6
            model: l.film.films
            Accessible.role: Accessible.List
            Accessible.name: qsTr("影片列表")
            // The rows' buttons take the focus; the list itself shows no mark of it.
            activeFocusOnTab: false
            keyNavigationEnabled: true
            delegate: Item {
                id: row
                required property int index
                required property string name
                required property string measures
                required property var offered
                required property string unfit
                required property string state
                required property string address
                required property int number
                required property var failures
                required property string error
                readonly property string status: l.stateText(state, error, number, failures)
                width: list.width
                implicitHeight: lines.implicitHeight + 20
                Accessible.role: Accessible.ListItem
                Accessible.name: qsTr("%1，%2").arg(name).arg(unfit.length > 0 ? qsTr("不能上传：%1").arg(unfit) : status)
                Panel { anchors.fill: parent }
                RowLayout {
                    id: lines
                    x: 12; y: 10
                    width: parent.width - 24
                    spacing: 10
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 3
                        Text {
                            Layout.fillWidth: true
                            Accessible.name: text
                            text: row.name
                            font: T.sans(13, Font.Medium)
                            color: T.text
                            elide: Text.ElideMiddle
                        }
                        Text {
                            objectName: "filmMeasures" + row.index
                            Layout.fillWidth: true
                            Accessible.name: text
                            text: row.unfit.length > 0 ? qsTr("不能上传：%1").arg(row.unfit)
                                  : row.measures + (row.offered.length > 0
                                                    ? qsTr(" · 可做 %1").arg(row.offered.map(q => q + "p").join(qsTr("、"))) : "")
                            font: T.figures(11.5)
                            color: row.unfit.length > 0 ? T.red : T.dim
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "filmResult" + row.index
                            Layout.fillWidth: true
                            visible: row.unfit.length === 0 && row.state !== "waiting"
                            Accessible.name: text
                            text: row.failures.length > 0 ? qsTr("%1（%2）").arg(row.status).arg(row.failures.join(qsTr("；"))) : row.status
                            font: T.sans(12)
                            color: row.state === "failed" ? T.red : row.state === "done" ? T.green : T.dim
                            wrapMode: Text.Wrap
                        }
                    }
                    Plain {
                        objectName: "copyLink" + row.index
                        visible: row.state === "done"
                        text: qsTr("复制链接")
                        Accessible.name: qsTr("复制 %1 的链接").arg(row.name)
                        onClicked: Desktop.copyText(row.address)
                    }
                    Plain {
                        objectName: "remove" + row.index
                        visible: !l.locked && row.state !== "running"
                        text: qsTr("移除")
                        Accessible.name: qsTr("从列表移除 %1").arg(row.name)
                        onClicked: l.model.removeFilm(row.index)
                    }
                }
            }
        }
        Plain {
            objectName: "addFilms"
            text: qsTr("添加影片…")
            // The words it shows, so that a voice-control user can say them.
            Accessible.name: qsTr("添加影片")
            Accessible.description: qsTr("选择更多影片加到列表里，也可以把影片拖到列表上；已在列表里的不会重复添加")
            onClicked: l.chooseMore()
        }
    }
}
