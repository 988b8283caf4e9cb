#!/usr/bin/env node
// A peer for the chat's secure mode, built on other people's code: Noise
// from noise-handshake, Argon2id and ChaCha20-Poly1305 from libsodium
// (sodium-native). The tests talk to our programs through it, so that a
// fault shared by both of our ends cannot pass unseen.
//
//   node peer.js client|host udp|tcp PORT [options]
//
// The secret comes from CHAT_SECRET. Each line on the standard input goes
// out as a chat message once the handshake is done; lines that begin with
// "/" steer the peer instead:
//   /flip TEXT    TEXT with one byte of its ciphertext flipped
//   /replay       the latest transport message sent, again, byte for byte
//   /replay-m1    (UDP client) the handshake's first message, again
//   /rekey        (UDP client) a new handshake from the same address
// Standard output: each message received, as its text without the NUL,
// and events as lines that begin with "# ": "# listening PORT",
// "# secure", "# refused REASON", "# m2 same" or "# m2 new" (an answer to
// a repeated first message), "# wire HEX" (with --wire, each transport
// message as it came), "# closed".
// Options: --wire; --ignore-m1 N (a host that leaves the first N first
// messages unanswered).
'use strict'

const dgram = require('dgram')
const net = require('net')
const readline = require('readline')
const Noise = require('noise-handshake')
const sodium = require('sodium-native')

const PROLOGUE = Buffer.from('chat secure v1')
const SALT = Buffer.concat([Buffer.from('chat-secure-v1'), Buffer.alloc(2)])
const HANDSHAKE_SIZE = 48
const TAG_SIZE = 16
const TYPE_M1 = 1
const TYPE_M2 = 2
const TYPE_DATA = 3
const WINDOW = 64n

function fail (text) {
  process.stderr.write('peer: ' + text + '\n')
  process.exit(2)
}

function say (text) {
  process.stdout.write(text + '\n')
}

const args = process.argv.slice(2)
const [role, transport, portText] = args
if (!['client', 'host'].includes(role) || !['udp', 'tcp'].includes(transport) || portText === undefined) {
  fail('usage: peer.js client|host udp|tcp PORT [--wire] [--ignore-m1 N]')
}
const port = Number(portText)
const showWire = args.includes('--wire')
const ignoreAt = args.indexOf('--ignore-m1')
let ignoreM1 = ignoreAt >= 0 ? Number(args[ignoreAt + 1]) : 0

// Spaces and dashes go, ASCII letters are upper-cased: a code typed in
// lower case or without its dashes is the same secret.
function normalise (secret) {
  return secret.replace(/[ -]/g, '').replace(/[a-z]/g, (c) => c.toUpperCase())
}

const secret = normalise(process.env.CHAT_SECRET || '')
if (secret === '') fail('CHAT_SECRET is not set')
const psk = Buffer.alloc(32)
sodium.crypto_pwhash(psk, Buffer.from(secret, 'utf8'), SALT, 3, 65536 * 1024,
  sodium.crypto_pwhash_ALG_ARGON2ID13)

function newHandshake (initiator) {
  const noise = new Noise('NNpsk0', initiator, null, { psk })
  noise.initialise(PROLOGUE)
  return noise
}

// Noise's ChaChaPoly nonce: 4 zero bytes, then the counter little-endian.
function nonceOf (counter) {
  const nonce = Buffer.alloc(12)
  nonce.writeBigUInt64LE(counter, 4)
  return nonce
}

function seal (key, counter, plaintext) {
  const out = Buffer.alloc(plaintext.length + TAG_SIZE)
  sodium.crypto_aead_chacha20poly1305_ietf_encrypt(out, plaintext, null, null, nonceOf(counter), key)
  return out
}

function open (key, counter, ciphertext) {
  if (ciphertext.length < TAG_SIZE) return null
  const out = Buffer.alloc(ciphertext.length - TAG_SIZE)
  try {
    sodium.crypto_aead_chacha20poly1305_ietf_decrypt(out, null, ciphertext, null, nonceOf(counter), key)
  } catch {
    return null
  }
  return out
}

function showPlaintext (plaintext) {
  if (plaintext.length === 0) return // a confirmation
  let end = plaintext.length
  if (plaintext[end - 1] === 0) --end
  say(plaintext.subarray(0, end).toString('utf8'))
}

function message (text) {
  return Buffer.concat([Buffer.from(text, 'utf8'), Buffer.alloc(1)])
}

