import QtQuick

// Stands in for the self-update state object.
QtObject {
    property var available: null
    property string state: ""
    property bool working: false
    property bool systemPackage: false
    property int installs: 0
    property int checks: 0
    function install() { installs += 1 }
    function check() { checks += 1 }
}
