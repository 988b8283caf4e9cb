'use strict'
// Transport messages: ChaCha20-Poly1305 (RFC 8439) under one direction's key,
// empty associated data (a UDP type added since 0.4.0: its type byte), the
// nonce 4 zero bytes then the counter little-endian; ciphertext then the
// 16-byte tag.
const crypto = require('crypto')

const TAG = 16
const MAX_PLAIN = 256
const WINDOW = 64n
// A resent line carries its origin (24 bytes) before the chat message.
const MAX_SEALED = MAX_PLAIN + 24 + 16

function nonce (counter) {
  const n = Buffer.alloc(12)
  n.writeBigUInt64LE(BigInt(counter), 4)
  return n
}

function seal (key, counter, plaintext, ad = Buffer.alloc(0)) {
  const c = crypto.createCipheriv('chacha20-poly1305', key, nonce(counter), { authTagLength: TAG })
  c.setAAD(ad, { plaintextLength: plaintext.length })
  return Buffer.concat([c.update(plaintext), c.final(), c.getAuthTag()])
}

// The plaintext, or null when the message does not authenticate.
function open (key, counter, sealed, ad = Buffer.alloc(0)) {
  if (sealed.length < TAG || sealed.length > MAX_SEALED) return null
  const d = crypto.createDecipheriv('chacha20-poly1305', key, nonce(counter), { authTagLength: TAG })
  d.setAuthTag(sealed.subarray(sealed.length - TAG))
  d.setAAD(ad, { plaintextLength: sealed.length - TAG })
  try {
    return Buffer.concat([d.update(sealed.subarray(0, sealed.length - TAG)), d.final()])
  } catch {
    return null
  }
}

// A chat line as its plaintext: the text, then one NUL, 256 bytes at most.
function chatPlaintext (line) {
  const text = Buffer.from(line, 'utf8').subarray(0, MAX_PLAIN - 1)
  return Buffer.concat([text, Buffer.alloc(1)])
}

// The text of a received plaintext, or null for a confirmation (empty).
function chatText (plaintext) {
  if (plaintext.length === 0) return null
  const end = plaintext[plaintext.length - 1] === 0 ? plaintext.length - 1 : plaintext.length
  return plaintext.subarray(0, end).toString('utf8')
}

// One session's two directions: the next counter to send, and for what
// comes in either the next expected counter (a stream) or a replay window
// of the newest and the 64 below it (datagrams).
class Session {
  constructor (keys) {
    this.tx = keys.tx
    this.rx = keys.rx
    this.sent = 0n
    this.newest = -1n
    this.seen = 0n // bit i: newest - i has authenticated
  }

  seal (plaintext, ad) {
    const counter = this.sent++
    return { counter, sealed: seal(this.tx, counter, plaintext, ad) }
  }

  // The plaintext of the datagram with this counter, or null (forged,
  // replayed, or older than the window). Marks it seen only once authentic.
  openDatagram (counter, sealed, ad) {
    if (counter <= this.newest) {
      const age = this.newest - counter
      if (age > WINDOW || (this.seen >> age) & 1n) return null
    }
    const plaintext = open(this.rx, counter, sealed, ad)
    if (plaintext === null) return null
    if (counter > this.newest) {
      const shift = counter - this.newest
      this.seen = shift > WINDOW ? 1n : ((this.seen << shift) | 1n) & ((1n << (WINDOW + 1n)) - 1n)
      this.newest = counter
    } else {
      this.seen |= 1n << (this.newest - counter)
    }
    return plaintext
  }

  // The plaintext of the next frame on a stream, or null.
  openFrame (sealed) {
    const plaintext = open(this.rx, this.newest + 1n, sealed)
    if (plaintext !== null) ++this.newest
    return plaintext
  }
}

module.exports = { seal, open, chatPlaintext, chatText, Session, TAG }
