import QtQuick

// Puts the stand-in model into each named state for the screenshot program.
QtObject {
    id: d
    property var m
    property var u
    property var win
    property string thumb: ""

    // The window speaks English when its title does; then so do the
    // model's texts here (errors, stages, notes), while the user's own
    // (film and project names, paths, release notes) stay as they are.
    readonly property bool english: !!win && win.title !== "栎映台上传"
    function t(zh, en) { return english ? en : zh }
    readonly property var userTexts: ["冬天的河", "山里的学校", "一封没寄出的信", "林小满和她的纪录片工作室（北京）有限公司", "林小满", "阿青",
        "一部名字非常非常长的纪录片_第三次调色_最终版_真的最终版_2026年12月", "冬天的河_第一场", "冬天的河_第二场", "冬天的河_定剪_v7",
        "说明", "/home/lin/影片/", "更快的转码"]

    readonly property var names: [
        "starting", "login-empty", "login-busy", "login-error-wrapped", "login-site-open",
        "login-pending", "login-apply", "upload-no-file", "upload-no-projects",
        "upload-probing", "upload-file-2160", "upload-file-720-raw-error", "upload-project-menu",
        "progress-start", "progress-transcode-1080", "progress-upload-720",
        "upload-list", "progress-list",
        "done-two-notes", "banner-offered", "banner-working", "banner-failed",
        "dialog-new-project", "dialog-quit-guard",
        "upload-list-finished", "progress-list-asking", "dialog-cancel", "dialog-mismatch",
        "progress-paused", "dialog-link",
        // Long texts and crowded states: nothing may leave the window or cover another.
        "login-site-error-banner", "login-long-error", "upload-error-3-lines", "upload-error-500",
        "upload-long-names-banner", "login-banner", "progress-upload-figures", "progress-4-steps-figures",
        "done-many-notes", "done-copied",
        // Keyboard focus rings.
        "focus-login-start", "focus-film", "focus-chip-selected", "focus-banner-update",
        // The file chooser Qt draws where the desktop offers none (last: it stays open).
        "file-chooser"
    ]
    readonly property var geometryStates: names.slice(names.indexOf("login-site-error-banner"))
        .filter(n => !n.startsWith("focus-") && n !== "file-chooser").concat(["login-error-wrapped", "login-site-open",
        "upload-file-2160", "upload-file-720-raw-error", "progress-upload-720", "upload-list", "progress-list",
        "done-two-notes",
        "banner-offered", "banner-failed"])

    readonly property string error3: t("上传失败：服务器在处理第 12 块时断开了连接（HTTP 502 Bad Gateway）。已经传完的部分会保留，请检查网络后再试一次；如果一直这样，请联系网站管理员。", "Upload failed: the server dropped the connection while handling part 12 (HTTP 502 Bad Gateway). The parts already sent are kept; check the network and try again; if this keeps happening, contact the site's administrator.")
    readonly property string error500: t("服务器出错（500）：", "Server error (500): ") + "Internal Server Error. Traceback (most recent call last): File \"/srv/zelvo/app.py\", line 812, in complete_upload; result = storage.assemble(parts, checksum=body.get(\"sha256\")); File \"/srv/zelvo/storage.py\", line 233, in assemble; raise StorageError(\"part 17 missing from bucket zelvo-media-eu-central-1 after 3 attempts\"); StorageError: part 17 missing from bucket zelvo-media-eu-central-1 after 3 attempts"

    function find(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        const kids = item.children || []
        for (let i = 0; i < kids.length; ++i) {
            const hit = find(kids[i], name)
            if (hit)
                return hit
        }
        return null
    }
    // The texts a sighted user reads in the window now: every visible text
    // outside a control (a control's own name carries its label), in the
    // page and in any open question or menu.
    function visibleTexts() {
        const out = []
        const walk = (item, opacity) => {
            if (!item || !item.visible || item.decoration === true)
                return
            const o = opacity * item.opacity
            if (o < 0.01)
                return
            const control = (item.focusPolicy !== undefined && item.hovered !== undefined) || item.echoMode !== undefined
            if (control)
                return
            // Separators ("·") say nothing of their own.
            if (item.text !== undefined && item.font !== undefined && item.contentWidth !== undefined
                    && /[\p{L}\p{N}]/u.test(String(item.text)))
                out.push(String(item.text))
            for (const c of Array.from(item.children))
                walk(c, o)
        }
        walk(win.contentItem, 1)
        return out
    }
    function screen() {
        const loader = find(win.contentItem, "screen")
        return loader ? loader.item : null
    }

    readonly property var projects: [
        { id: "p1", title: "冬天的河", fps: 24 },
        { id: "p2", title: "山里的学校", fps: 25 },
        { id: "p3", title: "一封没寄出的信", fps: 23.976 }
    ]
    readonly property var creator: ({ id: "u1", email: "lin@example.com", name: "林小满", creator: "approved", isCreator: true })
    readonly property var info2160: ({ width: 3840, height: 2160, fps: 23.976023976, codec: "apcn",
                                       duration: 3725.4, bitrate: 700000000, canRemux: true, shortSide: 2160 })
    readonly property var info720: ({ width: 1280, height: 720, fps: 30, codec: "hvc1",
                                      duration: 65, bitrate: 4000000, canRemux: true, shortSide: 720 })

    function clear() {
        if (win.quitGuard.visible)
            win.quitGuard.close()
        m.session.signedIn = false; m.session.checked = false; m.session.user = null; m.busy = false; m.error = ""
        m.session.email = ""; m.session.projects = []; m.film.projectId = ""; m.film.file = ""; m.film.info = null; m.film.name = ""
        m.film.thumbUrl = ""; m.film.picked = [1080, 720]; m.film.rawOriginal = false; m.run.running = false
        m.run.stage = ""; m.run.stageAction = ""; m.run.fraction = 0; m.run.result = null; m.run.steps = [t("原画", "Original")]; m.run.current = 0; m.run.overall = 0; m.run.overallSent = 0
        m.run.transfer = { sending: false, sent: 0, total: 0, speed: -1, left: -1, jobLeft: -1 }
        m.session.api = { base: "https://tobrin.com", host: "tobrin.com" }
        m.session.server = "https://tobrin.com"; m.session.studioURL = "https://tobrin.com/zelvo/studio"
        u.available = null; u.state = ""; u.working = false
        m.film.listed = false; m.film.films = null; m.film.listNote = ""; m.film.listPosition = ""; m.film.listRow = -1; m.resume.mismatch = ""
        m.link.resume()
        if (listRows)
            listRows.destroy()
        listRows = null
    }
    // Several films: one sent, one waiting (or under way), one that cannot be sent.
    property var listRows: null
    function list(secondState) {
        const rows = Qt.createQmlObject("import QtQuick; ListModel { property var offered: []; property int waiting: 0 }", d)
        listRows = rows
        const row = (name, state, extra) => Object.assign({
            name: name, path: "/home/lin/影片/" + name, measures: t("1920×1080 · 25 帧/秒 · 12:05", "1920×1080 · 25 fps · 12:05"), offered: [720, 540],
            unfit: "", state: state, address: "", number: 0, failures: [], error: "" }, extra || {})
        rows.append(row("冬天的河_第一场.mov", "done", { address: "https://tobrin.com/zelvo/p/p1?v=v1", number: 3 }))
        rows.append(row("冬天的河_第二场.mov", secondState))
        rows.append(row("说明.mov", "waiting", { measures: "", offered: [], unfit: t("这个文件里没有能读取的视频", "This file holds no video that can be read") }))
        // What the list model sums up for the options: what the films offer
        // together, and how many still wait.
        rows.offered = [720, 540]
        rows.waiting = secondState === "waiting" ? 1 : 0
        m.film.films = rows
        m.film.listed = true
    }
    function signIn() {
        m.session.user = creator; m.session.projects = projects; m.film.projectId = "p1"; m.session.checked = true; m.session.signedIn = true
    }
    function withFile(info, file) {
        signIn()
        m.film.file = "file:///home/lin/影片/" + file
        m.film.name = file.replace(/\.[^.]*$/, "")
        m.film.info = info
        m.film.thumbUrl = thumb
    }
    function running(stage, action, fraction, current, overall) {
        withFile(info2160, "冬天的河_定剪_v7.mov")
        m.run.running = true
        m.run.steps = [t("原画", "Original"), "1080p", "720p"]
        m.run.stage = stage; m.run.stageAction = action; m.run.fraction = fraction; m.run.current = current; m.run.overall = overall
    }

    // Returns false when the state needs nothing after the model is set.
    function apply(name) {
        clear()
        switch (name) {
        case "starting": break
        case "login-empty": m.session.checked = true; break
        case "login-busy": m.session.checked = true; m.session.email = "lin@example.com"; m.busy = true; break
        case "login-error-wrapped":
            m.session.checked = true; m.session.email = "lin@example.com"
            m.error = t("连不上 tobrin.com：服务器没有回应。请检查网络或网站地址，稍后再试一次。", "Cannot reach tobrin.com: no answer. Check the network or site address, then retry.")
            Qt.callLater(() => { const s = screen(); if (s) s.pw = "secret" })
            break
        case "login-site-open":
            m.session.checked = true; m.session.email = "lin@example.com"; m.session.server = "tobrin.com"
            Qt.callLater(() => { const s = screen(); if (s) s.editSite = true })
            break
        case "login-pending":
            m.session.checked = true; m.session.user = { id: "u2", email: "a@b.c", name: "阿青", creator: "pending", isCreator: false }
            break
        case "login-apply":
            m.session.checked = true; m.session.user = { id: "u3", email: "a@b.c", name: "阿青", creator: null, isCreator: false }
            break
        case "upload-no-file": signIn(); break
        case "upload-no-projects": signIn(); m.session.projects = []; m.film.projectId = ""; break
        case "upload-probing": signIn(); m.busy = true; break
        case "upload-file-2160": withFile(info2160, "冬天的河_定剪_v7.mov"); break
        case "upload-file-720-raw-error":
            withFile(info720, "phone_clip.mp4"); m.film.rawOriginal = true; m.film.thumbUrl = ""
            m.error = t("这个文件读不出画面，换一个试试", "No picture can be read from this file; try another one")
            break
        case "upload-project-menu":
            withFile(info2160, "冬天的河_定剪_v7.mov")
            Qt.callLater(() => { const p = find(win.contentItem, "projectPicker"); if (p) p.clicked() })
            break
        case "progress-start": running(t("准备", "Preparing"), t("准备", "Preparing"), 0, 0, 0); break
        case "progress-transcode-1080": running(t("转码 1080p", "Transcode 1080p"), t("转码", "Transcode"), 0.42, 1, (0.21 + 1) / 3); break
        case "progress-upload-720": running(t("上传 720p", "Upload 720p"), t("上传", "Upload"), 0.4, 2, 0.9); m.run.overallSent = 0.95; break
        case "upload-list":
            signIn(); list("waiting"); m.film.listNote = t("跳过了 1 个不是影片的文件", "Skipped 1 file that is not a film")
            break
        case "progress-list":
            running(t("上传 原画", "Upload Original"), t("上传", "Upload"), 0.3, 0, 0.15)
            m.film.file = "file:///home/lin/影片/冬天的河_第二场.mov"
            list("running"); m.film.listPosition = t("第 2 部，共 2 部", "Film 2 of 2")
            break
        case "done-two-notes":
            withFile(info2160, "冬天的河_定剪_v7.mov")
            m.run.result = { version: { id: "ver7", number: 3 }, failures: [t("720p：转码失败", "720p: Transcode failed"), t("540p：上传被中断", "540p: the upload was interrupted")], renditions: [1080], projectId: "p1",
                         address: "https://tobrin.com/zelvo/p/p1?v=ver7" }
            break
        case "banner-offered":
            signIn(); u.available = { version: "1.4.0", build: 14, notes: "更快的转码" }
            break
        case "banner-working":
            signIn(); u.available = { version: "1.4.0", build: 14 }; u.working = true; u.state = t("下载新版本…", "Downloading the new version…")
            break
        case "banner-failed":
            signIn(); u.available = { version: "1.4.0", build: 14 }; u.state = t("下载的文件校验不对，请稍后再试", "The downloaded file did not check out; try again later")
            break
        case "dialog-new-project":
            signIn()
            Qt.callLater(() => { const s = screen(); if (s) s.askForProject() })
            break
        case "login-site-error-banner":
            m.session.checked = true; m.session.email = "lin@example.com"; m.session.server = "tobrin.com"
            m.error = error3
            u.available = { version: "1.4.0", build: 14, notes: "更快的转码" }
            Qt.callLater(() => { const s = screen(); if (s) { s.editSite = true; s.pw = "secret" } })
            break
        case "login-long-error":
            m.session.checked = true; m.session.email = "lin@example.com"; m.error = error500
            Qt.callLater(() => { const s = screen(); if (s) { s.editSite = true; s.pw = "secret" } })
            break
        case "upload-error-3-lines":
            withFile(info2160, "冬天的河_定剪_v7.mov"); m.error = error3
            break
        case "upload-error-500":
            withFile(info2160, "冬天的河_定剪_v7.mov"); m.error = error500
            break
        case "upload-long-names-banner":
            withFile(info720, "一部名字非常非常长的纪录片_第三次调色_最终版_真的最终版_2026年12月.mov")
            m.session.user = { id: "u1", email: "lin@example.com", name: "林小满和她的纪录片工作室（北京）有限公司",
                       creator: "approved", isCreator: true }
            m.session.api = { base: "https://uploads.media-cluster-07.tobrin-films.example.com", host: "uploads.media-cluster-07.tobrin-films.example.com" }
            u.available = { version: "1.4.0", build: 14 }; u.state = t("下载的文件校验不对，请稍后再试；如果一直这样，请到网站下载新版本", "The downloaded file did not check out; try again later; if this keeps happening, download the new version from the website")
            break
        case "login-banner":
            m.session.checked = true; m.session.email = "lin@example.com"
            u.available = { version: "1.4.0", build: 14 }
            break
        case "progress-upload-figures":
            running(t("上传 1080p", "Upload 1080p"), t("上传", "Upload"), 0.37, 1, (0.685 + 1) / 3)
            m.run.transfer = { sending: true, sent: 331350016, total: 895544320, speed: 8808038, left: 64.1, jobLeft: 402 }
            break
        case "progress-4-steps-figures":
            withFile(info2160, "冬天的河_定剪_v7.mov")
            m.run.running = true
            m.run.steps = [t("原画", "Original"), "1080p", "720p", "540p"]
            m.run.stage = t("上传 原画", "Upload Original"); m.run.stageAction = t("上传", "Upload"); m.run.fraction = 0.999; m.run.current = 0; m.run.overall = 0.1249
            m.run.transfer = { sending: true, sent: 52345678901, total: 52398765432, speed: 123456789, left: 3725, jobLeft: 45296 }
            break
        case "done-many-notes":
            withFile(info2160, "冬天的河_定剪_v7.mov")
            m.run.result = { version: { id: "ver7", number: 128 }, projectId: "p3", address: "https://tobrin.com/zelvo/p/p3?v=ver7",
                         failures: [t("1080p：", "1080p: ") + error3, t("720p：转码失败", "720p: Transcode failed"), t("540p：", "540p: ") + error500] }
            break
        case "done-copied":
            withFile(info2160, "冬天的河_定剪_v7.mov")
            m.run.result = { version: { id: "ver7", number: 3 }, failures: [], renditions: [1080, 720], projectId: "p1", address: "https://tobrin.com/zelvo/p/p1?v=ver7" }
            Qt.callLater(() => { const b = find(win.contentItem, "copyLink"); if (b) b.clicked() })
            break
        case "focus-login-start":
            m.session.checked = true; m.session.email = "lin@example.com"
            break
        case "focus-film":
            signIn()
            Qt.callLater(() => { const b = find(win.contentItem, "filmButton"); if (b) b.forceActiveFocus(Qt.TabFocusReason) })
            break
        case "focus-chip-selected":
            withFile(info2160, "冬天的河_定剪_v7.mov")
            Qt.callLater(() => { const b = find(win.contentItem, "chip1080"); if (b) b.forceActiveFocus(Qt.TabFocusReason) })
            break
        case "focus-banner-update":
            signIn(); u.available = { version: "1.4.0", build: 14 }
            Qt.callLater(() => { const b = find(win.contentItem, "bannerInstall"); if (b) b.forceActiveFocus(Qt.TabFocusReason) })
            break
        case "file-chooser":
            signIn()
            Qt.callLater(() => { const b = find(win.contentItem, "filmButton"); if (b) b.clicked() })
            break
        case "upload-list-finished":
            signIn(); list("done")
            break
        case "progress-list-asking":
            running(t("上传 原画", "Upload Original"), t("上传", "Upload"), 0.3, 0, 0.15)
            m.film.file = "file:///home/lin/影片/冬天的河_第二场.mov"
            list("running"); m.film.listPosition = t("第 2 部，共 2 部", "Film 2 of 2"); m.film.listRow = 1
            Qt.callLater(() => { const b = find(win.contentItem, "cancel"); if (b) b.clicked() })
            break
        case "dialog-cancel":
            running(t("上传 原画", "Upload Original"), t("上传", "Upload"), 0.3, 0, 0.15)
            Qt.callLater(() => { const b = find(win.contentItem, "cancel"); if (b) b.clicked() })
            break
        case "progress-paused":
            running(t("上传 原画", "Upload Original"), t("上传", "Upload"), 0.3, 0, 0.15)
            m.link.pause()
            break
        case "dialog-link":
            running(t("上传 原画", "Upload Original"), t("上传", "Upload"), 0.3, 0, 0.15)
            Qt.callLater(() => { const b = find(win.contentItem, "linkSettings"); if (b) b.clicked() })
            break
        case "dialog-mismatch":
            withFile(info2160, "冬天的河_定剪_v7.mov")
            m.resume.mismatch = t("清晰度：上次 1080p、720p，这次 720p", "Qualities: 1080p, 720p last time, 720p this time")
            break
        case "dialog-quit-guard":
            running(t("上传 原画", "Upload Original"), t("上传", "Upload"), 0.3, 0, 0.15)
            Qt.callLater(() => win.close())
            break
        }
    }
}
