// A game against tolvane in the browser: the board takes the player's moves,
// chess.js keeps the rules and the game's end, and the engine runs in a Web
// Worker that speaks UCI, a line a message.
import {Chess} from "chess.js"
import {Chessboard, COLOR, INPUT_EVENT_TYPE} from "cm-chessboard/src/Chessboard.js"
import {PromotionDialog, PROMOTION_DIALOG_RESULT_TYPE} from "cm-chessboard/src/extensions/promotion-dialog/PromotionDialog.js"

const ENGINE_WORKER = "engine/tolvane-worker.js"

const statusLine = document.getElementById("status")
const moveList = document.getElementById("moves")
const colourChoice = document.getElementById("colour")
const levelChoice = document.getElementById("level")
const newGameButton = document.getElementById("new-game")

// Every line sent to the engine and every reply, in order: what a test
// replays to the native engine.
const session = {sent: [], received: []}
window.tolvaneSession = session

function showStatus(text, isError = false) {
    statusLine.textContent = text
    statusLine.classList.toggle("error", isError)
}

// The threaded engine needs SharedArrayBuffer, which a browser gives only to
// a page served cross-origin isolated.
if (!window.crossOriginIsolated || typeof SharedArrayBuffer === "undefined") {
    showStatus("The engine cannot start: this page must be served with the headers " +
        "Cross-Origin-Opener-Policy: same-origin and Cross-Origin-Embedder-Policy: require-corp " +
        "(scripts/serve-web sends them).", true)
    newGameButton.disabled = true
    throw new Error("not cross-origin isolated")
}

const engine = new Worker(ENGINE_WORKER)
let waiting = null  // {prefix, resolve}: the reply the page waits for

engine.onmessage = (event) => {
    const line = String(event.data)
    session.received.push(line)
    if (waiting && line.startsWith(waiting.prefix)) {
        const {resolve} = waiting
        waiting = null
        resolve(line)
    }
}
engine.onerror = (event) => {
    showStatus("The engine failed: " + (event.message || "unknown error"), true)
}

function send(line) {
    session.sent.push(line)
    engine.postMessage(line)
}

function ask(line, prefix) {
    return new Promise((resolve) => {
        waiting = {prefix, resolve}
        send(line)
    })
}

// A game starts from the position that the page's address names (?fen=...),
// or from the usual one.
const START_FEN = new URLSearchParams(window.location.search).get("fen")
const game = new Chess()
if (START_FEN) {
    try {
        game.load(START_FEN)
    } catch (error) {
        showStatus("The position in the page's address is not one to play from: " + error.message, true)
        newGameButton.disabled = true
        throw error
    }
}
const board = new Chessboard(document.getElementById("board"), {
    position: game.fen(),
    assetsUrl: "node_modules/cm-chessboard/assets/",
    extensions: [{class: PromotionDialog}]
})
let playerColour = "w"
let isEngineThinking = false
let gameNumber = 0

function describeEnd() {
    if (game.isCheckmate()) {
        return game.turn() === "w" ? "0-1: Black mates" : "1-0: White mates"
    }
    if (game.isStalemate()) {
        return "1/2-1/2: stalemate"
    }
    if (game.isThreefoldRepetition()) {
        return "1/2-1/2: draw by repetition"
    }
    if (game.isInsufficientMaterial()) {
        return "1/2-1/2: neither side can mate"
    }
    if (game.isDrawByFiftyMoves()) {
        return "1/2-1/2: fifty moves without a capture or a pawn's move"
    }
    return null
}

function showMoves() {
    moveList.replaceChildren()
    const history = game.history()
    for (let at = 0; at < history.length; at += 2) {
        const item = document.createElement("li")
        item.textContent = history.slice(at, at + 2).join(" ")
        moveList.appendChild(item)
    }
}