// One secure session's keys and counters, on either transport.
class Session {
  constructor (noise) {
    this.tx = Buffer.from(noise.tx)
    this.rx = Buffer.from(noise.rx)
    this.sent = 0n
    this.newest = -1n
    this.seen = new Set()
  }

  seal (plaintext) {
    return { counter: this.sent, body: seal(this.tx, this.sent++, plaintext) }
  }

  // Over UDP: a counter seen before, or older than the window, is refused.
  fresh (counter) {
    if (this.seen.has(counter) || counter + WINDOW < this.newest) return false
    return true
  }

  accept (counter) {
    this.seen.add(counter)
    if (counter > this.newest) this.newest = counter
    for (const old of this.seen) if (old + WINDOW < this.newest) this.seen.delete(old)
  }
}

let session = null
const waiting = []
let lastSent = null // the latest transport bytes sent, for /replay
let sendLine = null // set by the transport: sends one steering or chat line

function established () {
  say('# secure')
  for (const line of waiting.splice(0)) sendLine(line)
}

function typed (line) {
  if (session === null && !line.startsWith('/replay-m1') && !line.startsWith('/rekey')) {
    waiting.push(line)
    return
  }
  sendLine(line)
}

// What a steering line turns a chat line into: the plaintext, and whether
// a byte of its ciphertext is to be flipped.
function parseLine (line) {
  if (line.startsWith('/flip ')) return { plaintext: message(line.slice(6)), flip: true }
  return { plaintext: message(line), flip: false }
}

// ---- UDP ---------------------------------------------------------------

function runUdp () {
  const socket = dgram.createSocket('udp4')
  let peer = null // { address, port }
  let m1 = null // client: the first message sent; host: the one answered
  let m2 = null // the answer: the host's sent, the client's first received
  let pending = null // host: a session that waits for its first type 3
  let resend = null

  function sendTo (bytes, to) {
    socket.send(bytes, to.port, to.address)
  }

  function dataDatagram (s, plaintext, flip) {
    const { counter, body } = s.seal(plaintext)
    if (flip) body[0] ^= 0x01
    const head = Buffer.alloc(9)
    head[0] = TYPE_DATA
    head.writeBigUInt64BE(counter, 1)
    return Buffer.concat([head, body])
  }

  function startHandshake () {
    const noise = newHandshake(true)
    m1 = Buffer.concat([Buffer.from([TYPE_M1]), noise.send()])
    pending = noise
    let tries = 0
    clearInterval(resend)
    sendTo(m1, peer)
    resend = setInterval(() => {
      if (++tries >= 10) {
        clearInterval(resend)
        say('# refused no answer')
        return
      }
      sendTo(m1, peer)
    }, 1000)
  }

  sendLine = (line) => {
    if (line === '/replay') {
      if (lastSent) sendTo(lastSent, peer)
      return
    }
    if (line === '/replay-m1') {
      sendTo(m1, peer)
      return
    }
    if (line === '/rekey') {
      session = null
      startHandshake()
      return
    }
    const { plaintext, flip } = parseLine(line)
    lastSent = dataDatagram(session, plaintext, flip)
    sendTo(lastSent, peer)
  }

  function fromClient (datagram, from) {
    const type = datagram[0]
    const body = datagram.subarray(1)
    if (type === TYPE_M1 && body.length === HANDSHAKE_SIZE) {
      if (m1 && body.equals(m1)) {
        sendTo(m2, from)
        return
      }
      if (ignoreM1 > 0) {
        --ignoreM1
        return
      }
      const noise = newHandshake(false)
      const first = Buffer.from(body)
      try {
        noise.recv(body)
      } catch {
        say('# refused handshake')
        return
      }
      m1 = first
      m2 = Buffer.concat([Buffer.from([TYPE_M2]), noise.send()])
      pending = { session: new Session(noise), address: from }
      sendTo(m2, from)
      return
    }
    if (type === TYPE_DATA && datagram.length >= 9 + TAG_SIZE) {
      const counter = datagram.readBigUInt64BE(1)
      const ciphertext = datagram.subarray(9)
      for (const candidate of [session && { session, address: peer }, pending]) {
        if (!candidate || !candidate.session.fresh(counter)) continue
        const plaintext = open(candidate.session.rx, counter, ciphertext)
        if (plaintext === null) continue
        candidate.session.accept(counter)
        if (showWire) say('# wire ' + datagram.toString('hex'))
        peer = from
        if (candidate === pending) {
          session = pending.session
          pending = null
          established()
        }
        showPlaintext(plaintext)
        return
      }
      say('# dropped')
      return
    }
    say('# refused datagram')
  }

  function fromHost (datagram, from) {
    if (from.address !== peer.address || from.port !== peer.port) return
    const type = datagram[0]
    const body = datagram.subarray(1)
    if (type === TYPE_M2 && body.length === HANDSHAKE_SIZE) {
      if (session !== null || pending === null) {
        // An answer to a message 1 sent again: the same one, or a new session.
        if (m2) say(body.equals(m2) ? '# m2 same' : '# m2 new')
        return
      }
      // Kept before recv, which wipes the ephemeral key inside what it is given.
      const answer = Buffer.from(body)
      try {
        pending.recv(body)
      } catch {
        say('# refused handshake')
        return
      }
      clearInterval(resend)
      m2 = answer
      session = new Session(pending)
      pending = null
      sendTo(dataDatagram(session, Buffer.alloc(0), false), peer)
      established()
      return
    }
    if (type === TYPE_DATA && session !== null && datagram.length >= 9 + TAG_SIZE) {
      const counter = datagram.readBigUInt64BE(1)
      if (!session.fresh(counter)) {
        say('# dropped')
        return
      }
      const plaintext = open(session.rx, counter, datagram.subarray(9))
      if (plaintext === null) {
        say('# dropped')
        return
      }
      session.accept(counter)
      if (showWire) say('# wire ' + datagram.toString('hex'))
      showPlaintext(plaintext)
    }
  }

  socket.on('message', (datagram, info) => {
    const from = { address: info.address, port: info.port }
    if (role === 'host') fromClient(datagram, from)
    else fromHost(datagram, from)
  })

  if (role === 'host') {
    socket.bind(port, '127.0.0.1', () => say('# listening ' + socket.address().port))
  } else {
    peer = { address: '127.0.0.1', port }
    socket.bind(0, '127.0.0.1', startHandshake)
  }
}

