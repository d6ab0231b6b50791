// The page in a real browser: headless Chromium, driven by Playwright, plays
// the page by clicks as a person does, and every reply of the engine in the
// page must be legal and the same as the native engine's to the same lines.
//
//   node web/test/browser_test.mjs --tolvane NATIVE --engine DIR
//
// NATIVE is the native tolvane; DIR the npm package's folder, which the page
// loads the engine from. Chromium is the one on PATH, or $CHROMIUM.
import {spawn, execFileSync} from "node:child_process"
import {once} from "node:events"
import fs from "node:fs"
import os from "node:os"
import path from "node:path"
import readline from "node:readline"
import {fileURLToPath} from "node:url"
import {Chess} from "chess.js"
import {chromium} from "playwright-core"

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..")
// Long enough for a slow machine, short enough that a hang is seen.
const WAIT_MS = 60000
const GAME_MOVES = 20
// Where the native engines write their logs.
const LOG_DIR = fs.mkdtempSync(path.join(os.tmpdir(), "tolvane-browser-test-"))

function readArguments() {
    const values = {}
    const args = process.argv.slice(2)
    for (let at = 0; at + 1 < args.length; at += 2) {
        values[args[at].replace(/^--/, "")] = args[at + 1]
    }
    if (!values.tolvane || !values.engine) {
        console.error("usage: browser_test.mjs --tolvane NATIVE --engine DIR")
        process.exit(2)
    }
    return values
}

function findChromium() {
    if (process.env.CHROMIUM) {
        return process.env.CHROMIUM
    }
    return execFileSync("sh", ["-c", "command -v chromium"], {encoding: "utf8"}).trim()
}

// A native engine on pipes, asked one line at a time: each answer is the
// reply line that starts with the prefix given.
function startNative(program) {
    const child = spawn(program, ["--uci"], {cwd: LOG_DIR, stdio: ["pipe", "pipe", "inherit"]})
    const lines = readline.createInterface({input: child.stdout})
    const waiting = []
    const replies = []
    lines.on("line", (line) => {
        replies.push(line)
        if (waiting.length && line.startsWith(waiting[0].prefix)) {
            waiting.shift().resolve(line)
        }
    })
    return {
        replies,
        send(line) {
            child.stdin.write(line + "\n")
        },
        ask(line, prefix) {
            return new Promise((resolve) => {
                waiting.push({prefix, resolve})
                child.stdin.write(line + "\n")
            })
        },
        async quit() {
            child.stdin.end("quit\n")
            await once(child, "exit")
        },
    }
}

// The lines that a page sent, sent to a fresh native engine as the page sent
// them (the next after each answer); returns its "bestmove" lines.
async function replayNatively(program, sent) {
    const native = startNative(program)
    const bestMoves = []
    for (const line of sent) {
        if (line === "go") {
            bestMoves.push(await native.ask(line, "bestmove "))
        } else if (line === "isready") {
            await native.ask(line, "readyok")
        } else if (line === "uci") {
            await native.ask(line, "uciok")
        } else {
            native.send(line)
        }
    }
    await native.quit()
    return bestMoves
}

function startServer(extra) {
    const server = spawn(path.join(ROOT, "scripts", "serve-web"), ["--port", "0", ...extra],
        {stdio: ["ignore", "pipe", "inherit"]})
    return new Promise((resolve, reject) => {
        server.on("exit", (code) => reject(new Error(`serve-web ended with ${code}`)))
        readline.createInterface({input: server.stdout}).once("line", (url) => resolve({server, url}))
    })
}

let failures = 0
function check(isTrue, what) {
    if (!isTrue) {
        failures += 1
        console.log("FAILED: " + what)
    }
}

async function waitForTurn(page) {
    await page.waitForFunction(() => ["your-move", "over"].includes(document.body.dataset.state),
        null, {timeout: WAIT_MS})
}

