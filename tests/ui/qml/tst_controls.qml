import QtQuick
import QtTest
import ZelvoUploader

TestCase {
    id: tc
    name: "Controls"
    width: 400; height: 300
    visible: true
    when: windowShown

    Component { id: arriving; Item { property alias a: arr; Arrive { id: arr } } }
    Component { id: amber; Amber { text: "登录" } }
    Component { id: ghost; Ghost { text: "取消" } }
    Component { id: chip; Chip { label: "720p"; sub: "手机默认" } }
    Component { id: errorLine; ErrorLine { width: 200 } }

    function cleanup() { T.reduceMotion = false }

    function test_entranceSpringsInAfterItsTurn() {
        T.reduceMotion = false
        const t0 = Date.now()
        const it = createTemporaryObject(arriving, tc)
        it.a.i = 4                       // 200 ms behind the first element
        compare(it.a.delay.interval, 200)
        compare(it.a.opacity, 0)
        compare(it.a.dy, 12)
        tryVerify(() => it.a.on, 3000)
        verify(Date.now() - t0 >= 190)
        tryVerify(() => it.a.opacity === 1 && Math.abs(it.a.dy) < 0.05, 3000)
    }

    function test_reducedMotionOnlyFades() {
        T.reduceMotion = true
        const it = createTemporaryObject(arriving, tc)
        it.a.i = 9
        compare(it.a.delay.interval, 0)  // no stagger whatever the index
        compare(it.a.dy, 0)
        tryVerify(() => it.a.opacity === 1, 3000)
        compare(it.a.dy, 0)
    }

    function test_disabledButtonsStayDrawnButDim() {
        const a = createTemporaryObject(amber, tc, { enabled: false })
        compare(a.opacity, T.disabledOpacity)
        verify(a.background.visible)
        // A disabled secondary button keeps its outline; its label dims.
        const g = createTemporaryObject(ghost, tc, { enabled: false })
        compare(g.opacity, 1)
        compare(String(g.background.border.color), String(T.edge))
        compare(String(g.contentItem.color), String(T.dim))
        let clicked = 0
        a.clicked.connect(() => clicked++)
        mouseClick(a)
        compare(clicked, 0)
    }

    function test_ghostFillsOnlyUnderThePointer() {
        const g = createTemporaryObject(ghost, tc)
        waitForRendering(g)
        compare(g.background.color.a, 0)
        mouseMove(g, g.width / 2, g.height / 2)
        tryCompare(g, "hovered", true)
        compare(String(g.background.color), String(T.raised))
        compare(g.implicitHeight, 34)
        g.wide = true
        compare(g.implicitHeight, 44)
    }

    function test_chipFollowsItsBoundValue() {
        const c = createTemporaryObject(chip, tc, { on: false })
        compare(String(c.contentItem.children[0].children[0].color), String(T.text))
        c.on = true
        compare(String(c.contentItem.children[0].children[0].color), String(T.accent))
        verify(c.Accessible.checked)
        verify(c.checked)
    }

    function test_errorLineGrowsWithItsText() {
        const e = createTemporaryObject(errorLine, tc, { text: "短" })
        const one = e.implicitHeight
        e.text = "很长很长的一段错误说明，长到在两百点宽的地方一行放不下，只好折成好几行来显示。"
        verify(e.implicitHeight > one * 2)
    }
}
