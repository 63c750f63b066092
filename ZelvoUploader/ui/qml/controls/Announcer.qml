import QtQuick

// A live line for screen readers: a status (or, for errors, an alert) whose
// name is the latest news. Orca reads out a change of its name; nothing of it
// is drawn. `say` puts the same words out again when they repeat.
Item {
    id: a
    property bool alert: false
    property string text
    width: 1
    height: 1
    Accessible.role: alert ? Accessible.AlertMessage : Accessible.StatusBar
    Accessible.name: text
    readonly property bool decoration: true

    function say(words) {
        // The same words twice still count as news: clear, then set.
        if (words === text)
            text = ""
        text = words
    }
}
