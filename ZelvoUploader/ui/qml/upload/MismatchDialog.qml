import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import ZelvoUploader

// Asked when the film has an unfinished upload to this project that was
// made with other choices: go on as it was, or drop it and start over with
// the choices made now. Escape leaves both and returns to the options.
Sheet {
    id: d
    property var m: null
    readonly property string differences: m && m.mismatch ? m.mismatch : ""

    visible: differences.length > 0
    heading: qsTr("这次的选择和上次不一样")
    message: qsTr("这部影片上次传到这个项目没传完。\n%1").arg(differences)
    closePolicy: Popup.CloseOnEscape
    onOpened: asItWas.forceActiveFocus()
    onClosed: if (d.m && d.differences.length > 0) d.m.keepChoosing()

    buttons: [
        Amber {
            id: asItWas
            objectName: "continueAsItWas"
            text: qsTr("按上次的继续")
            Layout.fillWidth: false
            implicitHeight: 34
            onClicked: d.m.continueAsItWas()
        },
        Ghost {
            objectName: "startOver"
            text: qsTr("按这次的选择从头上传")
            onClicked: d.m.startOver()
        }
    ]
}
