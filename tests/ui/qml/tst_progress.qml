import QtQuick
import QtTest
import ZelvoUploader
import ZelvoUploader.StandIn

TestCase {
    id: tc
    name: "ProgressAndDone"
    width: 328; height: 438
    visible: true
    when: windowShown

    // The stand-ins live as long as the test case: the views over them go first.
    Component { id: standIn; StandIn {} }
    Component { id: progressView; Progress { width: 328; height: 438 } }
    Component { id: doneView; Done { width: 328; height: 438 } }

    function findAll(item, name, out) {
        out = out || []
        if (item.objectName === name && item.visible) out.push(item)
        for (let i = 0; i < item.children.length; ++i) findAll(item.children[i], name, out)
        return out
    }
    readonly property var threeSteps: ["原画", "1080p", "720p"]

    function test_atTheStart() {
        const m = standIn.createObject(tc, { "run.running": true, "run.stage": "准备", "run.stageAction": "准备", "run.fraction": 0,
                                                        "run.steps": threeSteps, "run.current": 0, "run.overall": 0 })
        const p = createTemporaryObject(progressView, tc, { model: m, film: m.film, run: m.run, link: m.link, holds: m.holds })
        compare(findChild(p, "overall").text, "0%")
        compare(findChild(p, "barFill").width, 6)
        const notes = findAll(p, "stageNote")
        compare(notes.length, 1)
        compare(notes[0].text, "准备 0%")
    }

    // A list says which film runs, and cancel asks: this film (named) or all.
    // Answered after the next film began, it stops nothing but asks again
    // about the film now under way.
    function test_listCancelAsks() {
        const m = standIn.createObject(tc, { "run.running": true, "run.stage": "上传 原画", "run.stageAction": "上传", "run.fraction": 0.5,
                                                        "run.steps": threeSteps, "film.listed": true, "film.listRow": 1,
                                                        "film.listPosition": "第 2 部，共 5 部",
                                                        "film.file": "file:///films/b.mov" })
        const p = createTemporaryObject(progressView, tc, { model: m, film: m.film, run: m.run, link: m.link, holds: m.holds })
        compare(findChild(p, "listPosition").text, "第 2 部，共 5 部：b.mov")
        mouseClick(findChild(p, "cancel"))
        compare(m.calls, [])
        const question = findChild(p, "cancelFilmQuestion")
        verify(question.visible)
        compare(question.text, "停止上传“b.mov”，还是停止整个列表？")
        verify(findChild(p, "cancelFilm").activeFocus)
        // The next film begins while the question is up: a click in the
        // next moment, meant for b.mov, stops neither.
        m.film.listRow = 2; m.film.file = "file:///films/c.mov"; m.film.listPosition = "第 3 部，共 5 部"
        compare(question.text, "停止上传“c.mov”，还是停止整个列表？")
        mouseClick(findChild(p, "cancelFilm"))
        compare(m.calls, [])
        // Read and answered: c.mov, row 2, is stopped.
        for (let i = 0; i < 100 && m.calls.length === 0; ++i) {
            wait(50)
            mouseClick(findChild(p, "cancelFilm"))
        }
        compare(m.calls, ["cancelFilm:2"])
        verify(!question.visible)
        mouseClick(findChild(p, "cancel"))
        mouseClick(findChild(p, "cancelList"))
        compare(m.calls, ["cancelFilm:2", "cancel"])
        // Esc leaves the question and goes back to the cancel button.
        mouseClick(findChild(p, "cancel"))
        keyClick(Qt.Key_Escape)
        verify(!question.visible)
        verify(findChild(p, "cancel").activeFocus)
    }

    function test_figures_data() {
        return [
            { tag: "almost", overall: 0.9999, text: "99%", full: false },
            { tag: "complete", overall: 1, text: "100%", full: true },
            { tag: "not a number", overall: NaN, text: "0%", full: false },
        ]
    }
    function test_figures(row) {
        const m = standIn.createObject(tc, { "run.running": true, "run.stage": "上传 720p", "run.stageAction": "上传", "run.fraction": 1,
                                                        "run.steps": threeSteps, "run.current": 2, "run.overall": row.overall })
        const p = createTemporaryObject(progressView, tc, { model: m, film: m.film, run: m.run, link: m.link, holds: m.holds })
        compare(findChild(p, "overall").text, row.text)
        const bar = findChild(p, "bar")
        compare(findChild(p, "barFill").width === bar.width, row.full)
    }

    function test_runningRowNote() {
        const m = standIn.createObject(tc, { "run.running": true, "run.stage": "转码 1080p", "run.stageAction": "转码", "run.fraction": 0.42,
                                                        "run.steps": threeSteps, "run.current": 1, "run.overall": 0.4 })
        const p = createTemporaryObject(progressView, tc, { model: m, film: m.film, run: m.run, link: m.link, holds: m.holds })
        compare(findAll(p, "stageNote")[0].text, "转码 42%")
        verify(findChild(p, "step2") !== null)
    }

    // "取消" asks once; Esc and "继续上传" go on, "取消上传" cancels.
    function test_cancelAsksFirst() {
        const m = standIn.createObject(tc, { "run.running": true, "run.stage": "上传 原画", "run.stageAction": "上传", "run.fraction": 0.3,
                                                        "run.steps": threeSteps, "run.current": 0, "run.overall": 0.15 })
        const p = createTemporaryObject(progressView, tc, { model: m, film: m.film, run: m.run, link: m.link, holds: m.holds })
        const question = findChild(p, "cancelQuestion")
        mouseClick(findChild(p, "cancel"))
        tryVerify(() => question.opened)
        compare(question.heading + question.message, "取消这次上传？已经传上去的部分会被丢弃")
        compare(m.calls, [])
        keyClick(Qt.Key_Escape)
        tryVerify(() => !question.visible)
        compare(m.calls, [])

        mouseClick(findChild(p, "cancel"))
        tryVerify(() => question.opened)
        const keep = findChild(question.contentItem, "continueUpload")
        verify(keep.activeFocus, "继续上传 is the default")
        keyClick(Qt.Key_Return)
        tryVerify(() => !question.visible)
        compare(m.calls, [])

        mouseClick(findChild(p, "cancel"))
        tryVerify(() => question.opened)
        mouseClick(findChild(question.contentItem, "cancelUpload"))
        compare(m.calls, ["cancel"])
    }

    // "暂停" is a button that says what it does next: pressed (by Enter, or
    // by a screen reader's action) it pauses, the screen says "已暂停" in
    // place of the speed and offers "继续"; each change is announced.
    function test_pauseAndContinue() {
        const m = standIn.createObject(tc, { "run.running": true, "run.stage": "上传 原画", "run.stageAction": "上传", "run.fraction": 0.3,
                                                        "run.steps": threeSteps, "run.current": 0, "run.overall": 0.15,
                                                        "run.transfer": { sending: true, sent: 3e6, total: 1e7, speed: 2e6,
                                                                    left: 3.5, jobLeft: 20 } })
        const p = createTemporaryObject(progressView, tc, { model: m, film: m.film, run: m.run, link: m.link, holds: m.holds })
        const pause = findChild(p, "pause")
        const news = findChild(p, "progressNews")
        verify(pause.visible)
        compare(pause.Accessible.name, "暂停")
        verify(!findChild(p, "pausedLine").visible)
        verify(findChild(p, "transferLine").text.indexOf("MB/s") >= 0)

        pause.forceActiveFocus()
        keyClick(Qt.Key_Return)
        verify(m.link.paused)
        compare(pause.text, "继续")
        compare(pause.Accessible.name, "继续")
        compare(pause.Accessible.description, "上传已暂停")
        verify(pause.activeFocus, "the focus stays for 继续")
        verify(findChild(p, "pausedLine").visible)
        compare(findChild(p, "pausedLine").text, "已暂停")
        compare(findChild(p, "transferLine").text, "")
        compare(news.text, "上传已暂停")

        pause.Accessible.pressAction()
        verify(!m.link.paused)
        compare(pause.text, "暂停")
        compare(news.text, "上传继续")
        compare(m.calls, [])

        // The limit in force is on the screen, with the way to change it.
        const limit = findChild(p, "linkSettings")
        compare(limit.Accessible.name, "限速设置")
        compare(limit.Accessible.description, "不限速")
        limit.forceActiveFocus()
        keyClick(Qt.Key_Return)
        const dialog = findChild(p, "linkDialog")
        tryVerify(() => dialog.opened)
        const limited = findChild(dialog.contentItem, "limited")
        verify(limited.activeFocus)
        keyClick(Qt.Key_Space)
        verify(m.link.limited)
        compare(limit.Accessible.description, "限速 2 MB/s")
        keyClick(Qt.Key_Escape)
        tryVerify(() => !dialog.visible)
    }

    // The bar stops at what the site acknowledged; what is only sent shows as
    // a lighter band ahead of it.
    function test_sentBytesShowAsABand() {
        const m = standIn.createObject(tc, { "run.running": true, "run.stage": "上传 原画", "run.stageAction": "上传", "run.fraction": 0.2,
                                                        "run.steps": threeSteps, "run.current": 0, "run.overall": 0.1,
                                                        "run.overallSent": 0.3 })
        const p = createTemporaryObject(progressView, tc, { model: m, film: m.film, run: m.run, link: m.link, holds: m.holds })
        const bar = findChild(p, "bar")
        compare(findChild(p, "overall").text, "10%")
        compare(findChild(p, "barFill").width, Fmt.barWidth(bar.width, 0.1))
        const band = findChild(p, "barSent")
        verify(band.visible)
        compare(band.width, Fmt.barWidth(bar.width, 0.3))
        m.run.overallSent = 0.1
        verify(!band.visible)
    }

    // A screen reader hears each stage start (and the step it ends) and the
    // whole at each tenth, not at each tick.
    function test_newsIsSparing() {
        const m = standIn.createObject(tc, { "run.running": true, "run.stage": "转码 原画", "run.stageAction": "转码", "run.fraction": 0,
                                                        "run.steps": threeSteps, "run.current": 0, "run.overall": 0 })
        const p = createTemporaryObject(progressView, tc, { model: m, film: m.film, run: m.run, link: m.link, holds: m.holds })
        const news = findChild(p, "progressNews")
        tryCompare(news, "text", "转码 原画 开始，总进度 0%")
        let heard = []
        news.textChanged.connect(() => { if (news.text.length > 0) heard.push(news.text) })
        for (const x of [0.02, 0.05, 0.09]) {
            m.run.overall = x
            wait(5)
        }
        compare(heard, [])
        for (const x of [0.11, 0.13, 0.19]) {
            m.run.overall = x
            wait(5)
        }
        compare(heard, ["总进度 11%"])
        m.run.stage = "上传 原画"; m.run.overall = 0.2
        wait(5)
        compare(heard[heard.length - 1], "上传 原画 开始，总进度 20%")
        m.run.stage = "转码 1080p"; m.run.current = 1; m.run.overall = 0.34
        wait(5)
        compare(heard[heard.length - 1], "原画 完成。转码 1080p 开始，总进度 34%")
        compare(heard.length, 3)
    }

    // In a list the list says each film's start; the progress then speaks
    // of the film's own stages only.
    function test_listFilmStartIsLeftToTheList() {
        const m = standIn.createObject(tc, { "run.running": true, "run.stage": "准备", "run.stageAction": "准备", "run.fraction": 0, "film.listed": true,
                                                        "film.listPosition": "第 1 部，共 2 部", "run.steps": threeSteps,
                                                        "run.current": 0, "run.overall": 0, "film.file": "file:///films/a.mov" })
        const p = createTemporaryObject(progressView, tc, { model: m, film: m.film, run: m.run, link: m.link, holds: m.holds })
        const news = findChild(p, "progressNews")
        wait(20)
        compare(news.text, "")
        m.run.stage = "转码 原画"
        tryCompare(news, "text", "转码 原画 开始，总进度 0%")
        m.film.file = "file:///films/b.mov"; m.run.stage = "准备"; m.film.listPosition = "第 2 部，共 2 部"
        wait(20)
        compare(news.text, "转码 原画 开始，总进度 0%")
        m.run.stage = "上传 原画"
        tryCompare(news, "text", "上传 原画 开始，总进度 0%")
    }

    function test_done() {
        const m = standIn.createObject(tc, {
            "session.projects": [{ id: "proj1", title: "冬天的河", fps: 24 }],
            "run.result": { version: { id: "ver7", number: 3 }, failures: ["720p：转码失败", "540p：上传被中断"], projectId: "proj1", address: "https://tobrin.com/zelvo/p/proj1?v=ver7" } })
        const d = createTemporaryObject(doneView, tc, { model: m, session: m.session, run: m.run })
        verify(d.shown)
        compare(findChild(d, "doneTitle").text, "V3 上传完成")
        compare(findChild(d, "doneProject").text, "冬天的河")
        compare(d.link, "https://tobrin.com/zelvo/p/proj1?v=ver7")
        const lines = Array.from(d.children[0].children).filter(c => c.text !== undefined && String(c.text).startsWith("没有完成 "))
        compare(lines.map(l => l.text), ["没有完成 720p：转码失败", "没有完成 540p：上传被中断"])
        // A click in the first half second (meant for 取消, which stood there)
        // is not taken; a later one is.
        mouseClick(findChild(d, "again"))
        compare(m.calls, [])
        tryVerify(() => d.settled, 1000)
        mouseClick(findChild(d, "again"))
        compare(m.calls, ["reset"])
    }

    function test_copyLink() {
        const m = standIn.createObject(tc, {
            "run.result": { version: { id: "ver7", number: 3 }, failures: [], projectId: "proj1", address: "https://tobrin.com/zelvo/p/proj1?v=ver7" } })
        const d = createTemporaryObject(doneView, tc, { model: m, session: m.session, run: m.run })
        const copy = findChild(d, "copyLink")
        compare(copy.text, "复制链接")
        mouseClick(copy)
        compare(copy.text, "已复制")
        compare(Desktop.clipboardText(), "https://tobrin.com/zelvo/p/proj1?v=ver7")
    }

    function test_transferFigures_data() {
        return [
            { tag: "converting", t: { sending: false, sent: 0, total: 0, speed: -1, left: -1, jobLeft: -1 },
              line: "", job: "" },
            { tag: "first second", t: { sending: true, sent: 524288, total: 895544320, speed: -1, left: -1, jobLeft: 95 },
              line: "524 kB / 895.5 MB", job: "全部约还要 1:35" },
            { tag: "sending", t: { sending: true, sent: 331350016, total: 895544320, speed: 8808038, left: 64.1, jobLeft: 3725 },
              line: "331.4 MB / 895.5 MB · 8.8 MB/s · 还要 1:05", job: "全部约还要 1:02:05" },
            { tag: "big file", t: { sending: true, sent: 52345678901, total: 52398765432, speed: 123456789, left: 0.4, jobLeft: -1 },
              line: "52.35 GB / 52.40 GB · 123.5 MB/s · 还要 0:01", job: "" },
        ]
    }
    function test_transferFigures(row) {
        const m = standIn.createObject(tc, { "run.running": true, "run.stage": "上传 原画", "run.stageAction": "上传", "run.fraction": 0.3,
                                                        "run.steps": threeSteps, "run.current": 0, "run.overall": 0.15, "run.transfer": row.t })
        const p = createTemporaryObject(progressView, tc, { model: m, film: m.film, run: m.run, link: m.link, holds: m.holds })
        const line = findChild(p, "transferLine"), job = findChild(p, "jobLeftLine")
        compare(line.text, row.line)
        compare(line.visible, row.line.length > 0)
        compare(job.text, row.job)
        // The figures stay in the free space above the button.
        if (line.visible)
            verify(line.mapToItem(p, 0, 0).y + line.height <= findChild(p, "cancel").mapToItem(p, 0, 0).y)
    }

    function test_doneWithAProjectNoLongerListed() {
        const m = standIn.createObject(tc, { "session.projects": [],
            "run.result": { version: { id: "v9", number: 12 }, failures: [], projectId: "gone", address: "https://tobrin.com/zelvo/p/gone?v=v9" } })
        const d = createTemporaryObject(doneView, tc, { model: m, session: m.session, run: m.run })
        compare(findChild(d, "doneProject").text, "")
        compare(d.link, "https://tobrin.com/zelvo/p/gone?v=v9")
    }

    function test_doneNeedsAClient() {
        const m = standIn.createObject(tc, { "session.api": null,
            "run.result": { version: { id: "v", number: 1 }, failures: [], projectId: "p", address: "https://tobrin.com/zelvo/p/p?v=v" } })
        const d = createTemporaryObject(doneView, tc, { model: m, session: m.session, run: m.run })
        verify(!d.shown)
    }
}
