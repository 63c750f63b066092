import QtQuick
import ZelvoUploader

// Entrance of one element: it fades in and rises 12 points into place on a
// damped spring, 50 ms after the element before it. With reduced motion it only
// fades, over 0.2 s, without delay. It plays once per element instance.
//
// Use: Arrive { id: a; i: 2 }  opacity: a.opacity  transform: Translate { y: a.dy }
QtObject {
    id: a

    property int i: 0
    property bool on: false
    readonly property bool reduce: T.reduceMotion

    readonly property real opacity: reduce ? fade : Math.min(1, Math.max(0, springy))
    readonly property real dy: reduce ? 0 : rise

    // Response 0.55 s and damping ratio 0.78, mapped onto Qt's 16 ms spring steps.
    property real springy: on ? 1 : 0
    property real rise: on ? 0 : 12
    property real fade: on ? 1 : 0
    Behavior on springy { enabled: !a.reduce; SpringAnimation { spring: 1.8118; damping: 0.2481; mass: 1; epsilon: 0.002 } }
    Behavior on rise { enabled: !a.reduce; SpringAnimation { spring: 1.8118; damping: 0.2481; mass: 1; epsilon: 0.02 } }
    Behavior on fade { enabled: a.reduce; NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }

    property Timer delay: Timer {
        interval: a.reduce ? 0 : a.i * 50
        onTriggered: a.on = true
    }
    Component.onCompleted: delay.start()
}
