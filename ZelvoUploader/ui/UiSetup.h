#pragma once

class QQmlEngine;

namespace zelvo::ui {

// Everything an engine needs before it loads any of the window's QML:
// the module's import path (Qt 6.4 has no loadFromModule), the tinted icon
// provider.
void prepare(QQmlEngine& engine);

// The window's entry point inside the module's resources.
inline constexpr const char* mainUrl = "qrc:/qt/qml/ZelvoUploader/qml/root/Main.qml";

} // namespace zelvo::ui
