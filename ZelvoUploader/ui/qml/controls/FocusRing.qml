import QtQuick
import ZelvoUploader

// The keyboard-focus mark of a control: an amber ring just outside its edge,
// so it shows on any fill, selected or not.
// Use as a child of the control: FocusRing { target: parent; radius: 10 }
Rectangle {
    property Item target: parent
    property real gap: 3
    property real baseRadius: 10
    x: -gap; y: -gap
    width: target ? target.width + 2 * gap : 0
    height: target ? target.height + 2 * gap : 0
    radius: baseRadius + gap
    color: "transparent"
    border.width: 2
    border.color: T.accent
    visible: !!(target && target.visualFocus)
    // Not part of the layout a window check measures.
    readonly property bool decoration: true
}
