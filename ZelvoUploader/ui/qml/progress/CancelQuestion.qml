import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import ZelvoUploader

// Asked once before an upload is cancelled. Continuing is the default and
// what Esc does: nothing is lost by going on.
Sheet {
    id: q
    signal cancelUpload()

    heading: qsTr("取消这次上传？")
    message: qsTr("已经传上去的部分会被丢弃")
    closePolicy: Popup.CloseOnEscape
    onOpened: keep.forceActiveFocus()

    buttons: [
        Amber {
            id: keep
            objectName: "continueUpload"
            text: qsTr("继续上传")
            Layout.fillWidth: false
            implicitHeight: 34
            onClicked: q.close()
        },
        Ghost {
            objectName: "cancelUpload"
            text: qsTr("取消上传")
            onClicked: { q.close(); q.cancelUpload() }
        }
    ]
}
