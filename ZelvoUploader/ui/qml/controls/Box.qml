import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import ZelvoUploader

// A single-line field on a dark well, ringed in amber while it has focus.
TextField {
    id: f
    // The caption above the field, which is also its name to a screen reader.
    property string caption
    Accessible.name: caption
    Accessible.description: placeholderText
    Layout.fillWidth: true
    implicitHeight: 44
    leftPadding: 14
    rightPadding: 14
    topPadding: 0
    bottomPadding: 0
    verticalAlignment: TextInput.AlignVCenter
    font: T.sans(14)
    color: T.text
    placeholderTextColor: T.dim
    selectionColor: T.accent
    selectedTextColor: T.ink
    selectByMouse: true
    background: Rectangle {
        radius: 10
        color: T.well
        border.width: 1
        border.color: f.activeFocus ? Qt.rgba(T.accent.r, T.accent.g, T.accent.b, 0.8) : T.edge
    }
}
