import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import ZelvoUploader

// Asked before the window closes during an upload. Continuing keeps the window
// and the upload; quitting ends the process at once.
Sheet {
    id: g
    signal stay()
    signal leave()

    heading: qsTr("还在转码或上传，确定退出吗？")
    message: qsTr("已经传上去的部分会保留，下次登录后从停下的地方接着传。")

    onOpened: { answered = false; keep.forceActiveFocus() }
    // Esc is qsTr("继续上传"): nothing is lost by staying.
    closePolicy: Popup.CloseOnEscape
    property bool answered: false
    onClosed: if (!answered) { answered = true; g.stay() }
    // Taken away without an answer: the reason to ask has gone.
    function dismiss() { answered = true; close() }

    // The first button is the default one and stands rightmost.
    buttons: [
        Amber {
            id: keep
            objectName: "keepUploading"
            text: qsTr("继续上传")
            Layout.fillWidth: false
            implicitHeight: 34
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: { g.answered = true; g.close(); g.stay() }
        },
        Ghost {
            objectName: "quitNow"
            text: qsTr("退出")
            onClicked: { g.answered = true; g.close(); g.leave() }
        }
    ]
}
