import QtQuick

// The application's mark at height h, as wide as its artwork's proportions;
// empty when the artwork is missing.
Item {
    id: logo
    property real h: 28
    implicitHeight: h
    implicitWidth: art.status === Image.Ready && art.implicitHeight > 0
                   ? h * art.implicitWidth / art.implicitHeight : 0
    Image {
        id: art
        anchors.fill: parent
        source: "qrc:/qt/qml/ZelvoUploader/icons/Logo.svg"
        fillMode: Image.Stretch
        smooth: true
        mipmap: true
        sourceSize.height: logo.h * 2
        visible: status === Image.Ready
    }
}
