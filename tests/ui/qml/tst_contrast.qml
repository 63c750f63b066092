import QtQuick
import QtTest
import ZelvoUploader

// The theme's colours against the grounds they stand on (WCAG 2.1 contrast):
// text 4.5:1, control outlines and disabled text 3:1.
TestCase {
    name: "Contrast"

    function channel(c) {
        return c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4)
    }
    function luminance(c) {
        return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b)
    }
    // `c` at strength `a` over an opaque `base`, as drawn.
    function over(c, a, base) {
        return Qt.rgba(c.r * a + base.r * (1 - a), c.g * a + base.g * (1 - a), c.b * a + base.b * (1 - a), 1)
    }
    function ratio(a, b) {
        const x = luminance(a), y = luminance(b)
        return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05)
    }

    function test_contrast_data() {
        const disabledFill = over(T.accent, T.disabledOpacity, T.bg)
        const wellOnCard = over(Qt.rgba(0, 0, 0, 1), T.well.a, T.card)
        return [
            { tag: "text on ground", fg: T.text, bg: T.bg, min: 4.5 },
            { tag: "text on dialog", fg: T.text, bg: T.raised, min: 4.5 },
            { tag: "dim text on ground", fg: T.dim, bg: T.bg, min: 4.5 },
            { tag: "dim text on card", fg: T.dim, bg: T.card, min: 4.5 },
            { tag: "dim text on dialog", fg: T.dim, bg: T.raised, min: 4.5 },
            { tag: "placeholder in field", fg: T.dim, bg: wellOnCard, min: 4.5 },
            { tag: "error on ground", fg: T.red, bg: T.bg, min: 4.5 },
            { tag: "button label on amber", fg: T.ink, bg: T.accent, min: 4.5 },
            { tag: "outline on ground", fg: T.edge, bg: T.bg, min: 3 },
            { tag: "outline on card", fg: T.edge, bg: T.card, min: 3 },
            { tag: "outline on dialog", fg: T.edge, bg: T.raised, min: 3 },
            { tag: "outline around a field", fg: T.edge, bg: wellOnCard, min: 3 },
            { tag: "disabled button on ground", fg: disabledFill, bg: T.bg, min: 3 },
            { tag: "disabled button label", fg: over(T.ink, T.disabledOpacity, T.bg), bg: disabledFill, min: 3 },
            { tag: "focus ring on ground", fg: T.accent, bg: T.bg, min: 3 },
        ]
    }
    function test_contrast(row) {
        const r = ratio(row.fg, row.bg)
        verify(r >= row.min, `${row.tag}: ${r.toFixed(2)}:1, below ${row.min}:1`)
    }
}
