#include "feed/feed_page.h"

#include <QFile>

namespace tavrena {

namespace {
// The window's client area is 1029 x 700; lane A's caption sits at (8, 56, 1011 x 306),
// lane B's at (8, 368, 1011 x 306), the switch line at (24, 672) in a 16 px bold sans serif.
// The lane digits are 213 px high in their 306 px box.
constexpr char kPage[] = R"HTML(<!DOCTYPE html>
<html lang="cs">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tavrena</title>
<style>
@font-face { font-family: "TavrenaNarrow"; src: url("/font.ttf") format("truetype");
             font-weight: bold; }
html, body { margin: 0; padding: 0; width: 100%; height: 100%; overflow: hidden;
             background: #000000; }
html.transparent, html.transparent body { background: transparent; }
#stage { position: absolute; left: 0; top: 0; }
.lane { position: absolute; left: 0.777%; width: 98.251%; height: 43.714%; margin: 0;
        white-space: pre; overflow: hidden; line-height: 1;
        font-family: "TavrenaNarrow", "Liberation Sans Narrow", "Arial Narrow",
                     "Nimbus Sans Narrow", sans-serif;
        font-weight: bold; font-stretch: condensed; }
#A { top: 8%; }
#B { top: 52.571%; }
#info { position: absolute; left: 2.332%; top: 96%; margin: 0; white-space: pre;
        font-family: "Liberation Sans", Arial, sans-serif; font-weight: bold; }
body.one .lane, body.one #info { display: none; }
body.one #A.chosen, body.one #B.chosen { display: block; left: 0; top: 0; width: 100%;
                                         height: 100%; }
</style>
</head>
<body>
<div id="stage">
<p class="lane" id="A"></p>
<p class="lane" id="B"></p>
<p id="info"></p>
</div>
<script id="picture" type="application/json">@PICTURE@</script>
<script>
"use strict";
(function () {
    const query = new URLSearchParams(location.search);
    const transparent = query.get("bg") === "transparent";
    const one = (query.get("lane") || "").toUpperCase();
    let delay = parseFloat(query.get("delay") || "0");
    if (!(delay > 0)) delay = 0;
    if (delay > 10) delay = 10;
    if (transparent) document.documentElement.classList.add("transparent");
    if (one === "A" || one === "B") {
        document.body.classList.add("one");
        document.getElementById(one).classList.add("chosen");
    }
    const stage = document.getElementById("stage");
    const width = one === "A" || one === "B" ? 1011 : 1029;
    const height = one === "A" || one === "B" ? 306 : 700;
    let scale = 1;

    function fitLane(el) {
        el.style.fontSize = (el.clientHeight * 213 / 306) + "px";
        if (el.scrollWidth > el.clientWidth && el.scrollWidth > 0) {
            el.style.fontSize = (parseFloat(el.style.fontSize) * el.clientWidth /
                                 el.scrollWidth) + "px";
        }
    }
    function layout() {
        scale = Math.min(window.innerWidth / width, window.innerHeight / height);
        stage.style.width = (width * scale) + "px";
        stage.style.height = (height * scale) + "px";
        stage.style.left = ((window.innerWidth - width * scale) / 2) + "px";
        stage.style.top = ((window.innerHeight - height * scale) / 2) + "px";
        document.getElementById("info").style.fontSize = (16 * scale) + "px";
        fitLane(document.getElementById("A"));
        fitLane(document.getElementById("B"));
    }
    // A feed that has said nothing for this long is taken for lost: both lanes turn grey,
    // as the board's do when records stop. The board sends at least a comment every second.
    const lostAfterMs = 2500;
    let shown = null; // the picture on the page, in its own colours
    let heard = performance.now();
    let lost = false;

    function showLane(id, lane) {
        const el = document.getElementById(id);
        const refit = el.textContent !== lane.text;
        el.textContent = lane.text;
        el.style.color = lost ? "#808080" : lane.color;
        el.style.backgroundColor = transparent ? "transparent" : lane.background;
        el.style.visibility = lane.visible ? "visible" : "hidden";
        if (refit) fitLane(el);
    }
    function show(picture) {
        shown = picture;
        showLane("A", picture.A);
        showLane("B", picture.B);
        const info = document.getElementById("info");
        info.textContent = picture.info.text;
        info.style.color = picture.info.color;
    }
    function take(picture) {
        if (delay > 0) setTimeout(function () { show(picture); }, delay * 1000);
        else show(picture);
    }
    function alive() {
        heard = performance.now();
        if (lost) {
            lost = false;
            if (shown) show(shown);
        }
    }
    window.addEventListener("resize", layout);
    layout();
    if (document.fonts) document.fonts.ready.then(layout);
    // The picture of the moment the page was served, so that it never opens empty.
    try { take(JSON.parse(document.getElementById("picture").textContent)); } catch (e) {}

    // The stream, read as it comes: "data:" lines carry pictures, comment lines only say that
    // the board is there. Ended, failed or silent, it is opened again a second later.
    let reading = null;
    let openedAt = 0;
    function open() {
        reading = new AbortController();
        openedAt = performance.now();
        const mine = reading;
        fetch("/events", { cache: "no-store", signal: mine.signal }).then(function (response) {
            if (!response.ok || !response.body) throw new Error("no stream");
            const reader = response.body.getReader();
            const decoder = new TextDecoder();
            let pending = "";
            let data = [];
            function next() {
                return reader.read().then(function (part) {
                    if (part.done) throw new Error("stream ended");
                    alive();
                    pending += decoder.decode(part.value, { stream: true });
                    if (pending.length > 1048576) throw new Error("line too long");
                    let end;
                    while ((end = pending.indexOf("\n")) >= 0) {
                        let line = pending.slice(0, end);
                        pending = pending.slice(end + 1);
                        if (line.endsWith("\r")) line = line.slice(0, -1);
                        if (line === "") {
                            if (data.length) {
                                let picture = null;
                                try { picture = JSON.parse(data.join("\n")); } catch (e) {}
                                if (picture) take(picture);
                            }
                            data = [];
                        } else if (line.startsWith("data:")) {
                            data.push(line.slice(line.startsWith("data: ") ? 6 : 5));
                        }
                    }
                    return next();
                });
            }
            return next();
        }).catch(function () {}).then(function () {
            if (reading === mine) {
                reading = null;
                setTimeout(open, 1000);
            }
        });
    }
    setInterval(function () {
        const now = performance.now();
        if (!lost && now - heard > lostAfterMs) {
            lost = true;
            if (shown) show(shown);
        }
        // A connection that stays silent may be one the network has broken: open another.
        if (reading && now - Math.max(heard, openedAt) > lostAfterMs) {
            const silent = reading;
            reading = null;
            silent.abort();
            setTimeout(open, 1000);
        }
    }, 100);
    open();
})();
</script>
</body>
</html>
)HTML";
} // namespace

QByteArray feedPage(const QByteArray& pictureJson) {
    // Inside a script element only "</" could end it early; "<" occurs only in JSON strings,
    // where \u003c is the same character.
    QByteArray json = pictureJson;
    json.replace('<', "\\u003c");
    QByteArray page(kPage);
    page.replace("@PICTURE@", json);
    return page;
}

QStringList narrowFontCandidates() {
    return {QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Bold.ttf"),
            QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSansNarrow-Bold.ttf"),
            QStringLiteral("/usr/share/fonts/liberation/LiberationSansNarrow-Bold.ttf")};
}

QByteArray loadNarrowFont(const QStringList& candidates) {
    for (const QString& path : candidates) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            if (!bytes.isEmpty())
                return bytes;
        }
    }
    return {};
}

} // namespace tavrena
