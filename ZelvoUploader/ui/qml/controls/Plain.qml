import QtQuick
import QtQuick.Controls.Basic
import ZelvoUploader

// A bare text button: dim at rest, bright under the pointer.
AbstractButton {
    id: b
    property real size: 12
    hoverEnabled: true
    padding: 0
    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    contentItem: Text {
        id: label
        text: b.text
        font: T.sans(b.size)
        color: b.hovered || b.visualFocus ? T.text : T.dim
    }
    HoverHandler { cursorShape: Qt.PointingHandCursor }
    focusPolicy: Qt.StrongFocus
    FocusRing { target: b; baseRadius: 3 }
    Keys.onReturnPressed: b.clicked()
    Keys.onEnterPressed: b.clicked()
    Accessible.role: Accessible.Button
    Accessible.name: b.text
    Accessible.onPressAction: if (b.enabled) b.clicked()
}
