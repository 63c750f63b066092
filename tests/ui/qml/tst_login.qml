import QtQuick
import QtTest
import ZelvoUploader
import ZelvoUploader.StandIn

TestCase {
    id: tc
    name: "Login"
    width: 860; height: 548
    visible: true
    when: windowShown

    // The stand-ins live as long as the test case: the views over them go first.
    Component { id: standIn; StandIn {} }
    Component { id: loginView; LoginView { width: 860; height: 548 } }

    function make(props) {
        const m = standIn.createObject(tc, Object.assign({ "session.checked": true }, props || {}))
        const v = createTemporaryObject(loginView, tc, { model: m, session: m.session })
        return { m: m, v: v, button: findChild(v, "signIn") }
    }

    function test_signInButtonRule_data() {
        return [
            { tag: "all there", email: "a@b.c", pw: "x", busy: false, enabled: true },
            { tag: "no password", email: "a@b.c", pw: "", busy: false, enabled: false },
            { tag: "no e-mail", email: "", pw: "x", busy: false, enabled: false },
            { tag: "busy", email: "a@b.c", pw: "x", busy: true, enabled: false },
            { tag: "blank e-mail still enables", email: "   ", pw: "x", busy: false, enabled: true },
        ]
    }
    function test_signInButtonRule(row) {
        const t = make({ "session.email": row.email, busy: row.busy })
        t.v.pw = row.pw
        compare(t.button.enabled, row.enabled)
        compare(t.button.busy, row.busy)
    }

    function test_returnInPasswordSignsIn() {
        const t = make({ "session.email": "a@b.c" })
        const field = findChild(t.v, "passwordField")
        field.forceActiveFocus()
        keyClick("s"); keyClick("e"); keyClick("c")
        compare(t.v.pw, "sec")
        keyClick(Qt.Key_Return)
        compare(t.m.calls, ["login:sec"])
        // A failed attempt keeps the password; a creator sign-in clears it.
        compare(t.v.pw, "sec")
        t.m.session.signedIn = true
        compare(t.v.pw, "")
    }

    function test_typingWritesTheModel() {
        const t = make()
        findChild(t.v, "emailField").forceActiveFocus()
        keyClick("a")
        compare(t.m.session.email, "a")
    }

    function test_siteButtonAndLinks() {
        const t = make()
        const site = findChild(t.v, "siteButton")
        compare(site.text, "tobrin.com")
        verify(findChild(t.v, "register").visible)
        // An address that does not parse: no links, and the button says 网站.
        t.m.session.studioURL = ""
        compare(site.text, "网站")
        verify(!findChild(t.v, "register").visible)
        t.m.session.studioURL = "https://films.example.org/zelvo/studio"
        compare(site.text, "films.example.org")
        // The button flips the site field and then reads 收起.
        verify(!t.v.editSite)
        mouseClick(site)
        verify(t.v.editSite)
        compare(site.text, "收起")
        compare(findChild(t.v, "siteField").placeholderText, "tobrin.com")
    }

    function test_errorLineShowsAndWraps() {
        const t = make({ "session.email": "a@b.c" })
        const line = findChild(t.v, "errorLine")
        verify(!line.visible)
        const before = t.button.mapToItem(t.v, 0, 0).y
        t.m.error = "一段很长很长的错误说明，长到一行放不下，必须折到第二行甚至第三行才能完整地显示出来。"
        verify(line.visible)
        tryVerify(() => line.height > 30)
        tryVerify(() => t.button.mapToItem(t.v, 0, 0).y >= before + line.height / 2 - 1)
    }

    // Typing works at once; Return moves on or signs in; Esc folds the site field.
    function test_keyboard_data() {
        return [
            { tag: "nothing remembered", email: "", first: "emailField" },
            { tag: "e-mail remembered", email: "lin@example.com", first: "passwordField" },
        ]
    }
    function test_keyboard(row) {
        const t = make({ "session.email": row.email })
        tryVerify(() => findChild(t.v, row.first).activeFocus)
        if (row.email.length === 0) {
            keyClick("a")
            compare(t.m.session.email, "a")
            keyClick(Qt.Key_Return)
            verify(findChild(t.v, "passwordField").activeFocus)
        }
        keyClick("x")
        compare(t.v.pw, "x")
        t.v.editSite = true
        keyClick(Qt.Key_Escape)
        verify(!t.v.editSite)
        keyClick(Qt.Key_Return)
        compare(t.m.calls, ["login:x"])
    }

    // However crowded the form, the footer stays in the window, so the site
    // field can always be folded away again.
    function test_footerStaysReachable() {
        const t = make({ "session.email": "a@b.c" })
        t.v.topClear = 76
        t.v.editSite = true
        t.m.error = "服务器出错（500）：Internal Server Error. Traceback (most recent call last): File app.py, line 812, in complete_upload; StorageError: part 17 missing from bucket after 3 attempts; StorageError: part 17 missing"
        const site = findChild(t.v, "siteButton")
        tryVerify(() => site.mapToItem(t.v, 0, 0).y + site.height <= t.v.height - 8)
        mouseClick(site)
        verify(!t.v.editSite)
    }
}
