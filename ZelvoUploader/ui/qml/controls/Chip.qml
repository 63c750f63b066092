import QtQuick
import QtQuick.Controls.Basic
import ZelvoUploader

// A two-line toggle. `on` belongs to the caller, who flips it in onClicked.
AbstractButton {
    id: c
    property string label
    property string sub
    property bool on: false

    implicitHeight: 50
    implicitWidth: Math.max(top.implicitWidth, bottom.implicitWidth) + 16
    focusPolicy: Qt.StrongFocus
    // A check box to a screen reader; its press and toggle act as a click.
    checked: on
    readonly property int screenReaderRole: Accessible.CheckBox
    Accessible.role: Accessible.CheckBox
    Accessible.name: label + " " + sub
    Accessible.checkable: true
    Accessible.checked: on
    Accessible.onPressAction: if (c.enabled) c.clicked()
    Accessible.onToggleAction: if (c.enabled) c.clicked()

    background: Rectangle {
        radius: 10
        color: c.on ? Qt.rgba(T.accent.r, T.accent.g, T.accent.b, 0.1) : Qt.rgba(0, 0, 0, 0.35)
        border.width: 1
        border.color: c.on ? Qt.rgba(T.accent.r, T.accent.g, T.accent.b, 0.7) : T.edge
    }
    FocusRing { target: c; baseRadius: 10 }
    Keys.onReturnPressed: c.clicked()
    Keys.onEnterPressed: c.clicked()
    contentItem: Item {
        Column {
            anchors.centerIn: parent
            spacing: 2
            Text {
                id: top
                anchors.horizontalCenter: parent.horizontalCenter
                text: c.label
                font: T.mono(14, Font.DemiBold)
                color: c.on ? T.accent : T.text
            }
            Text {
                id: bottom
                anchors.horizontalCenter: parent.horizontalCenter
                text: c.sub
                font: T.sans(10.5)
                color: T.dim
            }
        }
    }
}
