import QtQuick
import QtTest
import ZelvoUploader

TestCase {
    id: tc
    name: "ProgressAndDone"
    width: 328; height: 438
    visible: true
    when: windowShown

    Component { id: standIn; StandIn {} }
    Component { id: progressView; Progress { width: 328; height: 438 } }
    Component { id: doneView; Done { width: 328; height: 438 } }

    function find(item, name) {
        if (!item) return null
        if (item.objectName === name) return item
        for (let i = 0; i < item.children.length; ++i) {
            const hit = find(item.children[i], name)
            if (hit) return hit
        }
        return null
    }
    function findAll(item, name, out) {
        out = out || []
        if (item.objectName === name && item.visible) out.push(item)
        for (let i = 0; i < item.children.length; ++i) findAll(item.children[i], name, out)
        return out
    }
    readonly property var threeSteps: [{ label: "原画" }, { label: "1080p" }, { label: "720p" }]

    function test_atTheStart() {
        const m = createTemporaryObject(standIn, tc, { running: true, stage: "准备", fraction: 0,
                                                        steps: threeSteps, current: 0, overall: 0 })
        const p = createTemporaryObject(progressView, tc, { m: m })
        compare(find(p, "overall").text, "0%")
        compare(find(p, "barFill").width, 6)
        const notes = findAll(p, "stageNote")
        compare(notes.length, 1)
        compare(notes[0].text, "准备 0%")
    }

    function test_figures_data() {
        return [
            { tag: "almost", overall: 0.9999, text: "99%", full: false },
            { tag: "complete", overall: 1, text: "100%", full: true },
            { tag: "not a number", overall: NaN, text: "0%", full: false },
        ]
    }
    function test_figures(row) {
        const m = createTemporaryObject(standIn, tc, { running: true, stage: "上传 720p", fraction: 1,
                                                        steps: threeSteps, current: 2, overall: row.overall })
        const p = createTemporaryObject(progressView, tc, { m: m })
        compare(find(p, "overall").text, row.text)
        const bar = find(p, "bar")
        compare(find(p, "barFill").width === bar.width, row.full)
    }

    function test_runningRowNote() {
        const m = createTemporaryObject(standIn, tc, { running: true, stage: "转码 1080p", fraction: 0.42,
                                                        steps: threeSteps, current: 1, overall: 0.4 })
        const p = createTemporaryObject(progressView, tc, { m: m })
        compare(findAll(p, "stageNote")[0].text, "转码 42%")
        verify(find(p, "step2") !== null)
        mouseClick(find(p, "cancel"))
        compare(m.calls, ["cancel"])
    }

    function test_done() {
        const m = createTemporaryObject(standIn, tc, {
            projects: [{ id: "proj1", title: "冬天的河", fps: 24 }],
            result: { version: { id: "ver7", number: 3 }, failures: ["720p：转码失败", "540p：上传被中断"], projectId: "proj1" } })
        const d = createTemporaryObject(doneView, tc, { m: m })
        verify(d.shown)
        compare(find(d, "doneTitle").text, "V3 上传完成")
        compare(find(d, "doneProject").text, "冬天的河")
        compare(d.link, "https://tobrin.com/zelvo/p/proj1?v=ver7")
        const lines = Array.from(d.children[0].children).filter(c => c.text !== undefined && String(c.text).startsWith("没有完成 "))
        compare(lines.map(l => l.text), ["没有完成 720p：转码失败", "没有完成 540p：上传被中断"])
        mouseClick(find(d, "again"))
        compare(m.calls, ["reset"])
    }

    function test_doneWithAProjectNoLongerListed() {
        const m = createTemporaryObject(standIn, tc, { projects: [],
            result: { version: { id: "v9", number: 12 }, failures: [], projectId: "gone" } })
        const d = createTemporaryObject(doneView, tc, { m: m })
        compare(find(d, "doneProject").text, "")
        compare(d.link, "https://tobrin.com/zelvo/p/gone?v=v9")
    }

    function test_doneNeedsAClient() {
        const m = createTemporaryObject(standIn, tc, { api: null,
            result: { version: { id: "v", number: 1 }, failures: [], projectId: "p" } })
        const d = createTemporaryObject(doneView, tc, { m: m })
        verify(!d.shown)
    }
}
