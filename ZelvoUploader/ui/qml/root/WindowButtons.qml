import QtQuick
import QtQuick.Controls.Basic
import ZelvoUploader
import ZelvoUploader.Model

// Minimise and close for the frameless window, top right, after the menu of
// what support asks for. Only the menu takes the keyboard focus.
Row {
    id: w
    property var window: null
    // Makes the diagnosis and opens the log folder (SupportActions); may be null.
    property var support: null
    // The speed limit and connections; may be null.
    property LinkSettings link: null
    spacing: 4

    component Glyph: AbstractButton {
        id: g
        property string symbol
        property color hot: T.raised
        implicitWidth: 26
        implicitHeight: 22
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.onPressAction: clicked()
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        background: Rectangle { radius: 6; color: g.hovered ? g.hot : "transparent" }
        FocusRing { target: g; baseRadius: 6; gap: 2 }
        contentItem: Item {
            Icon { anchors.centerIn: parent; name: g.symbol; size: 16; color: g.hovered || g.visualFocus ? T.text : T.dim }
        }
    }

    // A row of that menu.
    component MoreItem: MenuItem {
        id: item
        implicitHeight: 32
        Accessible.name: text
        Accessible.onPressAction: item.triggered()
        contentItem: Text {
            leftPadding: 8
            text: item.text
            font: T.sans(13)
            color: T.text
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 7
            color: item.highlighted ? Qt.rgba(T.accent.r, T.accent.g, T.accent.b, 0.16) : "transparent"
        }
    }

    Glyph {
        id: more
        objectName: "more"
        readonly property alias menu: moreMenu
        symbol: "ellipsis"
        focusPolicy: Qt.StrongFocus
        Accessible.name: qsTr("更多")
        Accessible.description: qsTr("复制诊断信息、打开日志文件夹、限速")
        onClicked: moreMenu.open()
        Keys.onReturnPressed: moreMenu.open()
        Keys.onEnterPressed: moreMenu.open()
        FocusRing { baseRadius: 6 }
        ToolTip.visible: copiedNote.running || !!(w.support && w.support.busy)
        ToolTip.text: w.support && w.support.busy ? qsTr("正在收集诊断信息…") : qsTr("诊断信息已复制")
        Timer { id: copiedNote; interval: 2500 }
        Connections {
            target: w.support
            ignoreUnknownSignals: true
            function onCopied() { copiedNote.restart() }
        }

        Menu {
            id: moreMenu
            objectName: "moreMenu"
            // Named to a screen reader through the page Qt draws the popup in.
            Component.onCompleted: {
                const page = contentItem ? contentItem.parent : null
                if (page && page.title !== undefined)
                    page.title = qsTr("更多")
            }
            x: more.width - width
            y: more.height + 4
            padding: 4
            background: Rectangle {
                implicitWidth: 170
                radius: 10
                color: T.raised
                border.width: 1
                border.color: T.line
            }
            MoreItem {
                objectName: "copyDiagnosis"
                text: qsTr("复制诊断信息")
                onTriggered: if (w.support) w.support.copyDiagnosis()
            }
            MoreItem {
                objectName: "openLogFolder"
                text: qsTr("打开日志文件夹")
                onTriggered: if (w.support) w.support.openLogFolder()
            }
            MoreItem {
                objectName: "openLinkSettings"
                text: qsTr("限速…")
                enabled: !!w.link
                onTriggered: {
                    if (linkLoader.item)
                        linkLoader.item.open()
                    else
                        linkLoader.active = true
                }
            }
        }
        // Made when first asked for, so that the first frame does not wait for it;
        // kept afterwards.
        Loader {
            id: linkLoader
            active: false
            onLoaded: item.open()
            sourceComponent: LinkDialog {
                objectName: "linkDialog"
                link: w.link
            }
        }
    }
    Glyph {
        objectName: "minimize"
        symbol: "window-minimize"
        Accessible.name: qsTr("最小化")
        onClicked: if (w.window) w.window.showMinimized()
    }
    Glyph {
        objectName: "close"
        symbol: "window-close"
        hot: Qt.rgba(T.red.r, T.red.g, T.red.b, 0.35)
        Accessible.name: qsTr("关闭")
        onClicked: if (w.window) w.window.close()
    }
}
