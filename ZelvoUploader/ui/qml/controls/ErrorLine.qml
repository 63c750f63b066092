import QtQuick
import QtQuick.Layouts
import ZelvoUploader

// A red message with its symbol; long messages wrap and push what follows down.
Item {
    id: e
    property string text
    Layout.fillWidth: true
    implicitWidth: 7 + 13 + message.implicitWidth
    implicitHeight: message.height

    FontMetrics { id: fm; font: message.font }
    Icon {
        name: "exclamationmark-circle-fill"
        color: T.red
        size: 13
        y: Math.max(0, fm.ascent - fm.capHeight / 2 - size / 2 + 0.5)
    }
    Text {
        id: message
        x: 13 + 7
        width: e.width - x
        text: e.text
        wrapMode: Text.Wrap
        font: T.sans(12.5)
        color: T.red
    }
}
