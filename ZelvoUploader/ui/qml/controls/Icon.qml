import QtQuick
import ZelvoUploader

// One of the module's SVG symbols, tinted.
Image {
    property string name
    property color color: T.text
    property real size: 16
    width: size
    height: size
    source: name.length > 0 ? "image://zelvo/" + name + "/" + T.hex(color) : ""
    // Drawn at twice the size: sharp on a 2× screen, and an exact halving
    // on a 1× screen, which plain smoothing does as well as mipmaps would
    // (mipmaps cost the software renderer a tenth of a second at start).
    sourceSize: Qt.size(Math.ceil(size * 2), Math.ceil(size * 2))
    fillMode: Image.PreserveAspectFit
    smooth: true
}
