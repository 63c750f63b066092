import QtQuick
import ZelvoUploader

// A card: `card` fill with a 1-point hairline inside its edge. No padding.
Rectangle {
    property real r: 12
    radius: r
    color: T.card
    border.width: 1
    border.color: T.line
}
