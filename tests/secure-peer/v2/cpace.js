'use strict'
// CPace, suite CPACE-X25519-SHA512, initiator-responder: the secret becomes
// a generator, the two shares give K, and K with the transcript gives ISK.
const crypto = require('crypto')
const deps = require('./deps')

const x25519 = deps.x25519()

const P = (1n << 255n) - 19n
const J = 486662n
const Z = 2n
const DSI = Buffer.from('CPace255')
const CI = Buffer.from('chat secure v2')
const ISK_DSI = Buffer.from('CPace255_ISK')
const S_IN_BYTES = 128

// Spaces and dashes go, ASCII letters are upper-cased; every other byte
// stays as typed, so that a code read aloud is typed in any of its forms.
function normalise (secret) {
  const bytes = Buffer.from(secret, 'utf8')
  const out = []
  for (const b of bytes) {
    if (b === 0x20 || b === 0x2d) continue
    out.push(b >= 0x61 && b <= 0x7a ? b - 0x20 : b)
  }
  return Buffer.from(out)
}

function leb128 (n) {
  const out = []
  do {
    let byte = n & 0x7f
    n = Math.floor(n / 128)
    if (n > 0) byte |= 0x80
    out.push(byte)
  } while (n > 0)
  return Buffer.from(out)
}

function prependLen (x) {
  return Buffer.concat([leb128(x.length), x])
}

function lvCat (...parts) {
  return Buffer.concat(parts.map(prependLen))
}

function sha512 (bytes) {
  return crypto.createHash('sha512').update(bytes).digest()
}

function generatorString (prs, ci, sid) {
  const zpad = Math.max(0, S_IN_BYTES - 1 - prependLen(prs).length - prependLen(DSI).length)
  return lvCat(DSI, prs, Buffer.alloc(zpad), ci, sid)
}

function fromLE (bytes) {
  return BigInt('0x' + (Buffer.from(bytes).reverse().toString('hex') || '0'))
}

function toLE (n) {
  return Buffer.from(n.toString(16).padStart(64, '0'), 'hex').reverse()
}

function mod (a) {
  const r = a % P
  return r < 0n ? r + P : r
}

function powMod (base, exponent) {
  let result = 1n
  let b = mod(base)
  let e = exponent
  while (e > 0n) {
    if (e & 1n) result = (result * b) % P
    b = (b * b) % P
    e >>= 1n
  }
  return result
}

// RFC 9380's map_to_curve_elligator2 for Curve25519, u-coordinate only.
function elligator2 (u) {
  const x1Raw = mod(-J * powMod(1n + Z * u * u, P - 2n))
  const x1 = x1Raw === 0n ? mod(-J) : x1Raw
  const gx1 = mod(x1 * x1 * x1 + J * x1 * x1 + x1)
  const x2 = mod(-x1 - J)
  const euler = powMod(gx1, (P - 1n) / 2n)
  return euler === 0n || euler === 1n ? x1 : x2
}

// The field element that Elligator 2 maps: the first half of the hash,
// its top bit cleared, little-endian, reduced mod p.
function generatorInput (prs, sid, ci = CI) {
  const hash = sha512(generatorString(prs, ci, sid)).subarray(0, 32)
  hash[31] &= 0x7f
  return mod(fromLE(hash))
}

function generator (prs, sid, ci = CI) {
  return toLE(elligator2(generatorInput(prs, sid, ci)))
}

// X25519, with the neutral element (all-zero output, from a low-order
// input) answered as null: the party that meets it aborts.
function scalarMult (scalar, point) {
  try {
    const out = Buffer.from(x25519.scalarMult(scalar, point))
    return out.every((b) => b === 0) ? null : out
  } catch {
    return null
  }
}

// The inputs whose X25519 is always the neutral element, once bit 255 is
// cleared: a share equal to one of them is refused before any work.
const LOW_ORDER = [
  '0000000000000000000000000000000000000000000000000000000000000000',
  '0100000000000000000000000000000000000000000000000000000000000000',
  'ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f',
  'edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f',
  'eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f',
  'e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800',
  '5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157'
]

function isLowOrder (share) {
  const copy = Buffer.from(share)
  copy[31] &= 0x7f
  return LOW_ORDER.includes(copy.toString('hex'))
}

function isk (sid, k, ya, yb, ada = Buffer.alloc(0), adb = Buffer.alloc(0)) {
  return sha512(Buffer.concat([lvCat(ISK_DSI, sid, k), lvCat(ya, ada), lvCat(yb, adb)]))
}

// One side's CPace for one attempt: its scalar, the generator and its share.
function share (prs, sid, scalar = crypto.randomBytes(32)) {
  const g = generator(prs, sid)
  return { scalar, g, share: scalarMult(scalar, g) }
}

module.exports = {
  CI,
  normalise,
  leb128,
  lvCat,
  generatorString,
  generatorInput,
  generator,
  scalarMult,
  isLowOrder,
  isk,
  share
}
