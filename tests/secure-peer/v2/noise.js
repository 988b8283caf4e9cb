'use strict'
// Noise_NNpsk0_25519_ChaChaPoly_BLAKE2b with the host as Noise's initiator
// and the client as its responder, keyed by CPace's ISK, on noise-handshake.
const crypto = require('crypto')
const deps = require('./deps')
const { CI } = require('./cpace')

const Noise = deps.Noise()
const curve = deps.curve()

function prologue (sid) {
  return Buffer.concat([CI, sid])
}

function keypair (secret) {
  return curve.generateKeyPair(Buffer.from(secret))
}

// A state at the start, with its ephemeral key fixed in advance so that a
// host can rebuild the same state for each M3 it checks (noise-handshake
// spends a state on any message it reads, authentic or not).
function start (initiator, psk, sid, ephemeral) {
  const state = new Noise('NNpsk0', initiator, null, { psk: Buffer.from(psk) })
  state.initialise(prologue(sid))
  state.e = keypair(ephemeral)
  return state
}

function keysOf (state) {
  return { tx: Buffer.from(state.tx), rx: Buffer.from(state.rx) }
}

// The host's N1 and what it keeps to check an N2 later.
function hostFirst (psk, sid, ephemeral = crypto.randomBytes(32)) {
  const n1 = Buffer.from(start(true, psk, sid, ephemeral).send())
  return { n1, pending: { psk: Buffer.from(psk), sid: Buffer.from(sid), ephemeral: Buffer.from(ephemeral) } }
}

// The host's keys (tx = k1, rx = k2) if N2 authenticates, else null.
function hostSecond (pending, n2) {
  const state = start(true, pending.psk, pending.sid, pending.ephemeral)
  state.send()
  try {
    state.recv(n2)
  } catch {
    return null
  }
  return keysOf(state)
}

// The client's N2 and keys (tx = k2, rx = k1) if N1 authenticates, else null.
function clientAnswer (psk, sid, n1, ephemeral = crypto.randomBytes(32)) {
  const state = start(false, psk, sid, ephemeral)
  try {
    state.recv(n1)
  } catch {
    return null
  }
  let n2
  try {
    n2 = Buffer.from(state.send())
  } catch {
    return null
  }
  return { n2, keys: keysOf(state) }
}

module.exports = { hostFirst, hostSecond, clientAnswer, keypair }
