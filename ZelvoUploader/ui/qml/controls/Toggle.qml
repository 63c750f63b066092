import QtQuick
import QtQuick.Controls.Basic
import ZelvoUploader

// A small switch with a two-line label. `on` belongs to the caller.
AbstractButton {
    id: t
    property bool on: false
    property string title
    property string note
    implicitWidth: track.width + 10 + Math.max(a.implicitWidth, b.implicitWidth)
    implicitHeight: Math.max(track.height, texts.implicitHeight)
    focusPolicy: Qt.StrongFocus
    checked: on
    readonly property int screenReaderRole: Accessible.CheckBox
    Accessible.role: Accessible.CheckBox
    Accessible.name: title
    Accessible.description: note
    Accessible.checkable: true
    Accessible.checked: on
    Accessible.onPressAction: if (t.enabled) t.clicked()
    Accessible.onToggleAction: if (t.enabled) t.clicked()

    Keys.onReturnPressed: t.clicked()
    Keys.onEnterPressed: t.clicked()
    FocusRing { target: t; baseRadius: 6 }

    contentItem: Item {
        Rectangle {
            id: track
            anchors.verticalCenter: parent.verticalCenter
            width: 30; height: 18; radius: 9
            color: t.on ? T.accent : T.raised
            border.width: 1
            border.color: t.on ? T.accent : T.edge
            Rectangle {
                width: 14; height: 14; radius: 7
                y: 2
                x: t.on ? parent.width - width - 2 : 2
                color: t.on ? T.ink : T.text
                Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
            }
        }
        Column {
            id: texts
            anchors.left: track.right
            anchors.leftMargin: 10
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text { id: a; width: parent.width; text: t.title; font: T.sans(13); color: T.text; wrapMode: Text.Wrap }
            Text { id: b; width: parent.width; visible: t.note.length > 0; text: t.note; font: T.sans(11); color: T.dim; wrapMode: Text.Wrap }
        }
    }
}