// ---- TCP ---------------------------------------------------------------

function frame (bytes) {
  const head = Buffer.alloc(2)
  head.writeUInt16BE(bytes.length)
  return Buffer.concat([head, bytes])
}

function runTcp () {
  let stream = null
  let noise = null
  let received = Buffer.alloc(0)

  sendLine = (line) => {
    if (line === '/replay') {
      if (lastSent) stream.write(lastSent)
      return
    }
    const { plaintext, flip } = parseLine(line)
    const { body } = session.seal(plaintext)
    if (flip) body[0] ^= 0x01
    lastSent = frame(body)
    stream.write(lastSent)
  }

  function onFrame (bytes) {
    if (session === null) {
      try {
        noise.recv(bytes)
      } catch {
        say('# refused handshake')
        stream.destroy()
        return
      }
      if (role === 'host') stream.write(frame(noise.send()))
      session = new Session(noise)
      if (role === 'client') {
        // The confirmation, as over UDP: the host knows the client has the
        // keys before it says the chat is secure.
        stream.write(frame(session.seal(Buffer.alloc(0)).body))
      }
      // The stream's counters are implicit: each side counts its frames.
      session.received = 0n
      if (role === 'client') established()
      return
    }
    const plaintext = open(session.rx, session.received++, bytes)
    if (plaintext === null) {
      say('# dropped')
      stream.destroy()
      return
    }
    if (showWire) say('# wire ' + bytes.toString('hex'))
    if (role === 'host' && !session.confirmed) {
      session.confirmed = true
      established()
    }
    showPlaintext(plaintext)
  }

  function attach (socket) {
    stream = socket
    noise = newHandshake(role === 'client')
    socket.on('data', (chunk) => {
      received = Buffer.concat([received, chunk])
      while (received.length >= 2 && !socket.destroyed) {
        const length = received.readUInt16BE(0)
        if (received.length < 2 + length) break
        const bytes = received.subarray(2, 2 + length)
        received = received.subarray(2 + length)
        onFrame(bytes)
      }
    })
    socket.on('close', () => say('# closed'))
    socket.on('error', () => {})
    if (role === 'client') socket.write(frame(noise.send()))
  }

  if (role === 'host') {
    const server = net.createServer((socket) => {
      if (stream !== null) {
        socket.destroy()
        return
      }
      attach(socket)
    })
    server.listen(port, '127.0.0.1', () => say('# listening ' + server.address().port))
  } else {
    const socket = net.connect(port, '127.0.0.1')
    attach(socket)
  }
}

readline.createInterface({ input: process.stdin }).on('line', typed)
if (transport === 'udp') runUdp()
else runTcp()
