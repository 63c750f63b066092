import QtQuick
import QtQuick.Controls
import QtTest
import ZelvoUploader
import ZelvoUploader.StandIn

TestCase {
    id: tc
    name: "Upload"
    width: 860; height: 548
    visible: true
    when: windowShown

    // The stand-ins live as long as the test case: the views over them go first.
    Component { id: standIn; StandIn {} }
    Component { id: uploadView; UploadView { width: 860; height: 548 } }

    readonly property var projects: [{ id: "p1", title: "冬天的河", fps: 24 }, { id: "p2", title: "山", fps: 25 }]
    function info(w, h, fps, codec, duration) {
        return { width: w, height: h, fps: fps, codec: codec, duration: duration,
                 bitrate: 1e7, canRemux: true, shortSide: Math.min(w, h) }
    }
    function make(props) {
        const m = standIn.createObject(tc, Object.assign({
            "session.checked": true, "session.signedIn": true, "session.projects": projects, "film.projectId": "p1",
            "session.user": { id: "u", email: "e", name: "林", creator: "approved", isCreator: true }
        }, props || {}))
        const v = createTemporaryObject(uploadView, tc, { model: m, session: m.session, film: m.film, run: m.run, resume: m.resume, watch: m.watch, link: m.link, holds: m.holds })
        return { m: m, v: v }
    }
    function withFile(extra) {
        return make(Object.assign({ "film.file": "file:///films/river.mov", "film.name": "river",
                                    "film.info": info(3840, 2160, 23.976023976, "apcn", 3725.4) }, extra || {}))
    }
    function chips(v) {
        const row = findChild(v, "chips")
        const out = []
        for (let i = 0; i < row.children.length; ++i) {
            const c = row.children[i]
            if (c.label !== undefined && c.visible)
                out.push(c.label + "/" + c.sub)
        }
        return out
    }

    function test_rightColumn_data() {
        return [
            { tag: "options", running: false, result: null, pane: "options" },
            { tag: "progress", running: true, result: null, pane: "progress" },
            { tag: "done wins", running: true, result: { version: { id: "v", number: 1 }, failures: [], projectId: "p1" }, pane: "done" },
            { tag: "done", running: false, result: { version: { id: "v", number: 1 }, failures: [], projectId: "p1" }, pane: "done" },
        ]
    }
    function test_rightColumn(row) {
        const t = withFile({ "run.running": row.running, "run.result": row.result })
        compare(t.v.rightPane, row.pane)
        compare(findChild(t.v, "signOut").visible, !row.running)
    }

    function test_chipsFollowTheShortSide_data() {
        return [
            { tag: "2160", w: 3840, h: 2160, chips: ["原画/2160p", "1080p/高清", "720p/手机默认", "540p/省流量"] },
            { tag: "720", w: 1280, h: 720, chips: ["原画/720p", "540p/省流量"] },
            { tag: "portrait 1080", w: 1080, h: 1920, chips: ["原画/1080p", "720p/手机默认", "540p/省流量"] },
            { tag: "small", w: 640, h: 360, chips: ["原画/360p"] },
        ]
    }
    function test_chipsFollowTheShortSide(row) {
        const t = withFile({ "film.info": info(row.w, row.h, 25, "avc1", 10) })
        compare(chips(t.v), row.chips)
    }

    function test_originalSwitchRenamesOnlyTheFirstChip() {
        const t = withFile()
        mouseClick(findChild(t.v, "rawOriginal"))
        verify(t.m.film.rawOriginal)
        compare(chips(t.v), ["原画/原文件", "1080p/高清", "720p/手机默认", "540p/省流量"])
    }

    function test_chipsToggleThePickedSet() {
        const t = withFile({ "film.picked": [1080, 720, 2160] })
        const c540 = findChild(t.v, "chip540"), c720 = findChild(t.v, "chip720")
        waitForRendering(t.v)
        verify(!c540.on); verify(c720.on)
        mouseClick(c540)
        mouseClick(c720)
        compare(t.m.calls, ["pick:540:true", "pick:720:false"])
        verify(c540.on); verify(!c720.on)
        // The first chip is always on and does nothing.
        mouseClick(findChild(t.v, "chipOriginal"))
        verify(findChild(t.v, "chipOriginal").on)
        compare(t.m.calls.length, 2)
    }

    function test_startButtonRule_data() {
        return [
            { tag: "ready", projectId: "p1", busy: false, enabled: true },
            { tag: "no project", projectId: "", busy: false, enabled: false },
            { tag: "busy", projectId: "p1", busy: true, enabled: false },
        ]
    }
    function test_startButtonRule(row) {
        const t = withFile({ "film.projectId": row.projectId, busy: row.busy })
        const start = findChild(t.v, "start")
        verify(start.visible)
        compare(start.enabled, row.enabled)
        if (row.enabled) {
            mouseClick(start)
            compare(t.m.calls, ["start"])
        }
    }

    function test_noFileShowsTheHintAndNoStart() {
        const t = make()
        verify(!findChild(t.v, "start").visible)
        verify(findChild(t.v, "noFileHint").visible)
        const hint = findChild(t.v, "noFileHint")
        compare(hint.text, "先选一部影片。\n转码在这台电脑上完成，再上传到栎映台。")
        // One sentence a line: no "台。" left alone on a third.
        compare(hint.lineCount, 2)
        compare(findChild(t.v, "filmButton").height, 426)
        compare(findChild(t.v, "frameTitle").text, "拖入影片，或点击选择")
    }

    function test_emptyProjectList() {
        const t = withFile({ "session.projects": [], "film.projectId": "" })
        compare(findChild(t.v, "currentProject").text, "还没有项目")
        verify(!findChild(t.v, "start").enabled)
        // Creating one selects it in the model, which enables the button.
        t.m.session.projects = projects; t.m.film.projectId = "p2"
        compare(findChild(t.v, "currentProject").text, "山")
        verify(findChild(t.v, "start").enabled)
    }

    function test_measurements() {
        const t = withFile()
        compare(findChild(t.v, "filmButton").height, 254)
        compare(findChild(t.v, "fileName").text, "river.mov")
        compare(findChild(t.v, "meta0").text, "3840×2160")
        compare(findChild(t.v, "meta2").text, "ProRes")
        compare(findChild(t.v, "meta3").text, "1:02:05")
        compare(findChild(t.v, "meta1").text, Fmt.fpsText(23.976023976, Qt.locale()))
    }

    function test_probingShowsOnlyTheSpinner() {
        const t = make({ busy: true })
        verify(findChild(t.v, "probing").visible)
        verify(!findChild(t.v, "frameTitle").parent.visible)
    }

    function test_drops() {
        const t = make()
        const frame = findChild(t.v, "frame")
        verify(!frame.takeDrop(["https://example.com/a.mov"]))
        verify(frame.takeDrop(["https://example.com/a.mov", "file:///tmp/b.mov"]))
        compare(t.m.calls, ["open:file:///tmp/b.mov"])
        // Several films make a list.
        verify(frame.takeDrop(["file:///tmp/b.mov", "https://example.com/a.mov", "file:///tmp/c.mov"]))
        const both = ["open:file:///tmp/b.mov", "openFiles:file:///tmp/b.mov,file:///tmp/c.mov"]
        compare(t.m.calls, both)
        t.m.run.running = true
        verify(!frame.takeDrop(["file:///tmp/d.mov"]))
        verify(!findChild(t.v, "filmButton").enabled)
        compare(t.m.calls, both)
    }

    // A whole folder is chosen from the empty frame and opens as a list; with
    // a film open the frame is as it was, without the folder choice.
    function test_chooseAFolder() {
        const t = make()
        const frame = findChild(t.v, "frame")
        const button = findChild(t.v, "chooseFolder")
        verify(button.visible)
        compare(button.Accessible.name, "选择一个文件夹")
        mouseClick(button)
        verify(frame.choosing)
        let dialog = null
        for (let i = 0; i < frame.resources.length; ++i)
            if (frame.resources[i].objectName === "folderPicker")
                dialog = frame.resources[i]
        tryVerify(() => dialog.visible)
        dialog.selectedFolder = "file:///films/dailies"
        dialog.accept()
        compare(t.m.calls, ["openFiles:file:///films/dailies"])
        verify(!frame.choosing)
        t.m.film.info = info(1280, 720, 25, "avc1", 10)
        verify(!button.visible)
    }

    function resourceNamed(item, name) {
        for (let i = 0; i < item.resources.length; ++i)
            if (item.resources[i].objectName === name)
                return item.resources[i]
        return null
    }

    // The choosers open where they were last used: after a folder was chosen,
    // the film chooser and (in the next window) the folder chooser open where
    // it was found.
    function test_choosersOpenWhereLastUsed() {
        const t = make()
        const frame = findChild(t.v, "frame")
        const folders = resourceNamed(frame, "folderPicker")
        const films = resourceNamed(frame, "filmPicker")
        const where = String(scratchFolder) + "/films"
        mouseClick(findChild(t.v, "chooseFolder"))
        tryVerify(() => folders.visible)
        folders.selectedFolder = where + "/dailies"
        folders.accept()
        compare(String(Desktop.startFolder()), where)
        frame.choose()
        tryVerify(() => films.visible)
        compare(String(films.currentFolder), where)
        films.reject()
        verify(!frame.choosing)

        const next = findChild(make().v, "frame")
        next.chooseFolder()
        const again = resourceNamed(next, "folderPicker")
        tryVerify(() => again.visible)
        compare(String(again.currentFolder), where)
        again.reject()
    }

    // The chooser Qt draws lists each film's size in decimal units like the
    // rest of the window, a film past 2 GiB included.
    function test_chooserSizesInDecimalUnits() {
        verify(String(chooserFolder).length > 0, "the films for the chooser were made")
        const t = make()
        const frame = findChild(t.v, "frame")
        mouseClick(findChild(t.v, "filmButton"))
        let dialog = null
        for (let i = 0; i < frame.resources.length; ++i)
            if (frame.resources[i].objectName === "filmPicker")
                dialog = frame.resources[i]
        tryVerify(() => dialog.visible)
        dialog.currentFolder = chooserFolder
        const sizes = {}
        tryVerify(() => {
            const list = frame.findNamed(Overlay.overlay, "fileDialogListView")
            if (!list)
                return false
            for (const row of Array.from(list.contentItem.children)) {
                const owner = frame.findWith(row, c => c.delegate !== undefined && c.fileDetailRowWidth !== undefined)
                const size = owner && frame.findWith(owner, c => c !== owner && c.text !== undefined
                                                          && /(B|bytes?)$/.test(String(c.text)))
                if (size)
                    sizes[owner.delegate.fileName] = String(size.text)
            }
            return sizes["big.mov"] === "3.00 GB" && sizes["small.mov"] === "1.5 MB"
        }, 5000, `the chooser shows ${JSON.stringify(sizes)}`)
        dialog.reject()
        verify(!frame.choosing)
    }

    Component {
        id: filmRows
        ListModel {
            ListElement { name: "a.mov"; path: "/f/a.mov"; measures: "320×180 · 25 帧/秒 · 0:02"; offered: []
                          unfit: ""; state: "done"; address: "https://tobrin.com/zelvo/p/p1?v=v1"; number: 3
                          failures: []; error: "" }
            ListElement { name: "b.mov"; path: "/f/b.mov"; measures: ""; offered: []
                          unfit: "这个文件里没有能读取的视频"; state: "waiting"; address: ""; number: 0
                          failures: []; error: "" }
        }
    }

    // Several films: the list stands where the frame was, each film with its
    // result and a remove button; the shared choices and start stay.
    function test_list() {
        const rows = createTemporaryObject(filmRows, tc)
        const t = make({ "film.listed": true, "film.films": rows, "film.listNote": "跳过了 1 个不是影片的文件" })
        verify(!findChild(t.v, "frame").visible)
        const list = findChild(t.v, "filmListView")
        verify(list.visible)
        compare(findChild(t.v, "listHeading").text, "2 部影片")
        compare(findChild(t.v, "listNote").text, "跳过了 1 个不是影片的文件")
        tryVerify(() => findChild(t.v, "filmResult0") !== null)
        compare(findChild(t.v, "filmResult0").text, "V3 已上传")
        verify(findChild(t.v, "copyLink0").visible)
        verify(findChild(t.v, "start").visible)
        mouseClick(findChild(t.v, "remove0"))
        compare(t.m.calls, ["removeFilm:0"])
    }

    // More films for the list on the screen: "添加影片…" (by keyboard too)
    // opens the film chooser where it was last used and its films join the
    // list; films dropped onto the list join it, web links do not.
    function test_addToTheList() {
        const rows = createTemporaryObject(filmRows, tc)
        const t = make({ "film.listed": true, "film.films": rows })
        const frame = findChild(t.v, "frame")
        const list = findChild(t.v, "filmListView")
        const button = findChild(t.v, "addFilms")
        verify(button.visible)
        compare(button.Accessible.role, Accessible.Button)
        compare(button.Accessible.name, "添加影片")
        button.forceActiveFocus(Qt.TabFocusReason)
        keyClick(Qt.Key_Return)
        verify(frame.choosing)
        const films = resourceNamed(frame, "filmPicker")
        tryVerify(() => films.visible)
        compare(String(films.currentFolder), String(Desktop.startFolder()))
        // What the user picked, as the chooser hands it over.
        const chosen = String(scratchFolder) + "/films/c.mov"
        films.selectedFile = chosen
        films.accepted()
        films.close()
        compare(t.m.calls, ["addFiles:" + chosen])
        verify(!frame.choosing)

        verify(!list.takeDrop(["https://example.com/d.mov"]))
        verify(list.takeDrop(["file:///films/a.mov", "https://example.com/d.mov", "file:///films/d.mov"]))
        compare(t.m.calls, ["addFiles:" + chosen, "addFiles:file:///films/a.mov,file:///films/d.mov"])
        // While the list runs, films still join it, after its own.
        t.m.run.running = true
        verify(findChild(t.v, "addFilms").enabled)
        verify(list.takeDrop(["file:///films/e.mov"]))
        compare(t.m.calls[2], "addFiles:file:///films/e.mov")
    }

    // A screen reader hears each film of the list begin and end; one film's
    // end and the next one's start as one piece of news.
    function test_listNews() {
        const rows = createTemporaryObject(filmRows, tc)
        const t = make({ "film.listed": true, "film.films": rows, "run.running": true })
        const news = findChild(t.v, "filmNews")
        t.m.run.filmStarted(0, "开始上传第 1 部，共 2 部：a.mov")
        tryCompare(news, "text", "开始上传第 1 部，共 2 部：a.mov")
        t.m.run.filmFinished(0, "a.mov 上传完成，V3")
        t.m.run.filmStarted(1, "开始上传第 2 部，共 2 部：b.mov")
        tryCompare(news, "text", "a.mov 上传完成，V3。开始上传第 2 部，共 2 部：b.mov")
        t.m.run.filmFinished(1, "b.mov 没有上传：服务器返回 500")
        tryCompare(news, "text", "b.mov 没有上传：服务器返回 500")
        compare(findChild(t.v, "listNews").text, "b.mov 没有上传：服务器返回 500")
    }

    function test_newProjectDialog_data() {
        return [
            { tag: "trimmed", typed: "  片名\t", sent: ["newProject:片名"], stays: false },
            // A blank name is refused with a line; the dialog stays.
            { tag: "blank", typed: " \t ", sent: [], stays: true },
        ]
    }
    function test_newProjectDialog(row) {
        const t = make()
        t.v.title = "left over"
        mouseClick(findChild(t.v, "addProject"))
        verify(t.v.naming)
        compare(t.v.title, "")                 // the plus button clears the title
        const dialog = t.v.dialog
        tryVerify(() => dialog.opened)
        t.v.title = row.typed
        dialog.accept()
        compare(t.m.calls, row.sent)
        const refusal = findChild(dialog.contentItem, "projectTitleError")
        if (row.stays) {
            wait(50)
            verify(t.v.naming && dialog.opened)
            verify(refusal.visible)
            compare(refusal.text, "项目名称不能是空的")
            dialog.close()
        }
        tryVerify(() => !t.v.naming)
    }

    function test_newProjectDialogCancel() {
        const t = make()
        t.v.askForProject()
        const dialog = t.v.dialog
        tryVerify(() => dialog.opened)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !t.v.naming)
        compare(t.m.calls, [])
    }

    // Return in the version name starts the upload when the button could;
    // Return on a focused chip flips it like a click.
    function test_keyboard() {
        const t = withFile()
        const name = findChild(t.v, "versionName")
        name.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(t.m.calls, ["start"])
        t.m.busy = true
        keyClick(Qt.Key_Return)
        compare(t.m.calls, ["start"])
        findChild(t.v, "chip720").forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(t.m.calls, ["start", "pick:720:false"])
    }

    // The project now chosen carries the check mark in the menu.
    function test_menuMarksTheCurrentProject() {
        const t = withFile({ "film.projectId": "p2" })
        const picker = findChild(t.v, "projectPicker")
        mouseClick(picker)
        let menu = null
        for (let i = 0; i < picker.resources.length; ++i)
            if (picker.resources[i].objectName === "projectMenu")
                menu = picker.resources[i]
        tryVerify(() => menu && menu.opened)
        const marks = []
        for (let i = 0; i < menu.count; ++i) {
            const it = menu.itemAt(i)
            if (it && it.objectName === "projectItem")
                marks.push(it.text + ":" + it.checked)
        }
        compare(marks, ["冬天的河:false", "山:true"])
        menu.close()
    }

    // Every unfinished upload of the account is listed, each row named for
    // assistive technology and its buttons usable from the keyboard.
    function test_unfinishedUploadsAreListed() {
        const t = withFile({ "resume.line": "上次没传完，栎映台上已有 1.2 GB，开始后接着传", "resume.uploads": [
            { id: "a", file: "/films/river.mov", fileName: "river.mov", projectId: "p1", project: "冬天的河",
              name: "river", onSite: "1.2 GB", opened: true },
            { id: "b", file: "/films/sea.mov", fileName: "sea.mov", projectId: "p2", project: "山",
              name: "sea", onSite: "300 MB", opened: false }] })
        const list = findChild(t.v, "unfinishedList")
        tryVerify(() => list.visible && list.count === 2 && list.itemAtIndex(1) !== null)
        compare(list.Accessible.role, Accessible.List)
        const opened = list.itemAtIndex(0), other = list.itemAtIndex(1)
        compare(other.Accessible.role, Accessible.ListItem)
        compare(other.Accessible.name, "sea.mov → 山，栎映台上已有 300 MB")
        verify(!findChild(opened, "resumeUnfinished").enabled)
        const resume = findChild(other, "resumeUnfinished"), drop = findChild(other, "dropUnfinishedRow")
        compare(resume.Accessible.name, "打开 sea.mov → 山，栎映台上已有 300 MB")
        compare(drop.Accessible.name, "不要了 sea.mov → 山，栎映台上已有 300 MB")
        resume.forceActiveFocus()
        keyClick(Qt.Key_Return)
        drop.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(t.m.calls, ["resumeUnfinished:b", "dropUnfinished:b"])
    }

    // A start with other choices asks; the first answer has the focus, and
    // Escape leaves the choices as they are.
    function test_otherChoicesAsk() {
        const t = withFile()
        const dialog = t.v.mismatchDialog
        t.m.resume.mismatch = "版本名：上次是“河”，这次是“海”"
        tryVerify(() => dialog.opened)
        verify(dialog.message.indexOf("版本名：上次是“河”，这次是“海”") >= 0)
        tryVerify(() => findChild(dialog.contentItem, "continueAsItWas").activeFocus)
        keyClick(Qt.Key_Return)
        tryVerify(() => !dialog.visible)
        t.m.resume.mismatch = "原画：上次是直接上传原文件，这次是转码后上传"
        tryVerify(() => dialog.opened)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !dialog.visible)
        compare(t.m.calls, ["continueAsItWas", "keepChoosing"])
    }
}
