import QtQuick

// Stands in for the application model: the same property names, operations
// that only record that they were called. Lets every screen be shown in every
// state without a site.
QtObject {
    id: standIn
    // The stand-in speaks the window's language where the model would.
    property bool english: false
    property string server: "https://tobrin.com"
    property var api: ({ base: "https://tobrin.com", host: "tobrin.com" })
    property bool signedIn: false
    property var user: null
    property string email: ""
    property bool busy: false
    property string error: ""
    property var projects: []
    property string projectId: ""
    property string file: ""
    property var info: null
    property string name: ""
    property string thumbUrl: ""
    property bool checked: false
    property var picked: [1080, 720]
    property bool rawOriginal: false
    property bool running: false
    property string stage: ""
    property string stageAction: ""
    property string aheadAction: ""
    property real fraction: 0
    property var result: null
    property string unfinished: ""
    property var unfinishedUploads: []
    property string mismatch: ""
    property var steps: ["原画"]
    property int current: 0
    property real overall: 0
    property real overallSent: 0
    property var transfer: ({ sending: false, sent: 0, total: 0, speed: -1, left: -1, jobLeft: -1 })
    property string studioURL: "https://tobrin.com/zelvo/studio"
    readonly property string defaultHost: "tobrin.com"
    // As the model offers them: ladder steps below the file's short side.
    readonly property var offered: info ? [2160, 1440, 1080, 720, 540].filter(q => q < info.shortSide) : []

    // A list of films: `films` is a ListModel in tests that show one.
    property var films: null
    property bool listed: false
    property string listNote: ""
    property string listPosition: ""
    property int listRow: -1
    property string watchFolder: ""
    property string watchProject: ""
    // The speed limit, connections and pause (LinkSettings).
    property QtObject link: QtObject {
        property bool paused: false
        property bool limited: false
        property real limitMB: 2
        property bool daytimeOnly: false
        property int connections: 16
        readonly property int mostConnections: 64
        readonly property string limitText: !limited ? (standIn.english ? "No speed limit" : "不限速")
              : (daytimeOnly ? "08:00–19:00 " : "") + (standIn.english ? "limit " : "限速 ") + limitMB + " MB/s"
        function pause() { paused = true }
        function resume() { paused = false }
    }
    signal filmStarted(int row, string text)
    signal filmFinished(int row, string text)

    property var calls: []
    function note(what) { calls = calls.concat([what]) }

    function connectToSite() { note("connect") }
    function login(password) { note("login:" + password) }
    function logout() { note("logout") }
    function newProject(title) { note("newProject:" + title) }
    function open(url) { note("open:" + url) }
    function openFiles(urls) { note("openFiles:" + urls.join(",")) }
    function addFiles(urls) { note("addFiles:" + urls.join(",")) }
    function removeFilm(row) { note("removeFilm:" + row) }
    function cancelFilm(row) { note("cancelFilm:" + row) }
    function setWatch(folder, project) { note("setWatch:" + folder + ":" + project) }
    function start() { note("start") }
    function cancel() { note("cancel") }
    function reset() { note("reset") }
    function resumeUnfinished(id) { note("resumeUnfinished:" + id) }
    function dropUnfinished(id) { note("dropUnfinished:" + (id || "")) }
    function continueAsItWas() { note("continueAsItWas"); mismatch = "" }
    function startOver() { note("startOver"); mismatch = "" }
    function keepChoosing() { note("keepChoosing"); mismatch = "" }
    function pick(q, on) {
        note("pick:" + q + ":" + on)
        const rest = picked.filter(x => x !== q)
        picked = on ? rest.concat([q]) : rest
    }
}
