'use strict'
// The peer against CPace's published vectors for X25519-SHA512 and the
// worked example of our own handshake, byte for byte.
const test = require('node:test')
const assert = require('node:assert/strict')
const cpace = require('../v2/cpace')
const hs = require('../v2/handshake')
const wire = require('../v2/wire')
const { seal, chatPlaintext, Session } = require('../v2/seal')
const vectors = require('../cpace-x25519-vectors.json')

const hex = (s) => Buffer.from(s.replace(/\s/g, ''), 'hex')
const run = (from, to) => Buffer.from(Array.from({ length: to - from + 1 }, (_, i) => from + i))
const lower = (b) => b.toString('hex')

test('CPace vectors: generator, shares, K and ISK', () => {
  const v = vectors.G_25519
  const g = cpace.generator(hex(v.PRS), hex(v.sid), hex(v.CI))
  assert.equal(lower(g), v.g.toLowerCase())
  const ya = cpace.scalarMult(hex(v.ya), g)
  const yb = cpace.scalarMult(hex(v.yb), g)
  assert.equal(lower(ya), v.Ya.toLowerCase())
  assert.equal(lower(yb), v.Yb.toLowerCase())
  const k = cpace.scalarMult(hex(v.yb), ya)
  assert.equal(lower(k), v.K.toLowerCase())
  assert.deepEqual(cpace.scalarMult(hex(v.ya), yb), k)
  assert.equal(lower(cpace.isk(hex(v.sid), k, ya, yb, hex(v.ADa), hex(v.ADb))), v.ISK_IR.toLowerCase())
})

test('the low-order points give the neutral element and are refused; the others are read with bit 255 cleared', () => {
  const scalar = hex(vectors.G_25519.ya)
  const neutral = ['Invalid Y0', 'Invalid Y1', 'Invalid Y2', 'Invalid Y3', 'Invalid Y4', 'Invalid Y5', 'Invalid Y7']
  for (const [name, point] of Object.entries(vectors.X25519_points)) {
    const u = hex(point)
    if (neutral.includes(name)) {
      assert.equal(cpace.scalarMult(scalar, u), null, name)
      assert.ok(cpace.isLowOrder(u), name)
      assert.equal(hs.hostAnswer(hex('3438323137373330'), Buffer.concat([Buffer.alloc(16), u])).refused, 'low-order', name)
    } else {
      // Without the mask these would be 0 or p mod p; with it they are
      // ordinary points, whose X25519 equals that of the masked copy.
      const masked = Buffer.from(u)
      masked[31] &= 0x7f
      const out = cpace.scalarMult(scalar, u)
      assert.notEqual(out, null, name)
      assert.deepEqual(out, cpace.scalarMult(scalar, masked), name)
      assert.ok(!cpace.isLowOrder(u), name)
    }
  }
})

test('normalisation and lengths', () => {
  for (const typed of ['4821-7730', '4821 7730', '48217730', ' 4821-7730 ']) {
    assert.equal(cpace.normalise(typed).toString(), '48217730', typed)
  }
  assert.equal(lower(cpace.normalise('a-Zé z')), lower(Buffer.from('AZéZ')))
  for (const [n, bytes] of [[0, '00'], [127, '7f'], [128, '8001'], [300, 'ac02'], [1024, '8008']]) {
    assert.equal(lower(cpace.leb128(n)), bytes, String(n))
  }
})

// The worked example: code 4821-7730, fixed sid, scalars and ephemeral keys.
const example = {
  prs: cpace.normalise('4821-7730'),
  sid: hex('000102030405060708090a0b0c0d0e0f'),
  ya: run(0xa0, 0xbf),
  yb: run(0xc0, 0xdf),
  hostE: run(0x40, 0x5f),
  clientE: run(0x60, 0x7f)
}

test('the worked example, from the secret to the first message', () => {
  const genStr = cpace.generatorString(example.prs, cpace.CI, example.sid)
  assert.equal(lower(genStr), lower(Buffer.concat([
    hex('08 4350616365323535 08 3438323137373330 6d'), Buffer.alloc(109),
    hex('0e 6368617420736563757265207632 10 000102030405060708090a0b0c0d0e0f')])))
  assert.equal(cpace.generatorInput(example.prs, example.sid), BigInt('0x' + lower(hex('380027cf4cf007c97e7f6bfa33c4aa856210bd4b26837ad8ab643f4bba199345').reverse())))
  assert.equal(lower(cpace.generator(example.prs, example.sid)), '7c2edf2427c2f92ca289d6370caab67bbe49adf976deb1a97c4f2c4082ee3b4a')

  const client = hs.clientStart(example.prs, example.sid, example.ya)
  const m1 = '000102030405060708090a0b0c0d0e0f395015718fc17ec0dcf3f93150487855a9d432220ce73d4a56d97dfb8a192e5d'
  assert.equal(lower(client.m1), m1)

  const host = hs.hostAnswer(example.prs, client.m1, example.yb, example.hostE)
  assert.equal(lower(host.m2), '000102030405060708090a0b0c0d0e0f' +
    '50e390eb73c1c844b2d12b2956751734677a46f1b6bc3cc91a7e0a957842525f' +
    '79a631eede1bf9c98f12032cdeadd0e7a079398fc786b88cc846ec89af85a51a98fa99b3f7ecde3037fa64b4540dc490')

  const done = hs.clientFinish(client, host.m2, example.clientE)
  assert.equal(lower(done.m3), '000102030405060708090a0b0c0d0e0f' +
    '675dd574ed7789310b3d2e7681f3790b466c773b1521fecf36577958371ea52fb24ab377a347f274da651be1584310ff')

  const hostKeys = hs.hostFinish(host.pending, done.m3)
  const k1 = '3865699feb661a6fd43032f1bdcbe2d98f985905d6476afa9a1aa20f1200b038'
  const k2 = '7bd9b05f65925e41bfe7531554166c4be1e99581e81b68851f545c9ce6dd8b1a'
  assert.deepEqual([lower(hostKeys.tx), lower(hostKeys.rx)], [k1, k2])
  assert.deepEqual([lower(done.keys.rx), lower(done.keys.tx)], [k1, k2])

  const conf = seal(hostKeys.tx, 0, Buffer.alloc(0))
  const hello = seal(done.keys.tx, 0, chatPlaintext('hello'))
  assert.equal(lower(conf), 'd9bb5fc9e0256192304bc31a87e055ca')
  assert.equal(lower(hello), '0b9c19e5b8d4c5f18fe828e4d5072f9c72753d6675b3')

  assert.equal(lower(wire.m1Frame(client.m1)), '003102' + m1)
  assert.equal(lower(wire.frame(conf)), '0010d9bb5fc9e0256192304bc31a87e055ca')
  assert.equal(lower(wire.frame(hello)), '00160b9c19e5b8d4c5f18fe828e4d5072f9c72753d6675b3')
  assert.equal(lower(wire.datagram(wire.Type.M1, client.m1)), '21' + m1)
  assert.equal(lower(wire.dataDatagram(0n, conf)), '240000000000000000d9bb5fc9e0256192304bc31a87e055ca')
})

