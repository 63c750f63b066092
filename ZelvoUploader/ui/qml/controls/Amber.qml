import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import ZelvoUploader

// The primary button: amber fill, dark label, full width.
Button {
    id: b
    property bool busy: false

    Layout.fillWidth: true
    implicitHeight: 44
    implicitWidth: Math.max(120, label.implicitWidth + 28)
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : 0.35
    scale: down ? 0.98 : 1
    Behavior on scale { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }

    background: Rectangle {
        radius: 10
        color: T.accent
        border.width: b.visualFocus ? 2 : 0
        border.color: Qt.lighter(T.accent, 1.3)
    }
    contentItem: Item {
        implicitWidth: label.implicitWidth
        implicitHeight: label.implicitHeight
        Text {
            id: label
            anchors.centerIn: parent
            visible: !b.busy
            text: b.text
            font: T.sans(14, Font.DemiBold)
            color: T.ink
        }
        Spinner {
            anchors.centerIn: parent
            visible: b.busy
            color: T.ink
        }
    }
}
