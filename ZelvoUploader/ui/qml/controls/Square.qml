import QtQuick
import QtQuick.Controls.Basic
import ZelvoUploader

// A 44 × 44 button for a single symbol.
AbstractButton {
    id: b
    property string symbol: "plus"
    hoverEnabled: true
    implicitWidth: 44
    implicitHeight: 44
    background: Rectangle {
        radius: 10
        color: b.hovered ? T.raised : T.well
        border.width: 1
        border.color: T.edge
    }
    FocusRing { target: b; baseRadius: 10 }
    Keys.onReturnPressed: b.clicked()
    Keys.onEnterPressed: b.clicked()
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.onPressAction: if (b.enabled) b.clicked()
    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            name: b.symbol
            color: T.text
            size: 18
        }
    }
}
