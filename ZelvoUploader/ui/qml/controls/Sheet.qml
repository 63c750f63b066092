import QtQuick
import QtQuick.Layouts
import QtQuick.Controls.Basic
import QtQuick.Templates as TT
import ZelvoUploader

// A modal question inside the window: a heading, a message, optional fields,
// and its buttons in a row at the bottom right.
Popup {
    id: s
    property string heading
    property string message
    default property alias body: extra.data
    property alias buttons: row.data

    // A screen reader names a popup by the title of the page it is drawn
    // in (Qt's own item around the content): the heading.
    function nameForScreenReaders() {
        const page = contentItem ? contentItem.parent : null
        if (page && page.title !== undefined)
            page.title = heading
    }
    onHeadingChanged: nameForScreenReaders()
    Component.onCompleted: nameForScreenReaders()

    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: TT.Overlay.overlay
    width: 380
    padding: 22
    TT.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.55) }

    background: Rectangle {
        radius: 14
        color: T.raised
        border.width: 1
        border.color: T.line
    }
    contentItem: ColumnLayout {
        spacing: 10
        Text {
            id: headingText
            Layout.fillWidth: true
            Accessible.ignored: true
            Spoken { role: Accessible.Heading; name: headingText.text }
            text: s.heading
            font: T.sans(15, Font.DemiBold)
            color: T.text
            wrapMode: Text.Wrap
        }
        Text {
            Accessible.name: text
            Layout.fillWidth: true
            visible: s.message.length > 0
            text: s.message
            font: T.sans(12.5)
            color: T.dim
            wrapMode: Text.Wrap
            lineHeight: 1.15
        }
        ColumnLayout {
            id: extra
            Layout.fillWidth: true
            visible: children.length > 0
            spacing: 8
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 8
            Item { Layout.fillWidth: true }
            RowLayout {
                id: row
                layoutDirection: Qt.RightToLeft
                spacing: 10
            }
        }
    }
}
