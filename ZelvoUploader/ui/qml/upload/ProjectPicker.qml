import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import ZelvoUploader
import ZelvoUploader.Model

// A field-looking button that opens the project menu: every project, then
// qsTr("新建项目…").
AbstractButton {
    id: p
    required property Session session
    required property FilmDraft film
    signal newProject()

    readonly property var projects: session.projects ? session.projects : []
    readonly property string current: Fmt.projectTitle(projects, film.projectId)

    Layout.fillWidth: true
    implicitHeight: 44
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    // A combo box to a screen reader: named "项目", the chosen project as its
    // text, the projects as the items of its menu.
    readonly property int screenReaderRole: Accessible.ComboBox
    Accessible.role: Accessible.ComboBox
    Accessible.name: qsTr("项目")
    Accessible.description: current.length > 0 ? current : qsTr("还没有项目")
    Accessible.onPressAction: menu.open()
    onClicked: menu.open()
    Keys.onReturnPressed: menu.open()
    Keys.onEnterPressed: menu.open()
    // The menu lives on the window's overlay: take it along when the options go.
    Component.onDestruction: menu.close()

    background: Rectangle {
        radius: 10
        color: T.well
        border.width: 1
        border.color: p.visualFocus || menu.visible ? Qt.rgba(T.accent.r, T.accent.g, T.accent.b, 0.8) : T.edge
    }
    FocusRing { target: p; baseRadius: 10 }
    contentItem: RowLayout {
        spacing: 8
        Text {
            objectName: "currentProject"
            Layout.fillWidth: true
            Layout.leftMargin: 14
            text: p.current.length > 0 ? p.current : qsTr("还没有项目")
            font: T.sans(14)
            color: p.current.length > 0 ? T.text : T.dim
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Icon {
            Layout.rightMargin: 14
            name: "chevron-up-chevron-down"
            size: 12
            color: T.dim
        }
    }

    component ProjectRow: MenuItem {
        id: item
        implicitHeight: 32
        Accessible.name: text
        Accessible.checkable: true
        Accessible.checked: checked
        Accessible.onPressAction: item.triggered()
        // The project now chosen carries a check mark.
        indicator: Icon {
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            visible: item.checked
            name: "checkmark"
            size: 12
            color: T.accent
        }
        contentItem: Text {
            leftPadding: 22
            text: item.text
            font: T.sans(13)
            color: T.text
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 7
            color: item.highlighted ? Qt.rgba(T.accent.r, T.accent.g, T.accent.b, 0.16) : "transparent"
        }
    }

    Menu {
        id: menu
        objectName: "projectMenu"
        // Names the menu to a screen reader, through the title of the page
        // Qt draws a popup in.
        Component.onCompleted: {
            const page = contentItem ? contentItem.parent : null
            if (page && page.title !== undefined)
                page.title = qsTr("项目")
        }
        y: p.height + 4
        width: p.width
        padding: 4
        background: Rectangle {
            implicitWidth: 200
            radius: 10
            color: T.raised
            border.width: 1
            border.color: T.line
        }
        Instantiator {
            model: p.projects
            delegate: ProjectRow {
                required property var modelData
                text: modelData.title
                checked: modelData.id === p.film.projectId
                objectName: "projectItem"
                onTriggered: p.film.projectId = modelData.id
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
        // The style's list without its scroll mark, which reached the
        // accessibility tree as a control without a role.
        contentItem: ListView {
            implicitHeight: contentHeight
            model: menu.contentModel
            interactive: Window.window ? contentHeight + menu.topPadding + menu.bottomPadding > Window.window.height : false
            clip: true
            currentIndex: menu.currentIndex
        }
        MenuSeparator {
            Accessible.ignored: true
            contentItem: Rectangle { implicitHeight: 1; color: T.line }
        }
        ProjectRow {
            text: qsTr("新建项目…")
            onTriggered: p.newProject()
        }
    }
}
