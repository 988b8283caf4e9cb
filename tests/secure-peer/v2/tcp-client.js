'use strict'
// The client over TCP: M1 frame, M2 or a refusal, M3, the host's
// confirmation, then transport frames both ways; all within 10 s of
// connecting. Also the attacks a client can make over TCP.
const crypto = require('crypto')
const hs = require('./handshake')
const wire = require('./wire')
const { Session, chatText } = require('./seal')
const { sender } = require('./steer')
const { connect } = require('./frames')
const io = require('./io')

const HANDSHAKE_MS = 10000

// One handshake: { frames, session } or { failure } where failure is
// 'refused busy|spent|version', 'version' (no v2 answer), 'wrong-secret',
// 'no-connection' or 'no-answer'.
async function handshake (options, prs, onConnected = () => {}) {
  const started = Date.now()
  const left = () => started + HANDSHAKE_MS - Date.now()
  const frames = await connect(options, HANDSHAKE_MS)
  if (frames === null) return { failure: 'no-connection' }
  io.event('connected')
  const attempt = hs.clientStart(prs)
  io.event('m1 ' + attempt.m1.toString('hex'))
  frames.write(wire.m1Frame(attempt.m1))
  await onConnected()
  const failed = (failure) => {
    frames.destroy()
    return { failure }
  }
  const answer = await frames.next(left())
  if (answer === 'timeout') return failed('no-answer')
  if (typeof answer === 'string') return failed('version')
  if (answer.length === 1) return failed('refused ' + (wire.REFUSAL_NAMES[answer[0]] || 'unknown'))
  if (answer.length !== hs.M2_SIZE) return failed('version')
  const done = hs.clientFinish(attempt, answer)
  if (done === null) return failed('wrong-secret')
  frames.write(wire.frame(done.m3))
  const session = new Session(done.keys)
  const confirmation = await frames.next(left())
  if (typeof confirmation === 'string') return failed(confirmation === 'timeout' ? 'no-answer' : 'closed')
  const plaintext = session.openFrame(confirmation)
  if (plaintext === null) return failed('dropped')
  return { frames, session, first: plaintext }
}

// The chat once secure: typed lines out, received lines shown; it ends
// when either side closes, or at a frame that does not authenticate.
async function chat (frames, session, first, timeoutMs) {
  io.event('secure')
  const text = chatText(first)
  if (text !== null) io.say(text)
  const typed = new io.Typed(() => frames.finish())
  typed.open(sender(() => session, (counter, sealed) => wire.frame(sealed), (bytes) => frames.write(bytes)))
  const until = Date.now() + timeoutMs
  for (;;) {
    const body = await frames.next(until - Date.now())
    if (body === 'timeout') return io.Status.TIMEOUT
    if (body === 'closed') {
      io.event('closed')
      return io.Status.OK
    }
    const plaintext = body === 'broken' ? null : session.openFrame(body)
    if (plaintext === null) {
      io.event('dropped 1')
      frames.destroy()
      return io.Status.FAILED
    }
    const line = chatText(plaintext)
    if (line !== null) io.say(line)
  }
}

// Right behind our own M1, another connection sends a recorded one; what
// the host answered it is reported. The answer is read before our own M3
// goes, so that the chat made by that M3 cannot have the replay told busy.
async function replayBehind (options, m1) {
  const frames = await connect({ ...options, bind: options.replayFrom || options.bind }, HANDSHAKE_MS)
  if (frames === null) return io.event('replay no-connection')
  frames.write(wire.m1Frame(m1))
  const answer = await frames.next(HANDSHAKE_MS)
  if (typeof answer === 'string') io.event('replay answer ' + answer)
  else if (answer.length === 1) io.event('replay answer refused ' + (wire.REFUSAL_NAMES[answer[0]] || 'unknown'))
  else io.event('replay answer ' + (answer.length === hs.M2_SIZE ? 'm2' : 'length ' + answer.length))
  frames.destroy()
}

async function client (options) {
  if (options.replayOnly) return replayBehind(options, options.replayM1).then(() => io.end(io.Status.OK))
  const onConnected = options.replayM1 ? () => replayBehind(options, options.replayM1) : undefined
  const result = await handshake(options, options.prs, onConnected)
  if (result.failure) return io.fail(result.failure)
  io.end(await chat(result.frames, result.session, result.first, options.timeoutMs))
}

// Wrong secrets, one live handshake after another, until the host stops
// giving M2s; each answer is reported.
async function spend (options) {
  for (let n = 1; n <= options.attempts; ++n) {
    const wrong = Buffer.from('WRONG' + crypto.randomBytes(6).toString('hex').toUpperCase())
    const result = await handshake(options, wrong)
    const what = result.failure || 'secure'
    io.event(`attempt ${n}: ${what}`)
    if (what !== 'wrong-secret') return io.end(what.startsWith('refused') ? io.Status.OK : io.Status.FAILED)
  }
  io.end(io.Status.FAILED)
}

// Connections that send nothing (or only a first version's first frame),
// each opened again the moment the host closes it, until the run's time is
// over; then how many were closed.
async function silent (options) {
  const until = Date.now() + options.timeoutMs
  let closed = 0
  const hold = async () => {
    while (Date.now() < until) {
      const frames = await connect(options, Math.max(1, until - Date.now()))
      if (frames === null) {
        await new Promise((resolve) => setTimeout(resolve, 50))
        continue
      }
      if (options.v1First) frames.write(wire.frame(Buffer.alloc(48, 1)))
      const answer = await frames.next(until - Date.now())
      frames.destroy()
      if (answer === 'timeout') return
      ++closed
      io.event(`silent closed ${closed}` + (typeof answer === 'string' ? '' : ' after a frame'))
    }
  }
  await Promise.all(Array.from({ length: options.connections }, hold))
  io.event(`silent done ${closed}`)
  io.end(io.Status.OK)
}

module.exports = { client, spend, silent }
