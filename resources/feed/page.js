"use strict";
(function () {
    const design = @DESIGN@;
    // Set in the page installed as a file: where its board is unless ?board= says.
    const file = @FILE@;
    // "?bg=#00ff00" typed as it is puts the colour, and what follows it, in the fragment:
    // it is read back from there.
    let search = location.search;
    if (/[?&]bg=$/.test(search) && location.hash.length > 1)
        search += "%23" + location.hash.slice(1);
    const query = new URLSearchParams(search);
    const bg = (query.get("bg") || "").toLowerCase();
    const transparent = bg === "transparent";
    const chroma = /^#?[0-9a-f]{6}$/.test(bg) ? "#" + bg.replace("#", "") : null;
    // What is black on the board lets through what lies behind: nothing, or the key colour.
    const keyed = transparent || chroma !== null;
    const outlined = query.has("outline") ? query.get("outline") === "1" : transparent;
    const bar = query.get("layout") === "bar";
    const one = (query.get("lane") || "").toUpperCase();
    const single = one === "A" || one === "B";
    let delay = parseFloat(query.get("delay") || "0");
    if (!(delay > 0)) delay = 0;
    if (delay > 10) delay = 10;
    const board = file ? (query.get("board") || file.board).replace(/\/+$/, "") : "";
    const root = document.documentElement;
    const body = document.body;
    if (transparent) root.classList.add("transparent");
    if (chroma) {
        root.classList.add("keyed-colour");
        root.style.background = body.style.background = chroma;
    }
    if (outlined) root.classList.add("outline");
    if (query.get("info") === "0") body.classList.add("noinfo");
    if (bar) body.classList.add("bar");
    if (single) {
        body.classList.add("one");
        document.getElementById(one).classList.add("chosen");
    }
    if (file) {
        // A page from a file reaches its board's font only by script (fontFromBoard).
        const sheet = document.styleSheets[0];
        for (let i = sheet.cssRules.length - 1; i >= 0; --i)
            if (sheet.cssRules[i] instanceof CSSFontFaceRule) sheet.deleteRule(i);
    }
    const stage = document.getElementById("stage");
    const info = document.getElementById("info");
    const grey = "#808080";

    // A lane on the page: its caption's element, the box that takes its background (the
    // caption itself, or its part of the bar), one span a character, and what it shows now.
    function makeLane(id) {
        const el = document.getElementById(id);
        return { id: id, el: el, box: el, chars: [], text: null, color: null, background: null,
                 visible: null, parts: null, name: null };
    }
    const lanes = { A: makeLane("A"), B: makeLane("B") };

    // The bar: a part a lane (or the chosen lane's alone), each its letter, a place for the
    // climber's name and team or what befell the run, and the time.
    function makePart(lane) {
        const part = document.createElement("div");
        part.className = "part";
        part.id = "part" + lane.id;
        const add = function (parent, className) {
            const el = parent.appendChild(document.createElement("div"));
            el.className = className;
            return el;
        };
        const letter = add(part, "letter");
        letter.textContent = lane.id;
        const who = add(part, "who");
        lane.parts = { letter: letter, name: add(who, "bar-name"), team: add(who, "bar-team"),
                       note: add(who, "bar-note"), shown: {} };
        lane.el.className = "time";
        part.appendChild(lane.el);
        lane.box = part;
        return part;
    }
    if (bar) {
        const holder = document.getElementById("bar");
        (single ? [one] : ["A", "B"]).forEach(function (id) {
            holder.appendChild(makePart(lanes[id]));
        });
    }

    // Whole pixels, so that a digit's strip moves by whole lines.
    function fitLane(lane) {
        if (bar) return; // the bar is sized by the page's width, in its style
        if (single) {
            if (lane.id === one) fitAlone(lane);
            placeName(lane);
            return;
        }
        const el = lane.el;
        let size = Math.floor(el.clientHeight * design.digits);
        el.style.fontSize = size + "px";
        if (el.scrollWidth > el.clientWidth && el.scrollWidth > 0) {
            size = Math.floor(size * el.clientWidth / el.scrollWidth);
            el.style.fontSize = size + "px";
        }
        placeName(lane);
    }
    // In an event, the climber's line stands as on the board: in the band under the digits'
    // baseline (which digits never use), from the lane's left edge with a small indent, its
    // type seven tenths of the band, at most design.nameMax; too long for the lane, it ends
    // in an ellipsis.
    function placeName(lane) {
        const name = lane.name;
        if (!name || (single && lane.id !== one)) return;
        const el = lane.el;
        const mark = el.appendChild(document.createElement("span"));
        mark.className = "baseline";
        const base = mark.getBoundingClientRect().top;
        el.removeChild(mark);
        const box = el.getBoundingClientRect();
        const origin = stage.getBoundingClientRect();
        const scale = box.height / design.laneHeight;
        const band = box.bottom - base;
        const size = Math.max(8 * scale, Math.min(band * 0.7, design.nameMax * scale));
        const indent = design.nameIndent * scale;
        // A lane alone stands in a margin of its own: the line starts where its digits do.
        const margin = parseFloat(el.style.paddingLeft) || 0;
        name.style.fontSize = size + "px";
        name.style.padding = "0 " + indent + "px";
        name.style.maxWidth = Math.max(0, box.width - 2 * margin - 2 * indent) + "px";
        name.style.left = (box.left + margin - origin.left) + "px";
        name.style.top = (base - origin.top + Math.max(0, (band - size * 1.15) / 4)) + "px";
    }
    // The width of what an element holds, overflow included.
    function contentWidth(el) {
        const range = document.createRange();
        range.selectNodeContents(el);
        return range.getBoundingClientRect().width;
    }
    // One lane alone: its caption as large as in the board's lane scaled to the page (or as
    // wide as the page allows), in the middle of the page, in a box round it with the room
    // the board's lane has above and below its digits on every side.
    function fitAlone(lane) {
        const el = lane.el;
        const pageWidth = window.innerWidth;
        const pageHeight = window.innerHeight;
        const scale = Math.min(pageWidth / design.laneWidth, pageHeight / design.laneHeight);
        let size = Math.floor(design.laneHeight * scale * design.digits);
        const room = Math.floor((design.laneHeight * scale - size) / 2);
        el.style.padding = room + "px";
        el.style.width = pageWidth + "px";
        el.style.fontSize = size + "px";
        let wide = contentWidth(el);
        if (wide > pageWidth - 2 * room) {
            size = Math.floor(size * (pageWidth - 2 * room) / wide);
            el.style.fontSize = size + "px";
            wide = contentWidth(el);
        }
        wide = Math.min(pageWidth - 2 * room, Math.ceil(wide));
        el.style.width = wide + "px";
        el.style.height = size + "px";
        el.style.left = Math.floor((pageWidth - wide) / 2 - room) + "px";
        el.style.top = Math.floor((pageHeight - size) / 2 - room) + "px";
    }
    function layout() {
        if (single || bar) {
            stage.style.left = stage.style.top = "0px";
            stage.style.width = window.innerWidth + "px";
            stage.style.height = window.innerHeight + "px";
        } else {
            const scale = Math.min(window.innerWidth / design.width,
                                   window.innerHeight / design.height);
            stage.style.width = (design.width * scale) + "px";
            stage.style.height = (design.height * scale) + "px";
            stage.style.left = ((window.innerWidth - design.width * scale) / 2) + "px";
            stage.style.top = ((window.innerHeight - design.height * scale) / 2) + "px";
            info.style.fontSize = (design.info * scale) + "px";
        }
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
    // Writes `text` into the lane's characters; true when its length changed, or (for a lane
    // alone, whose box is as wide as its caption) a character that is no digit.
    function setText(lane, text) {
        if (lane.text === text) return false;
        let reshaped = false;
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
                reshaped = reshaped || !isDigit(c) || !isDigit(cell.c);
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
        return before !== chars.length || (single && reshaped);
    }
    // A feed that has said nothing for this long is taken for lost: both lanes turn grey,
    // as the board's do when records stop. The board sends at least a comment every second.
    const lostAfterMs = 2500;
    let shown = null; // the picture on the page, in its own colours
    let heard = performance.now();
    let lost = false;
    let infoText = null;
    let infoColor = null;

    // The caption without its lane letter, for the bar that shows the letter apart.
    function timeOf(lane, text) {
        return text.startsWith(lane.id + " ") ? text.slice(2) : text;
    }
    function setPart(lane, which, text) {
        if (lane.parts.shown[which] === text) return;
        lane.parts.shown[which] = text;
        lane.parts[which].textContent = text;
    }
    // The bar's parts that an event brings, when the feed carries them: the climber
    // ("athlete": name, team) and the heat's result ("result": status, place). The winner's
    // time (place 1) is marked; a run that did not finish, or a false start (also from the
    // lane's state, before any result), is written out.
    function athleteOf(picture) {
        return picture.athlete && typeof picture.athlete === "object" ? picture.athlete : {};
    }
    function resultOf(picture) {
        return picture.result && typeof picture.result === "object" ? picture.result : null;
    }
    // What the board writes of a run that did not end in a time.
    const falseStartText = "CHYBNÝ START";
    const notFinishedText = "nedokončeno";
    function showParts(lane, picture) {
        const athlete = athleteOf(picture);
        const result = resultOf(picture) || {};
        setPart(lane, "name", athlete.name ? String(athlete.name) : "");
        setPart(lane, "team", athlete.team ? String(athlete.team) : "");
        let note = "";
        if (result.status === "false start" || picture.state === "false start")
            note = falseStartText;
        else if (result.status === "did not finish")
            note = notFinishedText;
        setPart(lane, "note", note);
        const winner = result.place === 1;
        if (lane.parts.shown.winner !== winner) {
            lane.parts.shown.winner = winner;
            lane.box.classList.toggle("winner", winner);
        }
    }
    // The climber's line of a lane on the board's page (and one lane's), as the board writes
    // it and in its colours: the lane's colour while the heat runs; the winner white and bold
    // with its place, the other place grey, a lane without a place grey once the heat is
    // decided; a false start white and bold on red.
    function showName(lane, picture, other) {
        if (single && lane.id !== one) return;
        const athlete = athleteOf(picture);
        const result = resultOf(picture);
        let line = athlete.name ? String(athlete.name) : "";
        if (line && athlete.team) line += " · " + String(athlete.team);
        let ink = lane.id === "A" ? "#ffff00" : "#00ff00";
        let bold = false;
        let red = false;
        if (line && result) {
            const decided = !athleteOf(other).name || resultOf(other) !== null;
            if (result.status === "false start") {
                line = falseStartText + " · " + line;
                ink = "#ffffff";
                bold = red = true;
            } else if (result.status === "did not finish") {
                line += " · " + notFinishedText;
                if (decided) ink = grey;
            } else if (result.place) {
                line = result.place + ". " + line;
                ink = result.place === 1 ? "#ffffff" : grey;
                bold = result.place === 1;
            } else if (decided) {
                ink = grey;
            }
        }
        const look = line + "|" + ink + "|" + bold + "|" + red;
        if (!lane.name) {
            if (!line) return;
            lane.name = stage.appendChild(document.createElement("p"));
            lane.name.className = "name";
            lane.name.id = "name" + lane.id;
            lane.nameLook = null;
            placeName(lane);
        }
        if (lane.nameLook === look) return;
        lane.nameLook = look;
        const name = lane.name;
        name.textContent = line;
        name.style.display = line ? "block" : "none";
        name.style.color = ink;
        name.style.fontWeight = bold ? "bold" : "normal";
        name.style.backgroundColor = red ? "#ff0000" : "transparent";
    }
    function showLane(lane, picture) {
        const refit = setText(lane, bar ? timeOf(lane, picture.text) : picture.text);
        const color = lost ? grey : picture.color;
        if (lane.color !== color) {
            lane.el.style.color = lane.color = color;
            if (lane.parts) lane.parts.letter.style.backgroundColor = color;
        }
        // Where the page lets through what lies behind it only black does: an alert's red
        // stays, a panel behind the digits at the board's rhythm. The bar keeps its own
        // panel but for the red.
        let background = picture.background;
        if (bar) background = background === "#000000" ? "" : background;
        else if (keyed && background === "#000000") background = "transparent";
        if (lane.background !== background)
            lane.box.style.backgroundColor = lane.background = background;
        if (lane.visible !== picture.visible) {
            lane.visible = picture.visible;
            lane.box.style.visibility = picture.visible ? "visible" : "hidden";
        }
        if (lane.parts) showParts(lane, picture);
        if (refit) fitLane(lane);
    }
    function show(picture) {
        if (!picture || !picture.A || !picture.B || !picture.info) return;
        shown = picture;
        showLane(lanes.A, picture.A);
        showLane(lanes.B, picture.B);
        if (!bar) {
            showName(lanes.A, picture.A, picture.B);
            showName(lanes.B, picture.B, picture.A);
        }
        if (infoText !== picture.info.text) info.textContent = infoText = picture.info.text;
        if (infoColor !== picture.info.color) info.style.color = infoColor = picture.info.color;
    }
    function take(picture) {
        if (delay > 0) setTimeout(function () { show(picture); }, delay * 1000);
        else show(picture);
    }
    // The page installed as a file asks its board for the font once the board answers.
    let fontAsked = false;
    function fontFromBoard() {
        if (!file || fontAsked || !window.FontFace) return;
        fontAsked = true;
        fetch(board + "/font.ttf", { cache: "no-store" }).then(function (response) {
            if (!response.ok) throw new Error("no font");
            return response.arrayBuffer();
        }).then(function (bytes) {
            const face = new FontFace("TavrenaNarrow", bytes, { weight: "bold" });
            document.fonts.add(face);
            return face.load();
        }).then(layout).catch(function () { fontAsked = false; });
    }
    function alive() {
        heard = performance.now();
        fontFromBoard();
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
        fetch(board + "/events", { cache: "no-store", signal: mine.signal }).then(function (response) {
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
