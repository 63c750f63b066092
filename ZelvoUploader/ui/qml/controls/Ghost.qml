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
    scale: down ? 0.98 : 1

    background: Rectangle {
        radius: 9
        color: b.hovered ? T.raised : "transparent"
        border.width: 1
        border.color: T.edge
    }
    FocusRing { target: b; baseRadius: 9 }
    Keys.onReturnPressed: b.clicked()
    Keys.onEnterPressed: b.clicked()
    Accessible.onPressAction: if (b.enabled) b.clicked()
    contentItem: Text {
        id: label
        text: b.text
        font: T.sans(13, Font.Medium)
        // Disabled it keeps its outline and says so by its dimmer label.
        color: b.enabled ? T.text : T.dim
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
