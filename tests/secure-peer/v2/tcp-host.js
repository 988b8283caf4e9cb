'use strict'
// The host over TCP: 8 handshake places, a first frame that decides, M2,
// M3 and the confirmation, then one chat; the run ends with that chat.
const net = require('net')
const crypto = require('crypto')
const hs = require('./handshake')
const wire = require('./wire')
const { Session, chatText } = require('./seal')
const { sender } = require('./steer')
const { FrameSocket } = require('./frames')
const { Budget } = require('./budget')
const io = require('./io')

const PLACES = 8
const HANDSHAKE_MS = 3000
const SILENT_MS = 1000
const DRAIN_MS = 1000
const V1_FIRST = 48

function host (options) {
  const budget = new Budget()
  const places = new Set()
  const queue = [] // accepted by the system while every place was taken
  let chatOn = false

  const server = net.createServer({ pauseOnConnect: true }, (socket) => {
    queue.push(socket)
    admit()
  })
  server.on('error', (error) => {
    process.stderr.write(`peer: ${error.message}\n`)
    io.end(io.Status.USAGE)
  })
  server.listen({ host: options.address, port: options.port, backlog: 16 }, () => {
    io.event('listening ' + server.address().port)
  })

  // A newcomer may close the longest silent connection, but never one that
  // has sent its first frame or that was accepted less than 1 s ago.
  function admit () {
    while (queue.length > 0) {
      if (places.size >= PLACES) {
        const silent = [...places].filter((p) => !p.firstRead && Date.now() - p.accepted >= SILENT_MS)
        if (silent.length === 0) return
        silent.sort((a, b) => a.accepted - b.accepted)
        drop(silent[0], 'too many handshakes at once')
      }
      place(queue.shift())
    }
  }

  function who (socket) {
    return `${socket.remoteAddress}:${socket.remotePort}`
  }

  function release (p) {
    if (!places.delete(p)) return
    clearTimeout(p.timer)
    setImmediate(admit)
  }

  // Closed without a frame: silent, for a newcomer, or a failed M3.
  function drop (p, reason) {
    if (p.pending) budget.fail(who(p.frames.socket), reason)
    else if (reason) io.event(`refused ${who(p.frames.socket)}: ${reason}`)
    p.pending = null
    p.frames.destroy()
    release(p)
  }

  // A refusal frame, then shutdown, a drain of at most 1 s, and close.
  function refuse (p, code, reason) {
    io.event(`refused ${who(p.frames.socket)}: ${reason}`)
    release(p)
    const socket = p.frames.socket
    socket.end(wire.frame(Buffer.from([code])))
    socket.resume()
    setTimeout(() => socket.destroy(), DRAIN_MS)
  }

  function place (socket) {
    const frames = new FrameSocket(socket)
    const p = { frames, accepted: Date.now(), firstRead: false, pending: null }
    places.add(p)
    if (!chatOn) io.event(`client ${who(socket)} connected`)
    p.timer = setTimeout(() => drop(p, 'no handshake in 3 s'), HANDSHAKE_MS)
    socket.resume()
    run(p).catch((error) => {
      process.stderr.write(`peer: ${error.stack}\n`)
      io.end(io.Status.FAILED)
    })
  }

  async function run (p) {
    const first = await p.frames.next(HANDSHAKE_MS)
    if (!places.has(p)) return
    if (first === 'timeout' || first === 'closed') return drop(p, first === 'closed' ? null : 'no handshake in 3 s')
    p.firstRead = true
    if (first === 'broken' || first.length !== hs.M1_SIZE + 1 || first[0] !== wire.VERSION) {
      const v1 = first !== 'broken' && (first.length === V1_FIRST || first.length === hs.M1_SIZE + 1)
      return refuse(p, wire.Refusal.VERSION, v1 ? 'another version' : 'not a secure client')
    }
    if (chatOn) return refuse(p, wire.Refusal.BUSY, 'busy with another client')
    if (budget.spent) return refuse(p, wire.Refusal.SPENT, 'the secret is spent')
    if (!budget.free) return refuse(p, wire.Refusal.SPENT, 'no attempt free')
    const m1 = first.subarray(1)
    const sid = m1.subarray(0, hs.SID)
    if (budget.used(sid)) return refuse(p, wire.Refusal.VERSION, 'not a secure client')
    const answer = hs.hostAnswer(options.prs, m1)
    if (answer.refused) return refuse(p, wire.Refusal.VERSION, 'not a secure client')
    budget.take(sid)
    p.pending = answer.pending
    p.frames.write(wire.frame(options.forgeM2 > 0 ? forged(sid) : answer.m2))
    if (options.forgeM2 > 0) io.event('forged 1')
    const m3 = await p.frames.next(p.accepted + HANDSHAKE_MS - Date.now())
    if (!places.has(p)) return
    if (typeof m3 === 'string') return drop(p, 'wrong secret')
    const keys = hs.hostFinish(p.pending, m3)
    if (keys === null) return drop(p, 'wrong secret')
    budget.giveBack()
    p.pending = null
    startChat(p, new Session(keys))
  }

  function forged (sid) {
    return Buffer.concat([sid, crypto.randomBytes(hs.M2_SIZE - hs.SID)])
  }

  async function startChat (p, session) {
    chatOn = true
    release(p)
    for (const other of [...places]) if (other.pending) drop(other, 'another client got in first')
    const frames = p.frames
    frames.write(wire.frame(session.seal(Buffer.alloc(0)).sealed))
    io.event(`secure ${who(frames.socket)}`)
    const typed = new io.Typed(() => frames.finish())
    typed.open(sender(() => session, (counter, sealed) => wire.frame(sealed), (bytes) => frames.write(bytes)))
    const until = Date.now() + options.timeoutMs
    for (;;) {
      const body = await frames.next(until - Date.now())
      if (body === 'timeout') return io.end(io.Status.TIMEOUT)
      if (body === 'closed') {
        io.event('closed')
        return io.end(io.Status.OK)
      }
      const plaintext = body === 'broken' ? null : session.openFrame(body)
      if (plaintext === null) {
        io.event('dropped 1')
        frames.destroy()
        return io.end(io.Status.FAILED)
      }
      const line = chatText(plaintext)
      if (line !== null) io.say(line)
    }
  }
}

module.exports = { host }
