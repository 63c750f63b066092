import QtQuick
import QtTest
import ZelvoUploader

TestCase {
    name: "Format"

    function test_frameRate_data() {
        return [
            { tag: "ntsc film", fps: 23.976023976, locale: "C", text: "23.976" },
            { tag: "whole", fps: 30, locale: "C", text: "30" },
            { tag: "ntsc video", fps: 29.97002997, locale: "C", text: "29.97" },
            { tag: "rounds up", fps: 59.9999, locale: "C", text: "60" },
            { tag: "comma locale", fps: 23.976023976, locale: "de_DE", text: "23,976" },
        ]
    }
    function test_frameRate(row) {
        compare(Fmt.fpsText(row.fps, Qt.locale(row.locale)), row.text)
    }

    // Decimal units, as the command line: 1 MB is 10^6 bytes.
    function test_size_data() {
        return [
            { tag: "kilobytes", b: 850000, text: "850 kB" },
            { tag: "one megabyte", b: 1000000, text: "1.0 MB" },
            { tag: "not a mebibyte", b: 1048576, text: "1.0 MB" },
            { tag: "megabytes", b: 312400000, text: "312.4 MB" },
            { tag: "gigabytes", b: 1200000000, text: "1.20 GB" },
            { tag: "nothing", b: NaN, text: "0 kB" },
        ]
    }
    function test_size(row) {
        compare(Fmt.sizeText(row.b), row.text)
        compare(Fmt.speedText(row.b), row.text + "/s")
    }

    function test_duration_data() {
        return [
            { tag: "over an hour", s: 3725.4, text: "1:02:05" },
            { tag: "a minute", s: 65, text: "0:01:05" },
            { tag: "rounds to nearest", s: 59.5, text: "0:01:00" },
            { tag: "nothing", s: 0, text: "0:00:00" },
        ]
    }
    function test_duration(row) {
        compare(Fmt.durationText(row.s), row.text)
    }

    function test_codecName() {
        compare(Fmt.codecName("apcn"), "ProRes")
        compare(Fmt.codecName("ap4h"), "ProRes")
        compare(Fmt.codecName("avc1"), "H.264")
        compare(Fmt.codecName("hvc1"), "HEVC")
        compare(Fmt.codecName("hev1"), "HEVC")
        compare(Fmt.codecName("?"), "?")
    }

    function test_percentDropsTheFraction() {
        compare(Fmt.percent(0.9999), 99)
        compare(Fmt.percent(1), 100)
        compare(Fmt.percent(0.075), 7)
        compare(Fmt.percent(NaN), 0)
        compare(Fmt.percent(Infinity), 0)
    }

    function test_stageNote_data() {
        return [
            { tag: "transcode", action: "转码", f: 0.42, text: "转码 42%" },
            { tag: "upload", action: "上传", f: 0.075, text: "上传 7%" },
            { tag: "rewrap", action: "整理", f: 0.5, text: "整理 50%" },
            { tag: "prepare", action: "准备", f: 0, text: "准备 0%" },
            { tag: "done", action: "上传", f: 1, text: "上传 100%" },
        ]
    }
    function test_stageNote(row) {
        compare(Fmt.stageNote(row.action, row.f), row.text)
    }

    function test_barNeverBelowADot() {
        compare(Fmt.barWidth(300, 0), 6)
        compare(Fmt.barWidth(300, NaN), 6)
        compare(Fmt.barWidth(300, 0.5), 150)
        compare(Fmt.barWidth(300, 1), 300)
    }

    function test_firstFileUrl() {
        compare(Fmt.firstFileUrl(["https://example.com/a.mov", "file:///tmp/b.mov", "file:///tmp/c.mov"]),
                "file:///tmp/b.mov")
        compare(Fmt.firstFileUrl(["https://example.com/a.mov", "http://x/y.mp4"]), "")
        compare(Fmt.firstFileUrl([]), "")
    }

    function test_fileNameAndLink() {
        compare(Fmt.fileName("file:///home/lin/%E5%BD%B1%E7%89%87/a%20b.mov"), "a b.mov")
        compare(Fmt.hostOf("https://tobrin.com:8443/zelvo/studio"), "tobrin.com")
        compare(Fmt.hostOf(""), "")
        compare(Fmt.trimBlanks(" \t片名 \t"), "片名")
        compare(Fmt.trimBlanks("片名\n"), "片名\n")
    }
}