async function countBestMoves(page) {
    return page.evaluate(() => window.tolvaneSession.received.filter((line) => line.startsWith("bestmove ")).length)
}

// After the player's move: the engine's answer, once the page shows it.
async function waitForAnswer(page, bestMovesBefore) {
    await page.waitForFunction((count) => document.body.dataset.state === "over" ||
        window.tolvaneSession.received.filter((line) => line.startsWith("bestmove ")).length > count,
    bestMovesBefore, {timeout: WAIT_MS})
    await waitForTurn(page)
}

async function clickMove(page, uci) {
    await page.click(`#board [data-square="${uci.slice(0, 2)}"]`)
    await page.click(`#board [data-square="${uci.slice(2, 4)}"]`)
}

async function getSession(page) {
    return page.evaluate(() => ({sent: [...window.tolvaneSession.sent],
        received: [...window.tolvaneSession.received]}))
}

// Each engine reply in the page legal in the position it was asked about,
// and the native engine's answer to the same lines.
async function checkReplies(page, program, fen, what) {
    const session = await getSession(page)
    const pageBest = session.received.filter((line) => line.startsWith("bestmove "))
    let asked = null
    let answered = 0
    for (const line of session.sent) {
        if (line.startsWith("position ")) {
            asked = new Chess(fen)
            const moves = line.split(" moves ")[1]
            for (const move of moves ? moves.split(" ") : []) {
                asked.move({from: move.slice(0, 2), to: move.slice(2, 4), promotion: move[4]})
            }
        } else if (line === "go" && answered < pageBest.length) {
            const move = pageBest[answered++].split(" ")[1]
            check(asked.moves({verbose: true}).some((legal) => legal.lan === move),
                `${what}: the engine's reply ${move} is legal in ${asked.fen()}`)
        }
    }
    const native = await replayNatively(program, session.sent)
    check(JSON.stringify(native) === JSON.stringify(pageBest),
        `${what}: the page's engine answered as the native one\n  page:   ${pageBest.join(", ")}\n  native: ${native.join(", ")}`)
    return session
}

async function playGame(browser, url, program) {
    const page = await browser.newPage()
    await page.goto(url)
    await waitForTurn(page)
    await page.selectOption("#level", "700")
    await page.selectOption("#colour", "w")
    await page.click("#new-game")
    await waitForTurn(page)
    // The player's moves: the native engine's own, at full strength, two plies deep.
    const player = startNative(program)
    await player.ask("uci", "uciok")
    const game = new Chess()
    let moves = 0
    while (moves < GAME_MOVES && !game.isGameOver()) {
        const history = game.history({verbose: true}).map((move) => move.lan)
        const answer = await player.ask("position startpos" +
            (history.length ? " moves " + history.join(" ") : "") + "\ngo depth 2", "bestmove ")
        const move = answer.split(" ")[1]
        // A level changed in the middle of the game counts from the next move on.
        if (moves === GAME_MOVES / 2) {
            await page.selectOption("#level", "500")
        }
        const before = await countBestMoves(page)
        await clickMove(page, move)
        game.move({from: move.slice(0, 2), to: move.slice(2, 4), promotion: move[4]})
        await waitForAnswer(page, before)
        moves += 1
        if (!game.isGameOver()) {
            const session = await getSession(page)
            const reply = session.received.filter((line) => line.startsWith("bestmove ")).at(-1).split(" ")[1]
            game.move({from: reply.slice(0, 2), to: reply.slice(2, 4), promotion: reply[4]})
        }
    }
    await player.quit()
    check(moves === GAME_MOVES, `a game of ${GAME_MOVES} moves was played by clicks (${moves})`)
    const session = await checkReplies(page, program, new Chess().fen(), "the game")
    const lastGo = session.sent.lastIndexOf("go")
    check(session.sent.indexOf("setoption name UCI_Elo value 700") >= 0 &&
        session.sent.indexOf("setoption name UCI_Elo value 500") >= 0 &&
        session.sent.indexOf("setoption name UCI_Elo value 500") < lastGo &&
        session.sent.lastIndexOf("setoption name UCI_Elo value 700") < session.sent.indexOf("setoption name UCI_Elo value 500"),
        "the level chosen at the start, and the one chosen in the game from then on, were set")
    const shown = await page.$$eval("#moves li", (items) => items.length)
    check(shown === Math.ceil(game.history().length / 2), "the page lists the game's moves")
    await page.close()
}

