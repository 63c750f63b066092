import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import ZelvoUploader

// Names a new project. The title is trimmed of spaces and tabs; a blank one
// is refused with a line and the dialog stays. 取消 and Esc close it.
Sheet {
    id: d
    property string title
    signal titleEdited(string text)
    signal create(string title)

    heading: qsTr("新建项目")
    property bool refused: false
    onOpened: { refused = false; field.forceActiveFocus() }

    function accept() {
        const t = Fmt.trimBlanks(title)
        if (t.length === 0) {
            refused = true
            field.forceActiveFocus()
            return
        }
        close()
        create(t)
    }

    Box {
        id: field
        objectName: "projectTitle"
        placeholderText: qsTr("项目名称")
        caption: qsTr("项目名称")
        text: d.title
        onTextEdited: { d.refused = false; d.titleEdited(text) }
        onAccepted: d.accept()
    }
    ErrorLine {
        objectName: "projectTitleError"
        visible: d.refused
        text: qsTr("项目名称不能是空的")
    }

    buttons: [
        Amber {
            objectName: "createProject"
            text: qsTr("创建")
            Layout.fillWidth: false
            implicitHeight: 34
            onClicked: d.accept()
        },
        Ghost {
            objectName: "cancelProject"
            text: qsTr("取消")
            onClicked: d.close()
        }
    ]
    closePolicy: Popup.CloseOnEscape
}
