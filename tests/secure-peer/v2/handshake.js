'use strict'
// The three handshake messages, byte by byte, for either side:
//   M1 = sid || Ya            (client, 48)
//   M2 = sid || Yb || N1      (host, 96)
//   M3 = sid || N2            (client, 64)
const crypto = require('crypto')
const cpace = require('./cpace')
const noise = require('./noise')

const SID = 16
const M1_SIZE = 48
const M2_SIZE = 96
const M3_SIZE = 64

function pskOf (sid, k, ya, yb) {
  return cpace.isk(sid, k, ya, yb).subarray(0, 32)
}

// A client's attempt: a fresh sid and scalar; given fixed ones for the
// worked example.
function clientStart (prs, sid = crypto.randomBytes(SID), scalar = crypto.randomBytes(32)) {
  const a = cpace.share(prs, sid, scalar)
  return { prs, sid, scalar, ya: a.share, m1: Buffer.concat([sid, a.share]) }
}

// The client's M3 and keys for an M2 of its sid, or null if it does not
// authenticate (another secret, a forgery, a low-order Yb).
function clientFinish (attempt, m2, ephemeral) {
  if (m2.length !== M2_SIZE || !m2.subarray(0, SID).equals(attempt.sid)) return null
  const yb = m2.subarray(SID, SID + 32)
  const k = cpace.scalarMult(attempt.scalar, yb)
  if (k === null) return null
  const answer = noise.clientAnswer(pskOf(attempt.sid, k, attempt.ya, yb), attempt.sid, m2.subarray(SID + 32), ephemeral)
  if (answer === null) return null
  return { m3: Buffer.concat([attempt.sid, answer.n2]), keys: answer.keys }
}

// The host's answer to an M1: { m2, pending }, or { refused } for a
// low-order share (checked before any arithmetic) or K = G.I.
function hostAnswer (prs, m1, scalar = crypto.randomBytes(32), ephemeral) {
  const sid = m1.subarray(0, SID)
  const ya = m1.subarray(SID, M1_SIZE)
  if (cpace.isLowOrder(ya)) return { refused: 'low-order' }
  const b = cpace.share(prs, sid, scalar)
  const k = cpace.scalarMult(scalar, ya)
  if (k === null || b.share === null) return { refused: 'low-order' }
  const first = noise.hostFirst(pskOf(sid, k, ya, b.share), sid, ephemeral)
  return { m2: Buffer.concat([sid, b.share, first.n1]), pending: first.pending }
}

// The host's keys if an M3 authenticates for this attempt, else null.
function hostFinish (pending, m3) {
  if (m3.length !== M3_SIZE || !m3.subarray(0, SID).equals(pending.sid)) return null
  return noise.hostSecond(pending, m3.subarray(SID))
}

module.exports = { SID, M1_SIZE, M2_SIZE, M3_SIZE, clientStart, clientFinish, hostAnswer, hostFinish }
