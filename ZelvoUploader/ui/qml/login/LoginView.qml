import QtQuick
import QtQuick.Layouts
import ZelvoUploader

// The sign-in screen: brand, the form (or the panel for accounts that are not
// yet creators) and a footer with the site switch.
Item {
    id: v
    property var m: null
    property string pw: ""
    property bool editSite: false

    readonly property string studio: m && m.studioURL ? String(m.studioURL) : ""
    readonly property bool showPanel: !!(m && m.user && !m.user.isCreator)
    readonly property string siteLabel: editSite ? "收起"
                                       : (Fmt.hostOf(studio) || "网站")

    function go() {
        const password = pw
        m.login(password)
    }
    // A successful creator sign-in clears the typed password.
    Connections {
        target: v.m
        ignoreUnknownSignals: true
        function onSignedInChanged() { if (v.m.signedIn) v.pw = "" }
    }

    ColumnLayout {
        // Centred, but never under the slate strip when the site field is open.
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.max(12, Math.round((v.height - height) / 2))
        spacing: 0

        Logo {
            Arrive { id: a0; i: 0 }
            opacity: a0.opacity
            transform: Translate { y: a0.dy }
            h: 60
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            Arrive { id: a1; i: 1 }
            opacity: a1.opacity
            transform: Translate { y: a1.dy }
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 22
            text: "栎映台"
            font: T.serif(46, 4)
            // The CJK face's own line gap is much taller than the title needs.
            lineHeightMode: Text.FixedHeight
            lineHeight: 50
            color: T.text
        }
        Text {
            Arrive { id: a2; i: 2 }
            opacity: a2.opacity
            transform: Translate { y: a2.dy }
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            text: "KORVANE · UPLOADER"
            font: T.mono(10.5, Font.Medium, 3)
            lineHeightMode: Text.FixedHeight
            lineHeight: 13
            color: T.dim
        }
        Item {
            Arrive { id: a3; i: 3 }
            opacity: a3.opacity
            transform: Translate { y: a3.dy }
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 34
            implicitWidth: 320
            implicitHeight: v.showPanel ? panel.implicitHeight : form.implicitHeight
            SignInForm {
                id: form
                objectName: "signInForm"
                width: 320
                visible: !v.showPanel
                view: v
            }
            CreatorPanel {
                id: panel
                objectName: "creatorPanel"
                width: 320
                visible: v.showPanel
                m: v.m
                studio: v.studio
            }
        }
        RowLayout {
            Arrive { id: a4; i: 4 }
            opacity: a4.opacity
            transform: Translate { y: a4.dy }
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 18
            spacing: 6
            Text { text: "用栎映台的创作者账号登录，密码不会保存"; font: T.sans(12); color: T.dim }
            Text { visible: v.studio.length > 0; text: "·"; font: T.sans(12); color: T.dim }
            Plain {
                objectName: "register"
                visible: v.studio.length > 0
                text: "注册"
                onClicked: Qt.openUrlExternally(v.studio)
            }
            Text { text: "·"; font: T.sans(12); color: T.dim }
            Plain {
                objectName: "siteButton"
                text: v.siteLabel
                onClicked: v.editSite = !v.editSite
            }
        }
    }
}
