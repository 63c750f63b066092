import QtQuick
import ZelvoUploader

// A small section caption.
Text {
    property string t
    text: t
    font: T.mono(10, Font.Bold, 1.6)
    color: T.dim
}