test('any changed byte of M1 or M2, or another secret, fails the M2; a changed M3 fails at the host', () => {
  const client = hs.clientStart(example.prs, example.sid, example.ya)
  const host = hs.hostAnswer(example.prs, client.m1, example.yb, example.hostE)
  for (const at of [0, 15, 16, 47, 48, 80, 95]) {
    const m2 = Buffer.from(host.m2)
    m2[at] ^= 0x01
    assert.equal(hs.clientFinish(client, m2), null, `M2 byte ${at}`)
  }
  const alteredM1 = Buffer.from(client.m1)
  alteredM1[20] ^= 0x01
  assert.equal(hs.clientFinish(client, hs.hostAnswer(example.prs, alteredM1).m2), null, 'M1 byte 20')
  assert.equal(hs.clientFinish(client, hs.hostAnswer(Buffer.from('48217731'), client.m1).m2), null, 'another secret')
  const done = hs.clientFinish(client, host.m2)
  for (const at of [0, 16, 63]) {
    const m3 = Buffer.from(done.m3)
    m3[at] ^= 0x01
    assert.equal(hs.hostFinish(host.pending, m3), null, `M3 byte ${at}`)
  }
  assert.notEqual(hs.hostFinish(host.pending, done.m3), null, 'the host checks again after failures')
})

test('the replay window takes each counter once and nothing more than 64 below the newest', () => {
  const key = run(0, 31)
  const sender = new Session({ tx: key, rx: key })
  const sealed = Array.from({ length: 200 }, (_, n) => sender.seal(Buffer.from([n])).sealed)
  const cases = [
    // [counters in arrival order, which are taken]
    [[0, 0], [true, false]],
    [[5, 3, 5, 3, 4], [true, true, false, false, true]],
    [[100, 36, 35, 99, 100, 36], [true, true, false, true, false, false]],
    [[0, 65, 1, 0], [true, true, true, false]],
    [[10, 150, 85, 86, 86], [true, true, false, true, false]],
    [[3, 199, 135, 134], [true, true, true, false]]
  ]
  for (const [counters, taken] of cases) {
    const receiver = new Session({ tx: key, rx: key })
    assert.deepEqual(counters.map((n) => receiver.openDatagram(BigInt(n), sealed[n]) !== null), taken, counters.join(','))
  }
  const receiver = new Session({ tx: key, rx: key })
  const forged = Buffer.from(sealed[7])
  forged[0] ^= 1
  assert.equal(receiver.openDatagram(7n, forged), null)
  assert.notEqual(receiver.openDatagram(7n, sealed[7]), null, 'a forgery does not mark its counter seen')
})

test('frames are split wherever the stream cuts them, and a length over 272 breaks the stream', () => {
  const reader = new wire.FrameReader()
  const stream = Buffer.concat([wire.frame(Buffer.from('ab')), wire.frame(Buffer.alloc(272, 7)), wire.frame(Buffer.alloc(0))])
  const bodies = []
  for (let i = 0; i < stream.length; i += 3) {
    reader.push(stream.subarray(i, i + 3))
    for (let body = reader.next(); body !== null; body = reader.next()) bodies.push(lower(body))
  }
  assert.deepEqual(bodies, [lower(Buffer.from('ab')), lower(Buffer.alloc(272, 7)), ''])
  const broken = new wire.FrameReader()
  broken.push(Buffer.from('hello\n'))
  assert.equal(broken.next(), null)
  assert.ok(broken.broken)
})

test('a cookie names its window, address, port and sid', () => {
  const key = run(1, 32)
  const sid = run(0, 15)
  const base = lower(wire.cookie(key, 5, '127.0.0.1', 5000, sid))
  assert.equal(base.length, 32)
  for (const other of [[6, '127.0.0.1', 5000, sid], [5, '127.0.0.2', 5000, sid], [5, '127.0.0.1', 5001, sid], [5, '127.0.0.1', 5000, run(1, 16)], [5, '::ffff:127.0.0.2', 5000, sid]]) {
    assert.notEqual(lower(wire.cookie(key, ...other)), base, other.join(' '))
  }
  assert.equal(lower(wire.cookie(key, 5, '::ffff:127.0.0.1', 5000, sid)), base, 'a mapped IPv4 address is the IPv4 address')
  assert.equal(lower(wire.addressBytes('::1')), '00000000000000000000000000000001')
})
