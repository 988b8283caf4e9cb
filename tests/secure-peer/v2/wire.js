'use strict'
// What goes on each transport around the handshake messages and the sealed
// transport messages: TCP frames, UDP datagram types, and the cookie.
const crypto = require('crypto')

const VERSION = 0x02
const MAX_FRAME = 272

const Refusal = Object.freeze({ BUSY: 1, SPENT: 2, VERSION: 3 })
const REFUSAL_NAMES = { 1: 'busy', 2: 'spent', 3: 'version' }

// ACK (host) and RESENT (client) came after 0.4.0, which drops both
// unseen; they are sealed with their type byte as associated data.
const Type = Object.freeze({ M1: 0x21, M2: 0x22, M3: 0x23, DATA: 0x24, COOKIE: 0x25, NO_SUCH_CHAT: 0x26, ACK: 0x27, RESENT: 0x28 })
// A resent line's plaintext starts with where it first went: that
// session's sid and the line's counter there.
const ORIGIN = 16 + 8
const V1_TYPES = [1, 2, 3]
const COOKIE = 16

function frame (body) {
  const head = Buffer.alloc(2)
  head.writeUInt16BE(body.length)
  return Buffer.concat([head, body])
}

function m1Frame (m1) {
  return frame(Buffer.concat([Buffer.from([VERSION]), m1]))
}

// Splits a byte stream into frames: push what arrives, take whole frames;
// a length over the largest frame is a lost boundary.
class FrameReader {
  constructor () {
    this.buffer = Buffer.alloc(0)
    this.broken = false
  }

  push (bytes) {
    this.buffer = Buffer.concat([this.buffer, bytes])
  }

  next () {
    if (this.buffer.length < 2) return null
    const length = this.buffer.readUInt16BE(0)
    if (length > MAX_FRAME) {
      this.broken = true
      return null
    }
    if (this.buffer.length < 2 + length) return null
    const body = this.buffer.subarray(2, 2 + length)
    this.buffer = this.buffer.subarray(2 + length)
    return body
  }
}

function datagram (type, ...parts) {
  return Buffer.concat([Buffer.from([type]), ...parts])
}

function dataDatagram (counter, sealed, type = Type.DATA) {
  const n = Buffer.alloc(8)
  n.writeBigUInt64BE(BigInt(counter))
  return datagram(type, n, sealed)
}

// What the types added since 0.4.0 are sealed with.
function associated (type) {
  return type === Type.DATA ? Buffer.alloc(0) : Buffer.from([type])
}

// A sender's address as the host saw it: 4 bytes for IPv4, 16 for IPv6.
function addressBytes (address) {
  const v4 = address.startsWith('::ffff:') && address.includes('.') ? address.slice(7) : address
  if (v4.includes('.')) return Buffer.from(v4.split('.').map(Number))
  const [head, tail = ''] = v4.split('::')
  const groups = (s) => (s === '' ? [] : s.split(':'))
  const h = groups(head)
  const t = groups(tail)
  const all = [...h, ...Array(8 - h.length - t.length).fill('0'), ...t]
  return Buffer.from(all.map((g) => g.padStart(4, '0')).join(''), 'hex')
}

// The host's cookie for a sender and sid in a time window of 10 s.
function cookie (key, window, address, port, sid) {
  const w = Buffer.alloc(8)
  w.writeBigUInt64BE(BigInt(window))
  const p = Buffer.alloc(2)
  p.writeUInt16BE(port)
  return crypto.createHmac('sha512', key).update(Buffer.concat([w, addressBytes(address), p, sid])).digest().subarray(0, COOKIE)
}

module.exports = { VERSION, MAX_FRAME, Refusal, REFUSAL_NAMES, Type, V1_TYPES, COOKIE, ORIGIN, associated, frame, m1Frame, FrameReader, datagram, dataDatagram, addressBytes, cookie }
