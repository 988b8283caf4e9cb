'use strict'
// The peer's attacks against its own host and client: each does what it
// claims, and the host or client holds as it should.
const test = require('node:test')
const assert = require('node:assert/strict')
const { peer, host, endAll } = require('../testing/peers')

test.afterEach(endAll)

const FAILED = /^# refused 127\.0\.0\.1:\d+: wrong secret \(failed attempt (\d+) of 10\)$/

for (const [transport, last] of [['tcp', 'refused spent'], ['udp', 'no answer']]) {
  test(`${transport}: ten wrong secrets spend the host's secret; then nobody gets in`, async () => {
    const { h, port } = await host(transport)
    const a = peer(['client', transport, port, '--spend', '12'])
    assert.equal(await a.status(), 0)
    const answers = a.lines.filter((l) => l.startsWith('# attempt '))
    assert.deepEqual(answers, [
      ...Array.from({ length: 10 }, (_, i) => `# attempt ${i + 1}: wrong-secret`),
      `# attempt 11: ${last}`])
    await h.line(/^# spent$/)
    assert.deepEqual(h.lines.filter((l) => FAILED.test(l)).map((l) => Number(FAILED.exec(l)[1])), Array.from({ length: 10 }, (_, i) => i + 1))
    const c = peer(['client', transport, port])
    c.endInput()
    assert.equal(await c.status(), 1)
    if (transport === 'tcp') assert.ok(c.lines.includes('# failed refused spent'), c.lines.join('\n'))
    else assert.ok(c.lines.includes('# failed no-answer'), c.lines.join('\n'))
  })
}

test('udp: M1s that never answer a cookie, from another address, spend nothing', async () => {
  const { h, port } = await host('udp')
  const a = peer(['client', 'udp', port, '--bind', '127.0.0.2', '--spend', '12', '--ignore-cookie'])
  assert.equal(await a.status(), 0)
  assert.equal(a.lines.filter((l) => /^# attempt \d+: cookie$/.test(l)).length, 12)
  const c = peer(['client', 'udp', port])
  await c.line(/^# secure$/)
  assert.ok(!h.lines.some((l) => l.startsWith('# refused')), h.lines.join('\n'))
})

for (const transport of ['tcp', 'udp']) {
  test(`${transport}: an M1 from an earlier session, replayed right behind a new client's, keeps nobody out`, async () => {
    const first = await host(transport)
    const earlier = peer(['client', transport, first.port])
    earlier.endInput()
    const recorded = (await earlier.line(/^# m1 [0-9a-f]{96}$/)).split(' ')[2]
    assert.equal(await earlier.status(), 0)
    first.h.child.kill()

    const { h, port } = await host(transport)
    const c = peer(['client', transport, port, '--replay-m1', recorded])
    await c.line(/^# secure$/)
    const report = await c.line(/^# replay /)
    // The host, which never saw the recorded M1, answers it as a new
    // attempt: its M2 goes to the replayer, who cannot use it.
    if (transport === 'tcp') assert.equal(report, '# replay answer m2')
    else assert.match(report, /^# replay sent 200 cookies [1-9]\d* m2s [1-9]\d* other 0$/)
    c.type('still here')
    await h.line(/^still here$/)
  })
}

test('udp: two forged M2s do not end the client\'s handshake; a third does', async () => {
  for (const [forged, secure] of [[2, true], [3, false]]) {
    const { h, port } = await host('udp', '--forge-m2', String(forged))
    const c = peer(['client', 'udp', port])
    c.endInput()
    await h.line(new RegExp(`^# forged ${forged}$`))
    assert.equal(await c.status(), secure ? 0 : 1)
    assert.equal(c.lines.includes('# secure'), secure, c.lines.join('\n'))
    if (!secure) assert.ok(c.lines.includes('# failed wrong-secret'))
    h.child.kill()
  }
})

test('tcp: a forged M2 ends the client\'s handshake as a wrong secret', async () => {
  const { port } = await host('tcp', '--forge-m2', '1')
  const c = peer(['client', 'tcp', port])
  assert.equal(await c.status(), 1)
  assert.ok(c.lines.includes('# failed wrong-secret'), c.lines.join('\n'))
})

test('tcp: silent connections that reconnect at once hold places, and a client still gets in', async () => {
  const { h, port } = await host('tcp')
  const a = peer(['client', 'tcp', port, '--silent', '9', '--timeout', '6'])
  await waitForCount(h, /^# client .* connected$/, 8)
  const c = peer(['client', 'tcp', port])
  await c.line(/^# secure$/)
  await a.line(/^# silent closed 1/)
  assert.equal(await a.status(), 0)
  assert.match(a.lines[a.lines.length - 1], /^# silent done [1-9]\d*$/)
  assert.ok(h.lines.some((l) => /: (too many handshakes at once|no handshake in 3 s)$/.test(l)), h.lines.join('\n'))
})

async function waitForCount (p, pattern, count) {
  for (let i = 0; i < 200 && p.lines.filter((l) => pattern.test(l)).length < count; ++i) {
    await new Promise((resolve) => setTimeout(resolve, 50))
  }
  assert.ok(p.lines.filter((l) => pattern.test(l)).length >= count, p.lines.join('\n'))
}
