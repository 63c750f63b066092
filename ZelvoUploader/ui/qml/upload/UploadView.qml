import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as TT
import ZelvoUploader
import ZelvoUploader.Model

// The signed-in screen: header, the film frame on the left, and on the right
// the options, the progress or the result.
Item {
    id: v
    required property Model model
    required property Session session
    required property FilmDraft film
    required property UploadRun run
    required property UnfinishedUploads resume
    required property WatchedFolder watch
    required property LinkSettings link
    required property NetworkHolds holds
    property bool naming: false
    property string title: ""
    readonly property alias dialog: dialog
    readonly property alias mismatchDialog: mismatchDialog

    // The free stretch of the header, in this view's coordinates: the update
    // banner stands there rather than over the brand or the account.
    readonly property real roomLeft: header.x + room.x
    readonly property real roomRight: header.x + room.x + room.width
    readonly property real roomCentreY: header.y + header.height / 2

    readonly property string rightPane: run.result ? "done" : run.running ? "progress" : "options"

    // Keyboard focus after each change of screen goes where the user goes
    // next: the film choice, then the start button once a film (or a list of
    // films) is open, the cancel button while uploading, "复制链接" when done.
    function focusNext() {
        // A question asked meanwhile (quitting, cancelling) keeps the focus.
        const overlay = TT.Overlay.overlay
        if (overlay && Array.from(overlay.children).some(c => c.visible))
            return
        const p = pane.item
        if (rightPane === "options" && !(p && p.ready))
            frame.focusChoice()
        else if (p && typeof p.focusFirst === "function")
            p.focusFirst()
    }
    Component.onCompleted: Qt.callLater(focusNext)
    // The frame, and the focus on it, give way to a list.
    readonly property bool listed: film.listed
    onListedChanged: Qt.callLater(focusNext)
    Connections {
        target: v.film
        function onInfoChanged() { Qt.callLater(v.focusNext) }
    }

    function askForProject() {
        title = ""
        naming = true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            id: header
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
            Text {
                id: brand
                text: qsTr("栎映台上传"); font: T.serif(19); color: T.text
                Accessible.ignored: true
                Spoken { role: Accessible.Heading; name: brand.text }
            }
            Item { id: room; Layout.fillWidth: true; implicitHeight: 28 }
            // Names of any length stay on one line and leave room for the
            // brand and the update banner.
            Text {
                Accessible.name: text
                objectName: "accountName"
                text: v.session.user ? v.session.user.name : ""
                font: T.sans(12.5)
                color: T.dim
                elide: Text.ElideRight
                maximumLineCount: 1
                Layout.maximumWidth: 160
            }
            Text {
                Accessible.name: text
                objectName: "siteHost"
                text: v.session.api ? v.session.api.host : ""
                font: T.mono(11)
                color: T.dim
                elide: Text.ElideMiddle
                maximumLineCount: 1
                Layout.maximumWidth: 150
            }
            Plain {
                id: signOut
                objectName: "signOut"
                visible: !v.run.running
                text: qsTr("退出登录")
                onClicked: v.model.logout()
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 28
            Layout.rightMargin: 28
            Layout.bottomMargin: 28
            spacing: 24
            FilmListView {
                objectName: "filmListView"
                visible: v.film.listed
                model: v.model
                film: v.film
                run: v.run
                onChooseMore: frame.chooseMore()
                Layout.preferredWidth: 452
                Layout.fillHeight: true
                Layout.alignment: Qt.AlignTop
            }
            Frame {
                id: frame
                Arrive { id: a1; i: 1 }
                opacity: a1.opacity
                transform: Translate { y: a1.dy }
                objectName: "frame"
                visible: !v.film.listed
                model: v.model
                film: v.film
                run: v.run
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
                    id: pane
                    objectName: "rightPane"
                    anchors.fill: parent
                    onLoaded: Qt.callLater(v.focusNext)
                    sourceComponent: v.rightPane === "done" ? done
                                     : v.rightPane === "progress" ? progress
                                     : v.rightPane === "options" ? options : null
                }
            }
        }
    }
    Component {
        id: options
        Options {
            model: v.model
            session: v.session
            film: v.film
            run: v.run
            resume: v.resume
            watch: v.watch
            holds: v.holds
            onNewProject: v.askForProject()
            onAnotherBatch: { v.model.reset(); frame.choose() }
        }
    }
    Component {
        id: progress
        Progress {
            model: v.model
            film: v.film
            run: v.run
            link: v.link
            holds: v.holds
        }
    }
    Component {
        id: done
        Done {
            model: v.model
            session: v.session
            run: v.run
        }
    }

    MismatchDialog {
        id: mismatchDialog
        objectName: "mismatchDialog"
        model: v.model
        resume: v.resume
    }

    NewProjectDialog {
        id: dialog
        objectName: "newProjectDialog"
        visible: v.naming
        title: v.title
        onTitleEdited: (t) => v.title = t
        onCreate: (name) => v.model.newProject(name)
        onClosed: v.naming = false
    }
}