// After each move: the result once the game has ended, else whose turn it is.
function showTurn() {
    showMoves()
    const end = describeEnd()
    if (end) {
        board.disableMoveInput()
        showStatus(end)
        document.body.dataset.state = "over"
        return true
    }
    document.body.dataset.state = game.turn() === playerColour ? "your-move" : "thinking"
    showStatus(game.turn() === playerColour ? "Your move." : "tolvane is thinking…")
    return false
}

function toUci(move) {
    return move.from + move.to + (move.promotion || "")
}

// The level chosen is set before every move of the engine's, so that a
// change in the middle of a game counts from the next move on.
async function playEngineMove() {
    const number = gameNumber
    await setLevel()
    if (number !== gameNumber) {
        return
    }
    isEngineThinking = true
    const moves = game.history({verbose: true}).map(toUci)
    send("position " + (START_FEN ? "fen " + START_FEN : "startpos") +
        (moves.length ? " moves " + moves.join(" ") : ""))
    const reply = await ask("go", "bestmove ")
    isEngineThinking = false
    if (number !== gameNumber) {
        return
    }
    const text = reply.split(" ")[1]
    game.move({from: text.slice(0, 2), to: text.slice(2, 4), promotion: text[4]})
    await board.setPosition(game.fen(), true)
    if (!showTurn()) {
        enablePlayerInput()
    }
}

function isPromotion(from, to) {
    const piece = game.get(from)
    return piece && piece.type === "p" && (to[1] === "8" || to[1] === "1")
}

function playPlayerMove(from, to, promotion) {
    game.move({from, to, promotion})
    board.setPosition(game.fen(), true)
    if (!showTurn()) {
        playEngineMove()
    }
}

let pendingMove = null  // the player's move, made once the board has moved its piece

function handleInput(event) {
    if (event.type === INPUT_EVENT_TYPE.moveInputStarted) {
        return game.moves({square: event.squareFrom}).length > 0
    }
    if (event.type === INPUT_EVENT_TYPE.moveInputFinished) {
        if (pendingMove) {
            const {from, to} = pendingMove
            pendingMove = null
            board.disableMoveInput()
            playPlayerMove(from, to)
        }
        return true
    }
    if (event.type !== INPUT_EVENT_TYPE.validateMoveInput) {
        return true
    }
    const isLegal = game.moves({square: event.squareFrom, verbose: true})
        .some((move) => move.to === event.squareTo)
    if (!isLegal) {
        return false
    }
    if (isPromotion(event.squareFrom, event.squareTo)) {
        board.showPromotionDialog(event.squareTo, playerColour === "w" ? COLOR.white : COLOR.black,
            (result) => {
                if (result.type === PROMOTION_DIALOG_RESULT_TYPE.pieceSelected) {
                    board.disableMoveInput()
                    playPlayerMove(event.squareFrom, event.squareTo, result.piece.charAt(1))
                } else {
                    board.setPosition(game.fen())
                }
            })
        return true
    }
    pendingMove = {from: event.squareFrom, to: event.squareTo}
    return true
}

function enablePlayerInput() {
    board.enableMoveInput(handleInput, playerColour === "w" ? COLOR.white : COLOR.black)
}

async function setLevel() {
    if (levelChoice.value === "full") {
        send("setoption name UCI_LimitStrength value false")
    } else {
        send("setoption name UCI_LimitStrength value true")
        send("setoption name UCI_Elo value " + levelChoice.value)
    }
    await ask("isready", "readyok")
}

async function startGame() {
    gameNumber += 1
    if (isEngineThinking) {
        await ask("stop", "bestmove ")
        isEngineThinking = false
    }
    board.disableMoveInput()
    playerColour = colourChoice.value
    if (START_FEN) {
        game.load(START_FEN)
    } else {
        game.reset()
    }
    await board.setOrientation(playerColour === "w" ? COLOR.white : COLOR.black)
    await board.setPosition(game.fen())
    send("ucinewgame")
    if (showTurn()) {
        return
    }
    if (game.turn() === playerColour) {
        enablePlayerInput()
    } else {
        await playEngineMove()
    }
}

newGameButton.addEventListener("click", startGame)

await ask("uci", "uciok")
await startGame()
