import QtQuick
import QtQuick.Controls.Basic
import ZelvoUploader

// Minimise and close for the frameless window, top right.
Row {
    id: w
    property var window: null
    spacing: 4

    component Glyph: AbstractButton {
        id: g
        property string symbol
        property color hot: T.raised
        implicitWidth: 26
        implicitHeight: 22
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.onPressAction: clicked()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        background: Rectangle { radius: 6; color: g.hovered ? g.hot : "transparent" }
        FocusRing { target: g; baseRadius: 6; gap: 2 }
        contentItem: Item {
            Icon { anchors.centerIn: parent; name: g.symbol; size: 16; color: g.hovered || g.visualFocus ? T.text : T.dim }
        }
    }

    Glyph {
        objectName: "minimize"
        symbol: "window-minimize"
        Accessible.name: "最小化"
        onClicked: if (w.window) w.window.showMinimized()
    }
    Glyph {
        objectName: "close"
        symbol: "window-close"
        hot: Qt.rgba(T.red.r, T.red.g, T.red.b, 0.35)
        Accessible.name: "关闭"
        onClicked: if (w.window) w.window.close()
    }
}
