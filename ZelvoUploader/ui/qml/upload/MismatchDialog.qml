import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import ZelvoUploader
import ZelvoUploader.Model

// Asked when the film has an unfinished upload to this project that was
// made with other choices: go on as it was, or drop it and start over with
// the choices made now. Escape leaves both and returns to the options.
Sheet {
    id: d
    required property Model model
    required property UnfinishedUploads resume
    readonly property string differences: resume.mismatch

    visible: differences.length > 0
    heading: qsTr("这次的选择和上次不一样")
    message: qsTr("这部影片上次传到这个项目没传完。\n%1").arg(differences)
    closePolicy: Popup.CloseOnEscape
    onOpened: asItWas.forceActiveFocus()
    onClosed: if (d.differences.length > 0) d.model.keepChoosing()

    buttons: [
        Amber {
            id: asItWas
            objectName: "continueAsItWas"
            text: qsTr("按上次的继续")
            Layout.fillWidth: false
            implicitHeight: 34
            onClicked: d.model.continueAsItWas()
        },
        Ghost {
            objectName: "startOver"
            text: qsTr("按这次的选择从头上传")
            onClicked: d.model.startOver()
        }
    ]
}
