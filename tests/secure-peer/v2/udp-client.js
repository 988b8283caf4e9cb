'use strict'
// The client over UDP: M1 (with the host's cookie once it has one) each
// second until an M2 authenticates, then M3 each second until the host's
// first transport message authenticates; 10 s in all. A "no such chat"
// during a chat starts a fresh handshake while the old session goes on.
const crypto = require('crypto')
const hs = require('./handshake')
const wire = require('./wire')
const { Session, chatText } = require('./seal')
const { sender } = require('./steer')
const { open, sameEndpoint, DropCounter } = require('./datagrams')
const io = require('./io')

const { Type } = wire
const RESEND_MS = 1000
const WAITING_MS = 1000
const GIVE_UP_MS = 10000
const M2_FAILURES = 3
const REPLAY_EVERY_MS = 5
const REPLAY_FOR_MS = 1000
const LINGER_MS = 200
const SPEND_SENDS = 3

function fromHost (options, rinfo) {
  return sameEndpoint(rinfo, options.address, options.port)
}

function counterOf (datagram) {
  return datagram.readBigUInt64BE(1)
}

function isData (datagram) {
  return datagram[0] === Type.DATA && datagram.length >= 25 && datagram.length <= 281
}

function run (options) {
  if (options.spend > 0) return spend(options)
  if (options.replayOnly) return replayBehind(options, () => io.end(io.Status.OK))
  let chat = null // the session that is secure
  let attempt = null // the handshake under way
  let v1Answer = false
  let firstHandshake = true
  const drops = new DropCounter((n) => io.event(`dropped ${n}`))
  // What was sent last is given a moment to leave before the process ends.
  const typed = new io.Typed(() => setTimeout(() => io.end(io.Status.OK), LINGER_MS))
  const socket = open(options.bind, 0, onMessage, () => start(), options.address)
  const send = (bytes) => socket.send(bytes, options.port, options.address)

  function m1Datagram () {
    const cookie = attempt.cookie && !options.ignoreCookie ? [attempt.cookie] : []
    return wire.datagram(Type.M1, attempt.hs.m1, ...cookie)
  }

  function start () {
    attempt = { hs: hs.clientStart(options.prs), cookie: null, m2Failures: 0, m3: null, session: null }
    io.event('m1 ' + attempt.hs.m1.toString('hex'))
    send(m1Datagram())
    if (options.replayM1) replayBehind(options)
    const a = attempt
    a.resend = setInterval(() => send(a.m3 ? wire.datagram(Type.M3, a.m3) : m1Datagram()), RESEND_MS)
    if (firstHandshake) {
      a.waiting = setTimeout(() => {
        if (!a.m3) io.event('waiting')
      }, WAITING_MS)
    }
    firstHandshake = false
    a.giveUp = setTimeout(() => fail(v1Answer ? 'version' : 'no-answer'), GIVE_UP_MS)
  }

  function stop () {
    clearInterval(attempt.resend)
    clearTimeout(attempt.waiting)
    clearTimeout(attempt.giveUp)
    attempt = null
  }

  function fail (reason) {
    if (typed.waiting.length > 0) io.event(`not sent ${typed.waiting.length}`)
    io.fail(reason)
  }

  function onMessage (datagram, rinfo) {
    if (!fromHost(options, rinfo) || datagram.length === 0) return
    const type = datagram[0]
    const body = datagram.subarray(1)
    if (wire.V1_TYPES.includes(type)) {
      if (!v1Answer) io.event('v1 answer')
      v1Answer = true
    } else if (type === Type.COOKIE && datagram.length === 1 + hs.SID + wire.COOKIE) {
      if (attempt && !attempt.m3 && body.subarray(0, hs.SID).equals(attempt.hs.sid)) {
        attempt.cookie = Buffer.from(body.subarray(hs.SID))
        if (!options.ignoreCookie) send(m1Datagram())
      }
    } else if (type === Type.M2 && datagram.length === 1 + hs.M2_SIZE) {
      onM2(body)
    } else if (isData(datagram)) {
      onData(counterOf(datagram), datagram.subarray(9))
    } else if (type === Type.ACK && datagram.length === 33) {
      // The host's acknowledgement: reported, and nothing is resent.
      const taken = chat && chat.openDatagram(counterOf(datagram), datagram.subarray(9), wire.associated(Type.ACK))
      if (taken) io.event(`acked ${taken.readBigUInt64BE(0)}`)
    } else if (type === Type.NO_SUCH_CHAT && datagram.length === 1) {
      if (chat && !attempt) {
        io.event('no such chat')
        typed.hold()
        start()
      }
    }
  }

  function onM2 (m2) {
    if (!attempt || attempt.m3 || !m2.subarray(0, hs.SID).equals(attempt.hs.sid)) return
    const done = hs.clientFinish(attempt.hs, m2)
    if (done === null) {
      if (++attempt.m2Failures >= M2_FAILURES) fail('wrong-secret')
      return
    }
    attempt.m3 = done.m3
    attempt.session = new Session(done.keys)
    send(wire.datagram(Type.M3, attempt.m3))
  }

  function onData (counter, sealed) {
    if (attempt && attempt.session) {
      const plaintext = attempt.session.openDatagram(counter, sealed)
      if (plaintext !== null) {
        chat = attempt.session
        stop()
        io.event('secure')
        show(plaintext)
        typed.open(sender(() => chat, wire.dataDatagram, send))
        return
      }
    }
    if (!chat) return
    const plaintext = chat.openDatagram(counter, sealed)
    if (plaintext === null) drops.add()
    else show(plaintext)
  }

  function show (plaintext) {
    const text = chatText(plaintext)
    if (text !== null) io.say(text)
  }
}

