import QtQuick
import QtQuick.Layouts
import ZelvoUploader
import ZelvoUploader.Model

// E-mail, password, the optional site field, the error line and the button.
ColumnLayout {
    id: f
    property var view
    required property Model model
    required property Session session
    spacing: 10

    // Typing works at once: the e-mail field has the focus, or the password
    // field when the e-mail address is remembered.
    function focusFirst() {
        if (email.activeFocus || password.activeFocus)
            return
        if (f.session.email.length > 0)
            password.forceActiveFocus()
        else
            email.forceActiveFocus()
    }
    Component.onCompleted: Qt.callLater(focusFirst)
    // Esc folds the site field away again.
    Keys.onEscapePressed: (e) => {
        e.accepted = f.view.editSite
        const inSite = siteField.activeFocus
        f.view.editSite = false
        if (inSite)
            f.view.siteFolded()
    }

    // Each caption names its field; the field carries it to a screen reader.
    Label2 { t: qsTr("邮箱"); Accessible.ignored: true }
    Box {
        id: email
        objectName: "emailField"
        // Return moves on to the password.
        onAccepted: password.forceActiveFocus()
        text: f.session.email
        onTextEdited: f.session.email = text
        inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
        caption: qsTr("邮箱")
    }
    Label2 { t: qsTr("密码"); Layout.topMargin: 2; Accessible.ignored: true }
    Box {
        id: password
        objectName: "passwordField"
        text: f.view.pw
        onTextEdited: f.view.pw = text
        echoMode: TextInput.Password
        inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
        caption: qsTr("密码")
        // What is typed here never leaves the field: no copy, no cut, no drag.
        Keys.onPressed: (e) => { if (e.matches(StandardKey.Copy) || e.matches(StandardKey.Cut)) e.accepted = true }
        onAccepted: f.view.go()
    }
    // The site field slides in and out with the footer's site button.
    Item {
        id: site
        objectName: "siteGroup"
        Layout.fillWidth: true
        clip: true
        readonly property real full: siteColumn.implicitHeight + 4
        Layout.preferredHeight: f.view.editSite ? full : 0
        Layout.topMargin: f.view.editSite ? 0 : -10
        opacity: f.view.editSite ? 1 : 0
        visible: Layout.preferredHeight > 0.5
        Behavior on Layout.preferredHeight { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
        Behavior on Layout.topMargin { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
        Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
        ColumnLayout {
            id: siteColumn
            y: 4
            width: parent.width
            spacing: 10
            Label2 { t: qsTr("网站"); Accessible.ignored: true }
            Box {
                id: siteField
                objectName: "siteField"
                text: f.session.server
                onTextEdited: f.session.server = text
                placeholderText: f.session.defaultHost
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                caption: qsTr("网站")
                onAccepted: if (f.view.pw.length > 0) f.view.go(); else password.forceActiveFocus()
            }
        }
    }
    ErrorLine {
        objectName: "errorLine"
        // With the site field open the form is at its tallest: two lines.
        lines: f.view.editSite ? 2 : 3
        visible: !!f.model.error
        text: f.model.error
    }
    Amber {
        objectName: "signIn"
        Layout.topMargin: 6
        text: qsTr("登录")
        busy: f.model.busy
        enabled: f.view.pw.length > 0 && f.session.email.length > 0 && !f.model.busy
        onClicked: f.view.go()
    }
}
