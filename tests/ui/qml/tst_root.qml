import QtQuick
import QtTest
import ZelvoUploader
import ZelvoUploader.StandIn

// Which screen the window shows for each session state, and the start-up order.
TestCase {
    id: tc
    name: "Root"
    width: 860; height: 548
    visible: true
    when: windowShown

    // The stand-ins live as long as the test case: the views over them go first.
    Component { id: standIn; StandIn {} }
    Component { id: updater; StandInUpdater {} }
    Component { id: rootView; RootView { width: 860; height: 548 } }

    function make(props) {
        const m = standIn.createObject(tc, props || {})
        const u = createTemporaryObject(updater, tc)
        const root = createTemporaryObject(rootView, tc, { model: m, session: m.session, film: m.film, run: m.run, resume: m.resume, watch: m.watch, link: m.link, holds: m.holds, u: u })
        return { m: m, u: u, root: root }
    }

    function test_screenForSessionState_data() {
        return [
            { tag: "starting", props: { "session.checked": false, "session.signedIn": false }, screen: "" },
            { tag: "signed out", props: { "session.checked": true }, screen: "login" },
            { tag: "signed in", props: { "session.checked": true, "session.signedIn": true }, screen: "upload" },
            { tag: "signed in before check", props: { "session.checked": false, "session.signedIn": true }, screen: "upload" },
        ]
    }
    function test_screenForSessionState(row) {
        const t = make(row.props)
        compare(t.root.screen, row.screen)
        const loader = findChild(t.root, "screen")
        compare(loader.item === null, row.screen === "")
    }

    function test_startUpChecksSessionThenRelease() {
        const t = make({ "session.checked": false })
        compare(t.m.calls, ["connect"])
        compare(t.u.checks, 0)            // not before the session check has ended
        t.m.session.checked = true
        compare(t.u.checks, 1)
        t.m.session.checked = false; t.m.session.checked = true
        compare(t.u.checks, 1)            // once per appearance
    }

    function test_noReleaseCheckWithoutAnAddress() {
        const t = make({ "session.checked": false, "session.studioURL": "" })
        t.m.session.checked = true
        compare(t.u.checks, 0)
    }

    function test_signOutBringsTheFormBack() {
        const t = make({ "session.checked": true, "session.signedIn": true })
        compare(t.root.screen, "upload")
        t.m.session.signedIn = false
        compare(t.root.screen, "login")
    }

    function test_creatorPanelTexts_data() {
        return [
            { tag: "pending", creator: "pending", title: "阿青，你的创作者申请还在审核中",
              note: "网站所有者批准后，回到这里点“重新检查”。" },
            { tag: "none", creator: null, title: "阿青，这个账号还不是创作者",
              note: "在网页的“我是创作者”里提交申请，批准后就能上传。" },
            { tag: "capitalised", creator: "Approved", title: "阿青，这个账号还不是创作者",
              note: "在网页的“我是创作者”里提交申请，批准后就能上传。" },
        ]
    }
    function test_creatorPanelTexts(row) {
        const t = make({ "session.checked": true, "session.user": { id: "u", email: "e", name: "阿青", creator: row.creator, isCreator: false } })
        const login = findChild(t.root, "screen").item
        verify(findChild(login, "creatorPanel").visible)
        verify(!findChild(login, "signInForm").visible)
        compare(findChild(login, "panelTitle").text, row.title)
        compare(findChild(login, "panelNote").text, row.note)
        // Switching account clears the user in the model, which brings the form back.
        t.m.session.user = null
        verify(findChild(login, "signInForm").visible)
    }
}
