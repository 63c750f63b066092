import QtQuick
import ZelvoUploader

// The striped strip of a film slate: equal amber and dark bands leaning right.
Canvas {
    id: slate
    implicitHeight: 9
    height: 9
    renderStrategy: Canvas.Immediate
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        const w = width, h = height, p = 2.6 * h
        ctx.reset()
        ctx.fillStyle = T.raised
        ctx.fillRect(0, 0, w, h)
        ctx.fillStyle = T.accent
        for (let x = -p; x < w + p; x += p) {
            ctx.beginPath()
            ctx.moveTo(x + h, 0)
            ctx.lineTo(x + h + p / 2, 0)
            ctx.lineTo(x + p / 2, h)
            ctx.lineTo(x, h)
            ctx.closePath()
            ctx.fill()
        }
    }
}
