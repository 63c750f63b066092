pragma Singleton
import QtQuick

// The one dark palette with its amber accent, and the font helpers.
QtObject {
    readonly property color bg: Qt.rgba(0.039, 0.039, 0.043, 1)
    readonly property color card: Qt.rgba(0.071, 0.071, 0.078, 1)
    readonly property color raised: Qt.rgba(0.114, 0.114, 0.129, 1)
    // Hairlines that only divide (cards, rows): decoration, not a boundary.
    readonly property color line: Qt.rgba(1, 1, 1, 0.09)
    // The outline of a control whose fill is close to the ground (fields,
    // secondary buttons, chips, switches): at least 3:1 against bg, card and
    // raised (3.9, 3.7 and 3.3).
    readonly property color edge: Qt.rgba(0.431, 0.431, 0.443, 1)
    // A disabled primary button: at this strength its fill stands 3.8:1 off
    // the ground and its label 3.7:1 off the fill.
    readonly property real disabledOpacity: 0.55
    readonly property color text: Qt.rgba(0.925, 0.922, 0.902, 1)
    readonly property color dim: Qt.rgba(0.6, 0.59, 0.56, 1)
    readonly property color accent: Qt.rgba(1, 0.69, 0.125, 1)
    readonly property color ink: Qt.rgba(0.106, 0.07, 0, 1)
    readonly property color red: Qt.rgba(1, 0.42, 0.36, 1)
    readonly property color green: Qt.rgba(0.31, 0.82, 0.545, 1)

    // Fields and chips sit on black at these opacities.
    readonly property color well: Qt.rgba(0, 0, 0, 0.45)

    readonly property string serifFamily: "Noto Serif CJK SC"
    readonly property string monoFamily: "Noto Sans Mono CJK SC"
    // The desktop's Chinese sans face, which also carries Latin glyphs.
    readonly property string sansFamily: "Noto Sans CJK SC"

    // Set once at start from the desktop's animation setting; tests set it too.
    property bool reduceMotion: false

    function serif(size, spacing) {
        return Qt.font({ family: serifFamily, pixelSize: size, weight: Font.Bold,
                         letterSpacing: spacing || 0 })
    }
    function mono(size, weight, spacing) {
        return Qt.font({ family: monoFamily, pixelSize: size,
                         weight: weight === undefined ? Font.Medium : weight,
                         letterSpacing: spacing || 0 })
    }
    function sans(size, weight) {
        return Qt.font({ family: sansFamily, pixelSize: size,
                         weight: weight === undefined ? Font.Normal : weight })
    }
    // Text that carries changing figures: the mono face's digits all have one
    // width, so percentages and speeds do not shiver as they change.
    function figures(size, weight) {
        return Qt.font({ family: monoFamily, pixelSize: size,
                         weight: weight === undefined ? Font.Normal : weight })
    }
    // "#aarrggbb" without the hash, as the icon provider reads it.
    function hex(c) {
        const s = c.toString()
        return s.length === 9 ? s.substring(1) : "ff" + s.substring(1)
    }
}