// Right behind our own M1, a recorded one from another socket, again every
// 5 ms for a while (1 s unless told), with the host's cookie once it gave
// one: what the host answered it is reported at the end.
function replayBehind (options, then = () => {}) {
  const seen = { cookie: 0, m2: 0, other: 0 }
  let cookie = null
  let sent = 0
  const sid = options.replayM1.subarray(0, hs.SID)
  const socket = open(options.replayFrom || options.bind, 0, (datagram, rinfo) => {
    if (!fromHost(options, rinfo)) return
    if (datagram[0] === Type.COOKIE && datagram.length === 33 && datagram.subarray(1, 17).equals(sid)) {
      cookie = Buffer.from(datagram.subarray(17))
      ++seen.cookie
    } else if (datagram[0] === Type.M2) ++seen.m2
    else ++seen.other
  }, () => {
    const timer = setInterval(() => {
      const withCookie = cookie && !options.ignoreCookie ? [cookie] : []
      socket.send(wire.datagram(Type.M1, options.replayM1, ...withCookie), options.port, options.address)
      if (++sent >= (options.replayForMs || REPLAY_FOR_MS) / REPLAY_EVERY_MS) {
        clearInterval(timer)
        setTimeout(() => {
          io.event(`replay sent ${sent} cookies ${seen.cookie} m2s ${seen.m2} other ${seen.other}`)
          socket.close()
          then()
        }, 200)
      }
    }, REPLAY_EVERY_MS)
  }, options.address)
}

// Wrong secrets, one live handshake after another: each attempt gets its
// cookie, its M2 (which cannot authenticate), and three failing M3s so
// that the host ends it at once. Reports what the host answered each.
function spend (options) {
  let n = 0
  let attempt = null
  let timer = null
  const socket = open(options.bind, 0, onMessage, () => next(), options.address)
  const send = (bytes) => socket.send(bytes, options.port, options.address)

  function next () {
    clearTimeout(timer)
    if (++n > options.spend) return io.end(options.ignoreCookie ? io.Status.OK : io.Status.FAILED)
    const wrong = Buffer.from('WRONG' + crypto.randomBytes(6).toString('hex').toUpperCase())
    attempt = { hs: hs.clientStart(wrong), cookie: null, sends: 0 }
    sendM1()
  }

  // Three sends a second apart, then the host is taken as silent.
  function sendM1 () {
    if (++attempt.sends > SPEND_SENDS) {
      io.event(`attempt ${n}: ${attempt.cookie ? 'no answer' : 'nothing'}`)
      return io.end(io.Status.OK)
    }
    send(wire.datagram(Type.M1, attempt.hs.m1, ...(attempt.cookie ? [attempt.cookie] : [])))
    timer = setTimeout(sendM1, RESEND_MS)
  }

  function onMessage (datagram, rinfo) {
    if (!fromHost(options, rinfo) || attempt === null) return
    const body = datagram.subarray(1)
    if (datagram[0] === Type.COOKIE && datagram.length === 33 && body.subarray(0, hs.SID).equals(attempt.hs.sid)) {
      if (attempt.cookie) return
      if (options.ignoreCookie) {
        io.event(`attempt ${n}: cookie`)
        return next()
      }
      attempt.cookie = Buffer.from(body.subarray(hs.SID))
      clearTimeout(timer)
      attempt.sends = 0
      sendM1()
    } else if (datagram[0] === Type.M2 && datagram.length === 97 && body.subarray(0, hs.SID).equals(attempt.hs.sid)) {
      const done = hs.clientFinish(attempt.hs, body)
      io.event(`attempt ${n}: ${done === null ? 'wrong-secret' : 'secure'}`)
      for (let i = 0; i < M2_FAILURES; ++i) {
        send(wire.datagram(Type.M3, attempt.hs.sid, crypto.randomBytes(hs.M3_SIZE - hs.SID)))
      }
      attempt = null
      next()
    }
  }
}

module.exports = { run }
