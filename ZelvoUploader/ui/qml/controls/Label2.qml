import QtQuick
import ZelvoUploader

// A small section caption.
Text {
    property string t
    text: t
    Accessible.name: t
    font: T.mono(10, Font.Bold, 1.6)
    color: T.dim
    // Captions are one short line; the CJK face's tall line box is not needed.
    lineHeightMode: Text.FixedHeight
    lineHeight: 12
}
