'use strict'
// The host over UDP: a cookie before any work, pending attempts that
// nothing replaces, M3s checked at most three times each, one session that
// a newer authentic M3 replaces, and "no such chat" for what it cannot
// place. Every message of the client's that authenticates is acknowledged
// (type 0x27: one more than the highest counter taken in this session), and
// a resent line (0x28) shows only if its origin, an earlier session's sid
// and counter, has not shown in this run.
const crypto = require('crypto')
const hs = require('./handshake')
const wire = require('./wire')
const { Session, chatText } = require('./seal')
const { sender } = require('./steer')
const { open, sameEndpoint, DropCounter } = require('./datagrams')
const { Budget } = require('./budget')
const io = require('./io')

const { Type } = wire
const ATTEMPT_MS = 10000
const RESEND_MS = 1000
const M3_FAILURES = 3
const NO_SUCH_PER_SECOND = 16

function endpointOf (rinfo) {
  return `${rinfo.address}:${rinfo.port}`
}

function run (options) {
  const budget = new Budget()
  const cookieKey = crypto.randomBytes(32)
  const pending = new Map() // the M1's hex -> its attempt
  const bySid = new Map() // a pending attempt's sid (hex) -> it
  let session = null // { m1, m3, confirmation, keys: Session, peer, taken }
  const shown = new Set() // every line shown, as "sid hex:counter" where it first went
  const noSuch = new Map() // endpoint -> when it was last told
  let noSuchSecond = { at: 0, count: 0 }
  const drops = new DropCounter((n) => io.event(`dropped ${n}`))
  let typed = null
  const socket = open(options.address, options.port, onMessage, (s) => io.event('listening ' + s.address().port))
  const sendTo = (bytes, to) => socket.send(bytes, to.port, to.address)

  function cookieFor (rinfo, sid, window) {
    return wire.cookie(cookieKey, window, rinfo.address, rinfo.port, sid)
  }

  function validCookie (rinfo, sid, given) {
    const now = Math.floor(Date.now() / 10000)
    return [now, now - 1].some((w) => crypto.timingSafeEqual(cookieFor(rinfo, sid, w), given))
  }

  function onMessage (datagram, rinfo) {
    if (datagram.length === 0) return
    const type = datagram[0]
    const body = datagram.subarray(1)
    if (type === Type.M1 && (datagram.length === 49 || datagram.length === 65)) onM1(body, rinfo)
    else if (type === Type.M3 && datagram.length === 1 + hs.M3_SIZE) onM3(body, rinfo)
    else if (type === Type.DATA && datagram.length >= 25 && datagram.length <= 281) onData(datagram, rinfo)
    else if (type === Type.RESENT && datagram.length >= 25 + wire.ORIGIN + 1 && datagram.length <= 281 + wire.ORIGIN) onData(datagram, rinfo)
    else if (wire.V1_TYPES.includes(type)) io.event(`refused ${endpointOf(rinfo)}: another version`)
  }

  function onM1 (body, rinfo) {
    const m1 = Buffer.from(body.subarray(0, hs.M1_SIZE))
    const sid = m1.subarray(0, hs.SID)
    const key = m1.toString('hex')
    if (session && session.m1.equals(m1)) return
    if (body.length === hs.M1_SIZE || !validCookie(rinfo, sid, body.subarray(hs.M1_SIZE))) {
      const window = Math.floor(Date.now() / 10000)
      return sendTo(wire.datagram(Type.COOKIE, sid, cookieFor(rinfo, sid, window)), rinfo)
    }
    const known = pending.get(key)
    if (known) {
      if (Date.now() - known.lastSent >= RESEND_MS) {
        known.lastSent = Date.now()
        sendTo(wire.datagram(Type.M2, known.m2), rinfo)
      }
      return
    }
    if (bySid.has(sid.toString('hex')) || budget.used(sid)) return
    if (budget.spent) return io.event(`refused ${endpointOf(rinfo)}: the secret is spent`)
    if (!budget.free) return
    const answer = hs.hostAnswer(options.prs, m1)
    if (answer.refused) return io.event(`refused ${endpointOf(rinfo)}: not a secure client`)
    budget.take(sid)
    const attempt = { m1, m2: answer.m2, pending: answer.pending, lastSent: Date.now(), m3Failures: 0, from: endpointOf(rinfo) }
    attempt.timer = setTimeout(() => end(attempt, true), ATTEMPT_MS)
    pending.set(key, attempt)
    bySid.set(sid.toString('hex'), attempt)
    for (let i = 0; i < options.forgeM2; ++i) {
      sendTo(wire.datagram(Type.M2, sid, crypto.randomBytes(hs.M2_SIZE - hs.SID)), rinfo)
    }
    if (options.forgeM2 > 0) io.event(`forged ${options.forgeM2}`)
    sendTo(wire.datagram(Type.M2, answer.m2), rinfo)
  }

  function end (attempt, failed) {
    clearTimeout(attempt.timer)
    pending.delete(attempt.m1.toString('hex'))
    bySid.delete(attempt.m1.subarray(0, hs.SID).toString('hex'))
    if (failed) budget.fail(attempt.from, 'wrong secret')
    else budget.giveBack()
  }

  function onM3 (m3, rinfo) {
    const sid = m3.subarray(0, hs.SID)
    if (session && session.m3.equals(m3)) return sendTo(session.confirmation, rinfo)
    const attempt = bySid.get(sid.toString('hex'))
    if (!attempt) return
    const keys = hs.hostFinish(attempt.pending, m3)
    if (keys === null) {
      if (++attempt.m3Failures >= M3_FAILURES) end(attempt, true)
      return
    }
    end(attempt, false)
    const keyed = new Session(keys)
    const { counter, sealed } = keyed.seal(Buffer.alloc(0))
    session = { m1: attempt.m1, m3: Buffer.from(m3), confirmation: wire.dataDatagram(counter, sealed), keys: keyed, peer: { address: rinfo.address, port: rinfo.port }, taken: 0n }
    sendTo(session.confirmation, rinfo)
    acknowledge()
    io.event(`secure ${endpointOf(rinfo)}`)
    if (typed === null) {
      typed = new io.Typed(() => setTimeout(() => io.end(io.Status.OK), 200))
      typed.open(sender(() => session.keys, wire.dataDatagram, (bytes) => sendTo(bytes, session.peer)))
    }
  }

  function acknowledge () {
    if (options.noAck) return
    const taken = Buffer.alloc(8)
    taken.writeBigUInt64BE(session.taken)
    const { counter, sealed } = session.keys.seal(taken, wire.associated(Type.ACK))
    sendTo(wire.dataDatagram(counter, sealed, Type.ACK), session.peer)
  }

  function onData (datagram, rinfo) {
    const type = datagram[0]
    const counter = datagram.readBigUInt64BE(1)
    const fromPeer = session && sameEndpoint(rinfo, session.peer.address, session.peer.port)
    const plaintext = session ? session.keys.openDatagram(counter, datagram.subarray(9), wire.associated(type)) : null
    if (plaintext === null) {
      if (fromPeer) return drops.add()
      return tellNoSuchChat(rinfo)
    }
    if (!fromPeer) {
      session.peer = { address: rinfo.address, port: rinfo.port }
      io.event(`replies now go to ${endpointOf(rinfo)}`)
    }
    if (counter >= session.taken) session.taken = counter + 1n
    const sid = session.m1.subarray(0, hs.SID).toString('hex')
    const [origin, line] = type === Type.RESENT
      ? [`${plaintext.subarray(0, hs.SID).toString('hex')}:${plaintext.readBigUInt64BE(hs.SID)}`, plaintext.subarray(wire.ORIGIN)]
      : [`${sid}:${counter}`, plaintext]
    const text = chatText(line)
    if (text !== null && shown.has(origin)) io.event('repeat dropped')
    else if (text !== null) {
      shown.add(origin)
      io.say(text)
    }
    acknowledge()
  }

  // At most once a second per sender, and to at most 16 senders a second.
  function tellNoSuchChat (rinfo) {
    const now = Date.now()
    const who = endpointOf(rinfo)
    for (const [key, at] of noSuch) if (now - at >= 1000) noSuch.delete(key)
    if (noSuch.has(who)) return
    if (now - noSuchSecond.at >= 1000) noSuchSecond = { at: now, count: 0 }
    if (noSuchSecond.count >= NO_SUCH_PER_SECOND || noSuch.size >= NO_SUCH_PER_SECOND) return
    ++noSuchSecond.count
    noSuch.set(who, now)
    sendTo(wire.datagram(Type.NO_SUCH_CHAT), rinfo)
  }
}

module.exports = { run }
