import QtQuick
import QtQuick.Window
import QtTest
import ZelvoUploader
import ZelvoUploader.StandIn

// Every screen state in English (run with LANGUAGE=en, by its own test: its
// name keeps it out of the Chinese run of the tst_ files): no Chinese is left
// in what the window shows or tells a screen reader, nor anywhere in its
// item tree, but the user's own names (films, projects, the account).
TestCase {
    id: tc
    name: "English"
    when: windowShown

    Component { id: standIn; StandIn {} }
    Component { id: updater; StandInUpdater {} }
    Component { id: mainWindow; Main {} }
    Component { id: directorType; ShotsDirector {} }

    property var win: null
    property var director: null
    property var made: []
    function initTestCase() {
        const m = standIn.createObject(tc)
        const u = updater.createObject(tc)
        win = mainWindow.createObject(tc, { model: m, u: u, reduceMotion: true })
        director = directorType.createObject(tc, { m: m, u: u, win: win })
        made = [director, win, u, m]
    }
    function cleanupTestCase() {
        for (const o of made)
            o.destroy()
    }

    // CJK characters and their punctuation, once the user's own names are out.
    function chinese(text) {
        let rest = String(text)
        // Longest first: a film's name holds its project's.
        for (const own of director.userTexts.slice().sort((a, b) => b.length - a.length))
            rest = rest.split(own).join("")
        return /[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]/.test(rest)
    }
    readonly property var textProperties: ["text", "title", "heading", "message", "caption", "placeholderText",
                                           "label", "sub", "note", "t", "displayText"]
    function leftovers(item, path, out) {
        if (!item)
            return out
        const where = path + "/" + (item.objectName || String(item).replace(/\(.*$/, ""))
        for (const p of textProperties) {
            const v = item[p]
            if (typeof v === "string" && chinese(v))
                out.push(`${where}.${p}: ${v}`)
        }
        const spoken = accessibleTexts.of(item)
        if (spoken.length === 2) {
            if (chinese(spoken[0]))
                out.push(`${where} accessible name: ${spoken[0]}`)
            if (chinese(spoken[1]))
                out.push(`${where} accessible description: ${spoken[1]}`)
        }
        for (const c of Array.from(item.children || []))
            leftovers(c, where, out)
        return out
    }

    function test_windowTitleInEnglish() {
        compare(win.title, "Zelvo Uploader")
        verify(director.english)
    }

    function test_noChineseLeft_data() {
        return director.names.filter(n => n !== "file-chooser").map(s => ({ tag: s }))
    }
    function test_noChineseLeft(row) {
        director.apply(row.tag)
        wait(600)
        // The page and whatever stands over it (questions, menus, tips).
        const root = win.contentItem.parent || win.contentItem
        const left = leftovers(root, "", [])
        verify(left.length === 0, `Chinese left in "${row.tag}":\n  ` + left.join("\n  "))
    }
}
