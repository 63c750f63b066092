import QtQuick
import QtQuick.Shapes

// A rounded-rectangle outline drawn inside its bounds, solid or dashed.
Shape {
    id: s
    property real radius: 14
    property real lineWidth: 1
    property color color: "white"
    property bool dashed: false

    readonly property real h: lineWidth / 2
    readonly property real r: Math.max(0, radius - h)
    ShapePath {
        strokeColor: s.color
        strokeWidth: s.lineWidth
        fillColor: "transparent"
        strokeStyle: s.dashed ? ShapePath.DashLine : ShapePath.SolidLine
        dashPattern: [6 / s.lineWidth, 5 / s.lineWidth]
        capStyle: ShapePath.FlatCap
        joinStyle: ShapePath.MiterJoin
        startX: s.h + s.r; startY: s.h
        PathLine { x: s.width - s.h - s.r; y: s.h }
        PathArc { x: s.width - s.h; y: s.h + s.r; radiusX: s.r; radiusY: s.r }
        PathLine { x: s.width - s.h; y: s.height - s.h - s.r }
        PathArc { x: s.width - s.h - s.r; y: s.height - s.h; radiusX: s.r; radiusY: s.r }
        PathLine { x: s.h + s.r; y: s.height - s.h }
        PathArc { x: s.h; y: s.height - s.h - s.r; radiusX: s.r; radiusY: s.r }
        PathLine { x: s.h; y: s.h + s.r }
        PathArc { x: s.h + s.r; y: s.h; radiusX: s.r; radiusY: s.r }
    }
}
