import QtQuick
import ZelvoUploader

// A small indeterminate progress indicator: an open ring that turns.
Item {
    id: s
    property color color: T.dim
    property real size: 16
    implicitWidth: size
    implicitHeight: size
    Canvas {
        id: ring
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = Math.max(1.5, s.size / 9)
            ctx.lineCap = "round"
            ctx.strokeStyle = s.color
            const r = s.size / 2 - ctx.lineWidth
            ctx.beginPath()
            ctx.arc(s.size / 2, s.size / 2, r, 0, Math.PI * 1.5)
            ctx.stroke()
        }
        RotationAnimator on rotation {
            from: 0; to: 360; duration: 800
            loops: Animation.Infinite
            running: s.visible
        }
    }
    onColorChanged: ring.requestPaint()
}
