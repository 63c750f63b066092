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
    opacity: enabled ? 1 : T.disabledOpacity
    scale: down ? 0.98 : 1
    Behavior on scale { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }

    Keys.onReturnPressed: b.clicked()
    Keys.onEnterPressed: b.clicked()
    // A screen reader's "press" runs the button as a click would.
    Accessible.onPressAction: if (b.enabled) b.clicked()
    Accessible.description: b.busy ? qsTr("正在处理") : ""

    background: Rectangle {
        radius: 10
        color: T.accent
    }
    FocusRing { target: b; baseRadius: 10 }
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
