import QtQuick
import QtQuick.Shapes
import ZelvoUploader

// The amber glow rising from below the window's bottom edge.
Shape {
    id: glow
    ShapePath {
        strokeWidth: -1
        fillGradient: RadialGradient {
            centerX: glow.width / 2; centerY: glow.height * 1.15; centerRadius: 480
            focalX: centerX; focalY: centerY; focalRadius: 0
            GradientStop { position: 0; color: Qt.rgba(T.accent.r, T.accent.g, T.accent.b, 0.1) }
            GradientStop { position: 1; color: Qt.rgba(T.accent.r, T.accent.g, T.accent.b, 0) }
        }
        startX: 0; startY: 0
        PathLine { x: glow.width; y: 0 }
        PathLine { x: glow.width; y: glow.height }
        PathLine { x: 0; y: glow.height }
        PathLine { x: 0; y: 0 }
    }
}