async function playFromPosition(browser, url, program, fen, clicks, what) {
    const page = await browser.newPage()
    await page.goto(url + "?fen=" + encodeURIComponent(fen))
    await waitForTurn(page)
    const before = await countBestMoves(page)
    for (const selector of clicks) {
        await page.click(selector)
    }
    await waitForAnswer(page, before)
    await checkReplies(page, program, fen, what)
    return {status: await page.textContent("#status"), page}
}

const {tolvane, engine} = readArguments()
const isolated = await startServer(["--engine", engine])
const plain = await startServer(["--engine", engine, "--no-isolation"])
const browser = await chromium.launch({
    executablePath: findChromium(),
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync"],
})
try {
    await playGame(browser, isolated.url, tolvane)

    // Promotion: the dialog's knight, and the engine's answer to it.
    const promotion = await playFromPosition(browser, isolated.url, tolvane, "8/P6k/7p/8/8/8/8/K7 w - - 0 1",
        ['#board [data-square="a7"]', '#board [data-square="a8"]', '#board .promotion-dialog-button[data-piece="wn"]'],
        "a promotion")
    const promoted = await getSession(promotion.page)
    check(promoted.sent.some((line) => line.endsWith("moves a7a8n")), `the knight chosen was promoted to (${promoted.sent.join("; ")})`)
    check(await promotion.page.$('#board [data-square="a8"][data-piece="wn"]') !== null, "the board shows the knight")
    await promotion.page.close()

    // The game's end: a mate, and a draw by the rules.
    for (const [fen, from, to, wanted] of [
        ["7k/8/6K1/8/8/8/8/R7 w - - 0 1", "a1", "a8", "1-0: White mates"],
        ["4k3/8/8/3q4/8/2N5/8/4K3 w - - 0 1", "c3", "d5", "1/2-1/2: neither side can mate"],
    ]) {
        const end = await playFromPosition(browser, isolated.url, tolvane, fen,
            [`#board [data-square="${from}"]`, `#board [data-square="${to}"]`], wanted)
        check(end.status === wanted, `the page shows "${wanted}" (it shows "${end.status}")`)
        await end.page.close()
    }

    // The package's worker speaks the full protocol when its URL asks for it.
    const page0 = await browser.newPage()
    await page0.goto(isolated.url)
    const feature = await page0.evaluate((waitMs) => new Promise((resolve) => {
        setTimeout(() => resolve("no answer"), waitMs)
        const worker = new Worker("engine/tolvane-worker.js#full")
        worker.onmessage = (event) => {
            if (String(event.data).startsWith("feature ")) {
                worker.postMessage("quit")
                resolve(String(event.data))
            }
        }
        worker.postMessage("xboard")
        worker.postMessage("protover 2")
    }), WAIT_MS)
    check(feature.includes('myname="tolvane'), `the worker with #full answers "protover 2" (${feature})`)
    await page0.close()

    // Without the two headers the page says what is missing.
    const page = await browser.newPage()
    await page.goto(plain.url)
    const status = await page.textContent("#status")
    check(await page.$("#status.error") !== null && status.includes("Cross-Origin-Embedder-Policy"),
        `without the headers the page says so (it says "${status}")`)
    await page.close()
} finally {
    await browser.close()
    isolated.server.kill()
    plain.server.kill()
}
console.log(failures === 0 ? "browser test: passed" : `browser test: ${failures} failed`)
process.exit(failures === 0 ? 0 : 1)
