import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import ZelvoUploader

// The secondary button: only a hairline at rest, `raised` under the pointer.
Button {
    id: b
    property bool wide: false

    Layout.fillWidth: wide
    implicitHeight: wide ? 44 : 34
    implicitWidth: label.implicitWidth + 28
    hoverEnabled: true
    opacity: enabled ? 1 : 0.4
    scale: down ? 0.98 : 1

    background: Rectangle {
        radius: 9
        color: b.hovered ? T.raised : "transparent"
        border.width: 1
        border.color: T.line
    }
    FocusRing { target: b; baseRadius: 9 }
    Keys.onReturnPressed: b.clicked()
    Keys.onEnterPressed: b.clicked()
    contentItem: Text {
        id: label
        text: b.text
        font: T.sans(13, Font.Medium)
        color: T.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
