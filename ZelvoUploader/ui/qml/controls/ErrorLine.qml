import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import ZelvoUploader

// A red message with its symbol. Long messages wrap and push what follows
// down, up to `lines` lines; beyond that the text is cut short and the whole
// message shows when the pointer rests on it.
Item {
    id: e
    property string text
    property int lines: 3
    readonly property bool cut: message.truncated
    Layout.fillWidth: true
    implicitWidth: 7 + 13 + message.implicitWidth
    implicitHeight: message.height
    // An error is news: an alert, read out as it appears or changes.
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text

    FontMetrics { id: fm; font: message.font }
    Icon {
        name: "exclamationmark-circle-fill"
        color: T.red
        size: 13
        y: Math.max(0, fm.ascent - fm.capHeight / 2 - size / 2 + 0.5)
    }
    Text {
        id: message
        objectName: "errorText"
        Accessible.ignored: true
        x: 13 + 7
        width: e.width - x
        text: e.text
        wrapMode: Text.Wrap
        maximumLineCount: e.lines
        elide: Text.ElideRight
        font: T.sans(12.5)
        color: T.red
    }
    HoverHandler { id: hover; enabled: e.cut }
    ToolTip.visible: e.cut && hover.hovered
    ToolTip.text: e.text
    ToolTip.delay: 400
}
