import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import ZelvoUploader

// Names a new project. The title is trimmed of spaces and tabs; a blank one
// creates nothing. Either button closes the dialog.
Sheet {
    id: d
    property string title
    signal titleEdited(string text)
    signal create(string title)

    heading: "新建项目"
    onOpened: field.forceActiveFocus()

    function accept() {
        const t = Fmt.trimBlanks(title)
        close()
        if (t.length > 0)
            create(t)
    }

    Box {
        id: field
        objectName: "projectTitle"
        placeholderText: "项目名称"
        caption: "项目名称"
        text: d.title
        onTextEdited: d.titleEdited(text)
        onAccepted: d.accept()
    }

    buttons: [
        Amber {
            objectName: "createProject"
            text: "创建"
            Layout.fillWidth: false
            implicitHeight: 34
            onClicked: d.accept()
        },
        Ghost {
            objectName: "cancelProject"
            text: "取消"
            onClicked: d.close()
        }
    ]
    closePolicy: Popup.CloseOnEscape
}
