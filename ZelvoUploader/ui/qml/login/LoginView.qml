import QtQuick
import QtQuick.Layouts
import ZelvoUploader
import ZelvoUploader.Model

// The sign-in screen: brand, the form (or the panel for accounts that are not
// yet creators) and a footer with the site switch.
Item {
    id: v
    // Esc in the site field folds it away; the focus goes back to the
    // button that opened it.
    function siteFolded() { siteButton.forceActiveFocus(Qt.OtherFocusReason) }
    required property Model model
    required property Session session
    property string pw: ""
    property bool editSite: false
    // Nothing of the screen goes above this line (the update banner sits there).
    property real topClear: 12

    // The column tightens when the window cannot hold it at its ease: first
    // the gaps and the logo shrink, then the logo and the line under the
    // title give way. The footer always stays inside the window.
    readonly property real roomHeight: height - topClear - 20
    readonly property real cardHeight: card.implicitHeight + footer.implicitHeight
    readonly property real titleHeight: titleText.implicitHeight
    readonly property int tight: {
        const easy = 60 + 22 + titleHeight + 8 + subText.implicitHeight + 34 + 18 + cardHeight
        const close = 40 + 10 + titleHeight + 6 + subText.implicitHeight + 16 + 12 + cardHeight
        return easy <= roomHeight ? 0 : close <= roomHeight ? 1 : 2
    }

    readonly property string studio: session.studioURL ? String(session.studioURL) : ""
    readonly property bool showPanel: !!(session.user && !session.user.isCreator)
    readonly property string siteLabel: editSite ? qsTr("收起")
                                       : (Fmt.hostOf(studio) || qsTr("网站"))

    function go() {
        const password = pw
        model.login(password)
    }
    // A successful creator sign-in clears the typed password.
    Connections {
        target: v.session
        function onSignedInChanged() { if (v.session.signedIn) v.pw = "" }
    }

    ColumnLayout {
        // Centred, but never under the slate strip when the site field is open.
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.max(v.topClear, Math.round((v.height - height) / 2))
        spacing: 0

        Logo {
            Arrive { id: a0; i: 0 }
            opacity: a0.opacity
            transform: Translate { y: a0.dy }
            h: v.tight === 0 ? 60 : 40
            visible: v.tight < 2
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            Arrive { id: a1; i: 1 }
            opacity: a1.opacity
            transform: Translate { y: a1.dy }
            id: titleText
            Accessible.ignored: true
            Spoken { role: Accessible.Heading; name: titleText.text }
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: v.tight === 0 ? 22 : v.tight === 1 ? 10 : 0
            text: qsTr("栎映台")
            font: T.serif(46, 4)
            // The CJK face's own line gap is much taller than the title needs.
            lineHeightMode: Text.FixedHeight
            lineHeight: 50
            color: T.text
        }
        Text {
            Accessible.name: text
            Arrive { id: a2; i: 2 }
            opacity: a2.opacity
            transform: Translate { y: a2.dy }
            id: subText
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: v.tight === 0 ? 8 : 6
            visible: v.tight < 2
            text: "KORVANE · UPLOADER"
            font: T.mono(10.5, Font.Medium, 3)
            lineHeightMode: Text.FixedHeight
            lineHeight: 13
            color: T.dim
        }
        Item {
            id: card
            Arrive { id: a3; i: 3 }
            opacity: a3.opacity
            transform: Translate { y: a3.dy }
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: v.tight === 0 ? 34 : 16
            implicitWidth: 320
            implicitHeight: v.showPanel ? panel.implicitHeight : form.implicitHeight
            SignInForm {
                id: form
                objectName: "signInForm"
                width: 320
                visible: !v.showPanel
                view: v
                model: v.model
                session: v.session
            }
            CreatorPanel {
                id: panel
                objectName: "creatorPanel"
                width: 320
                visible: v.showPanel
                model: v.model
                session: v.session
                studio: v.studio
            }
        }
        RowLayout {
            id: footer
            Arrive { id: a4; i: 4 }
            opacity: a4.opacity
            transform: Translate { y: a4.dy }
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: v.tight === 0 ? 18 : 12
            spacing: 6
            Text { Accessible.name: text; text: qsTr("用栎映台的创作者账号登录，密码不会保存"); font: T.sans(12); color: T.dim }
            Text { visible: v.studio.length > 0; text: "·"; font: T.sans(12); color: T.dim }
            Plain {
                objectName: "register"
                visible: v.studio.length > 0
                text: qsTr("注册")
                onClicked: Qt.openUrlExternally(v.studio)
            }
            Text { text: "·"; font: T.sans(12); color: T.dim }
            Plain {
                id: siteButton
                objectName: "siteButton"
                text: v.siteLabel
                onClicked: v.editSite = !v.editSite
                Accessible.name: v.editSite ? qsTr("收起网站") : qsTr("网站")
                Accessible.description: v.editSite ? "" : v.siteLabel
            }
        }
    }
}
