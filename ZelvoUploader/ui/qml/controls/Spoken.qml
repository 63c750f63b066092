import QtQuick

// What a screen reader finds where its parent draws text: a face with a role
// and a name laid over the parent. Text items always read as plain text, so
// a heading or a live line needs one of these (and the Text itself ignored).
// Use: Text { id: t; Accessible.ignored: true; Spoken { role: Accessible.Heading; name: t.text } }
Item {
    property int role: Accessible.StaticText
    property string name
    property string description
    anchors.fill: parent
    Accessible.role: role
    Accessible.name: name
    Accessible.description: description
    // Not part of the layout a window check measures.
    readonly property bool decoration: true
}
