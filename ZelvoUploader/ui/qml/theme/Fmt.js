.pragma library

// Pure helpers the screens share: numbers, names and links as shown.

function shortSide(info) {
    if (!info)
        return 0
    if (info.shortSide !== undefined)
        return info.shortSide
    return Math.min(info.width, info.height)
}

function chipSub(q) {
    return q === 1080 ? qsTr("高清") : q === 720 ? qsTr("手机默认") : qsTr("省流量")
}

function codecName(code) {
    code = code || ""
    if (code.startsWith("ap"))
        return "ProRes"
    return ({ "avc1": "H.264", "hvc1": "HEVC", "hev1": "HEVC" })[code] || code
}

// Between 0 and 3 fraction digits, in the user's locale.
function fpsText(fps, locale) {
    if (!isFinite(fps))
        return String(fps)
    let s = Number(fps).toLocaleString(locale, "f", 3)
    const dot = locale.decimalPoint
    if (s.indexOf(dot) >= 0) {
        while (s.endsWith("0"))
            s = s.substring(0, s.length - 1)
        if (s.endsWith(dot))
            s = s.substring(0, s.length - dot.length)
    }
    return s
}

function pad2(n) {
    return n < 10 ? "0" + n : String(n)
}

function durationText(seconds) {
    const total = isFinite(seconds) && seconds > 0 ? Math.round(seconds) : 0
    const h = Math.floor(total / 3600)
    const m = Math.floor(total / 60) % 60
    return h + ":" + pad2(m) + ":" + pad2(total % 60)
}

// Whole percent, dropping the fraction; figures that are not finite show 0.
function percent(x) {
    return isFinite(x) ? Math.trunc(x * 100) : 0
}

// The running row's note: what its stage does, in the model's word, then
// its percent.
function stageNote(action, fraction) {
    return action + " " + percent(fraction) + "%"
}

function barWidth(full, overall) {
    if (!isFinite(overall))
        return 6
    return Math.min(full, Math.max(6, full * overall))
}

function fileName(url) {
    const s = String(url || "")
    if (s.length === 0)
        return ""
    const last = s.replace(/\/+$/, "").split("/").pop()
    try {
        return decodeURIComponent(last)
    } catch (e) {
        return last
    }
}

// The first dropped item that is a local file, or "" when there is none.
function firstFileUrl(urls) {
    for (let i = 0; i < urls.length; ++i) {
        const u = String(urls[i])
        if (u.toLowerCase().startsWith("file:"))
            return urls[i]
    }
    return ""
}

// Every local file among the dropped URLs, in order.
function fileUrls(urls) {
    const out = []
    for (let i = 0; i < urls.length; ++i)
        if (String(urls[i]).toLowerCase().startsWith("file:"))
            out.push(urls[i])
    return out
}

function hostOf(url) {
    const m = /^[A-Za-z][A-Za-z0-9+.-]*:\/\/(?:[^@\/?#]*@)?(\[[^\]]*\]|[^:\/?#]*)/.exec(String(url || ""))
    return m ? m[1] : ""
}

function trimBlanks(s) {
    return String(s).replace(/^[ \t]+|[ \t]+$/g, "")
}

function projectTitle(projects, id) {
    for (let i = 0; projects && i < projects.length; ++i)
        if (projects[i].id === id)
            return projects[i].title
    return ""
}

// Bytes as people read them, in decimal units as the command line gives
// them (1 MB = 10^6 bytes): 850 kB, 312.4 MB, 1.20 GB.
function sizeText(bytes) {
    const b = isFinite(bytes) && bytes > 0 ? bytes : 0
    if (b >= 1e9)
        return (b / 1e9).toFixed(2) + " GB"
    if (b >= 1e6)
        return (b / 1e6).toFixed(1) + " MB"
    return Math.round(b / 1e3) + " kB"
}

// A speed limit in MB/s as its field shows it: "2", "0.5", "12.5".
function rateFigure(mb) {
    return isFinite(mb) && mb > 0 ? String(Math.round(mb * 10) / 10) : ""
}

function speedText(bytesPerSecond) {
    return sizeText(bytesPerSecond) + "/s"
}

// A time left, rounded up so that it reads 0:00 only when nothing is left:
// 0:42, 12:05, 1:02:05.
function clockText(seconds) {
    const s = isFinite(seconds) && seconds > 0 ? Math.ceil(seconds) : 0
    const h = Math.floor(s / 3600)
    const m = Math.floor(s / 60) % 60
    return h > 0 ? h + ":" + pad2(m) + ":" + pad2(s % 60) : m + ":" + pad2(s % 60)
}

// The quiet line under the steps while a file is sent: bytes, speed, time left.
function transferText(t) {
    if (!t || !t.sending)
        return ""
    let s = sizeText(t.sent) + " / " + sizeText(t.total)
    if (t.speed > 0)
        s += " · " + speedText(t.speed)
    if (t.left >= 0 && t.speed > 0)
        s += qsTr(" · 还要 %1").arg(clockText(t.left))
    return s
}

function jobLeftText(t) {
    return t && t.jobLeft >= 0 ? qsTr("全部约还要 %1").arg(clockText(t.jobLeft)) : ""
}
