"use strict";
(function () {
    const design = @DESIGN@;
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
    const info = document.getElementById("info");
    const width = one === "A" || one === "B" ? design.laneWidth : design.width;
    const height = one === "A" || one === "B" ? design.laneHeight : design.height;

    // A lane on the page: its element, one span a character, and what it shows now.
    function makeLane(id) {
        return { el: document.getElementById(id), chars: [], text: null, color: null,
                 background: null, visible: null };
    }
    const lanes = { A: makeLane("A"), B: makeLane("B") };

    // Whole pixels, so that a digit's strip moves by whole lines.
    function fitLane(lane) {
        const el = lane.el;
        let size = Math.floor(el.clientHeight * design.digits);
        el.style.fontSize = size + "px";
        if (el.scrollWidth > el.clientWidth && el.scrollWidth > 0) {
            size = Math.floor(size * el.clientWidth / el.scrollWidth);
            el.style.fontSize = size + "px";
        }
    }
    function layout() {
        const scale = Math.min(window.innerWidth / width, window.innerHeight / height);
        stage.style.width = (width * scale) + "px";
        stage.style.height = (height * scale) + "px";
        stage.style.left = ((window.innerWidth - width * scale) / 2) + "px";
        stage.style.top = ((window.innerHeight - height * scale) / 2) + "px";
        info.style.fontSize = (design.info * scale) + "px";
        fitLane(lanes.A);
        fitLane(lanes.B);
    }
    function isDigit(c) { return c.length === 1 && c >= "0" && c <= "9"; }
    // One character's span: a digit's cell (its strip placed by its class), or the character.
    function charSpan(c) {
        const span = document.createElement("span");
        if (isDigit(c)) {
            span.className = "d d" + c;
            span.appendChild(document.createElement("b")).textContent = c;
        } else {
            span.textContent = c;
        }
        return span;
    }
    // Writes `text` into the lane's characters; true when its length changed.
    function setText(lane, text) {
        if (lane.text === text) return false;
        const before = lane.text === null ? -1 : lane.chars.length;
        const chars = Array.from(text);
        if (chars.length !== lane.chars.length) {
            lane.el.textContent = "";
            lane.chars = chars.map(function (c) {
                const cell = { c: c, el: charSpan(c) };
                lane.el.appendChild(cell.el);
                return cell;
            });
        } else {
            for (let i = 0; i < chars.length; ++i) {
                const cell = lane.chars[i];
                const c = chars[i];
                if (cell.c === c) continue;
                if (isDigit(c) && isDigit(cell.c)) {
                    cell.el.className = "d d" + c;
                    cell.el.firstChild.textContent = c;
                } else if (!isDigit(c) && !isDigit(cell.c)) {
                    cell.el.textContent = c;
                } else {
                    const el = charSpan(c);
                    lane.el.replaceChild(el, cell.el);
                    cell.el = el;
                }
                cell.c = c;
            }
        }
        lane.text = text;
        return before !== chars.length;
    }
    // A feed that has said nothing for this long is taken for lost: both lanes turn grey,
    // as the board's do when records stop. The board sends at least a comment every second.
    const lostAfterMs = 2500;
    let shown = null; // the picture on the page, in its own colours
    let heard = performance.now();
    let lost = false;
    let infoText = null;
    let infoColor = null;

    function showLane(lane, picture) {
        const refit = setText(lane, picture.text);
        const color = lost ? "#808080" : picture.color;
        if (lane.color !== color) lane.el.style.color = lane.color = color;
        // On a transparent page only black turns transparent: an alert's red stays, a panel
        // behind the digits at the board's rhythm.
        const background =
            transparent && picture.background === "#000000" ? "transparent" : picture.background;
        if (lane.background !== background)
            lane.el.style.backgroundColor = lane.background = background;
        if (lane.visible !== picture.visible) {
            lane.visible = picture.visible;
            lane.el.style.visibility = picture.visible ? "visible" : "hidden";
        }
        if (refit) fitLane(lane);
    }
    function show(picture) {
        shown = picture;
        showLane(lanes.A, picture.A);
        showLane(lanes.B, picture.B);
        if (infoText !== picture.info.text) info.textContent = infoText = picture.info.text;
        if (infoColor !== picture.info.color) info.style.color = infoColor = picture.info.color;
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
        watch();
    }
    // The watch wakes when the silence would reach lostAfterMs, not before: a message that
    // came meanwhile only moves the next wake-up further on.
    let watching = false;
    function watch() {
        if (watching) return;
        watching = true;
        const since = reading ? Math.max(heard, openedAt) : heard;
        setTimeout(function () {
            watching = false;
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
            if (reading || !lost) watch();
        }, Math.max(0, since + lostAfterMs - performance.now()) + 1);
    }
    open();
})();
