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
    sourceSize: Qt.size(Math.ceil(size * 2), Math.ceil(size * 2))
    fillMode: Image.PreserveAspectFit
    smooth: true
    mipmap: true
}
