// A bare Qt Quick window (a text field and a button) in the program's size and
// style: what the window's first frame is measured against.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls.Basic
Window {
    width: 860
    height: 548
    visible: true
    color: "#0a0a0b"
    Column {
        anchors.centerIn: parent
        spacing: 12
        TextField { width: 240; placeholderText: "Text" }
        Button { text: "OK" }
    }
}
)");
    if (engine.rootObjects().isEmpty())
        return 1;
    return QGuiApplication::exec();
}
