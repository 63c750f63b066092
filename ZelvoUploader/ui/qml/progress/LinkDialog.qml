import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import ZelvoUploader
import ZelvoUploader.Model

// "限速" and the most connections, for every upload of the window and the one
// under way. The switches apply at once; a figure when its field is left,
// on Return or on "好". Esc and "好" close it.
Sheet {
    id: d
    property LinkSettings link: null

    heading: qsTr("限速")
    message: qsTr("所有连接加在一起不超过这个速度。上传时也可以改，两秒内生效。")
    closePolicy: Popup.CloseOnEscape
    onOpened: {
        rateField.text = link ? Fmt.rateFigure(link.limitMB) : ""
        connectionsField.text = link ? String(link.connections) : ""
        limited.forceActiveFocus()
    }

    function takeRate() {
        const mb = Number(rateField.text.replace(",", "."))
        if (link && isFinite(mb) && mb > 0)
            link.limitMB = mb
        rateField.text = link ? Fmt.rateFigure(link.limitMB) : ""
    }
    function takeConnections() {
        const n = parseInt(connectionsField.text, 10)
        if (link && n >= 1)
            link.connections = n
        connectionsField.text = link ? String(link.connections) : ""
    }
    function accept() {
        takeRate()
        takeConnections()
        close()
    }

    Toggle {
        id: limited
        objectName: "limited"
        Layout.fillWidth: true
        title: qsTr("限速")
        on: !!(d.link && d.link.limited)
        onClicked: d.link.limited = !d.link.limited
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        Box {
            id: rateField
            objectName: "limitRate"
            caption: qsTr("限速（MB/s）")
            placeholderText: qsTr("比如 2 或 0.5")
            enabled: !!(d.link && d.link.limited)
            validator: DoubleValidator {
                bottom: 0.1; top: 10000; decimals: 1
                notation: DoubleValidator.StandardNotation
                locale: "C"
            }
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            onEditingFinished: d.takeRate()
            onAccepted: d.accept()
        }
        Text {
            Accessible.ignored: true
            text: "MB/s"
            font: T.sans(13)
            color: T.dim
        }
    }
    Toggle {
        objectName: "daytimeOnly"
        Layout.fillWidth: true
        title: qsTr("只在 08:00–19:00 限速")
        note: qsTr("其他时间不限速")
        enabled: !!(d.link && d.link.limited)
        opacity: enabled ? 1 : T.disabledOpacity
        on: !!(d.link && d.link.daytimeOnly)
        onClicked: d.link.daytimeOnly = !d.link.daytimeOnly
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 6
        spacing: 10
        Box {
            id: connectionsField
            objectName: "connections"
            caption: qsTr("同时连接数")
            placeholderText: qsTr("1 到 %1").arg(d.link ? d.link.mostConnections : 64)
            Accessible.description: qsTr("1 到 %1，1 表示一块接一块地传").arg(d.link ? d.link.mostConnections : 64)
            validator: IntValidator { bottom: 1; top: d.link ? d.link.mostConnections : 64 }
            inputMethodHints: Qt.ImhDigitsOnly
            onEditingFinished: d.takeConnections()
            onAccepted: d.accept()
        }
        Text {
            Accessible.ignored: true
            text: qsTr("个连接")
            font: T.sans(13)
            color: T.dim
        }
    }

    buttons: [
        Amber {
            objectName: "linkDone"
            text: qsTr("好")
            Layout.fillWidth: false
            implicitHeight: 34
            onClicked: d.accept()
        }
    ]
}
