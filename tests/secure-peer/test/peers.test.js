'use strict'
// The peer's client against its own host, on both transports.
const test = require('node:test')
const assert = require('node:assert/strict')
const { peer, host, endAll } = require('../testing/peers')

test.afterEach(endAll)

for (const transport of ['tcp', 'udp']) {
  test(`${transport}: lines typed early wait, then go both ways; each end ends cleanly`, async () => {
    const { h, port } = await host(transport)
    const c = peer(['client', transport, port], '4821 7730')
    c.type('typed before the handshake')
    await c.line(/^# secure$/)
    await h.line(/^typed before the handshake$/)
    h.type('from the host')
    await c.line(/^from the host$/)
    c.type('from the client')
    await h.line(/^from the client$/)
    c.endInput()
    assert.equal(await c.status(), 0)
    if (transport === 'udp') h.endInput()
    assert.equal(await h.status(), 0)
    assert.ok(!h.lines.includes('# dropped'), h.lines.join('\n'))
  })

  test(`${transport}: a wrong secret fails the client and costs the host one attempt`, async () => {
    const { h, port } = await host(transport)
    const c = peer(['client', transport, port], '4821-7731')
    c.type('never sent')
    assert.equal(await c.status(), 1)
    assert.ok(c.lines.includes('# failed wrong-secret'), c.lines.join('\n'))
    if (transport === 'udp') assert.ok(c.lines.includes('# not sent 1'), c.lines.join('\n'))
    await h.line(/^# refused 127\.0\.0\.1:\d+: wrong secret \(failed attempt 1 of 10\)$/)
    assert.ok(!h.lines.includes('never sent'))
  })
}

test('udp: the host acknowledges the session at its start and every line it takes', async () => {
  const { h, port } = await host('udp')
  const c = peer(['client', 'udp', port])
  await c.line(/^# acked 0$/)
  c.type('one')
  c.type('two')
  await h.line(/^two$/)
  await c.line(/^# acked 2$/)
  assert.ok(c.lines.includes('# acked 1'), c.lines.join('\n'))
  assert.ok(!h.lines.includes('# dropped 1'), h.lines.join('\n'))
})

test('udp: a client with no host gives up with no answer', async () => {
  const { h, port } = await host('udp')
  h.child.kill()
  await h.exited
  const c = peer(['client', 'udp', port])
  assert.equal(await c.status(), 1)
  assert.deepEqual(c.lines.filter((l) => !l.startsWith('# m1 ')), ['# waiting', '# failed no-answer'])
})

test('without its npm packages the peer ends at once with one line that names scripts/install-deps', () => {
  const fs = require('fs')
  const os = require('os')
  const path = require('path')
  const { spawnSync } = require('child_process')
  const bare = fs.mkdtempSync(path.join(os.tmpdir(), 'peer-'))
  try {
    fs.cpSync(path.join(__dirname, '..', 'peer-v2.js'), path.join(bare, 'peer-v2.js'))
    fs.cpSync(path.join(__dirname, '..', 'v2'), path.join(bare, 'v2'), { recursive: true })
    const run = spawnSync(process.execPath, [path.join(bare, 'peer-v2.js'), 'host', 'tcp', '0', '--secret', 'x'], { encoding: 'utf8', timeout: 20000 })
    assert.equal(run.status, 2)
    assert.equal(run.stdout, '')
    assert.match(run.stderr, /^peer: [^\n]*scripts\/install-deps\n$/)
  } finally {
    fs.rmSync(bare, { recursive: true, force: true })
  }
})

test('udp: a changed or replayed transport message is dropped and counted; the chat goes on', async () => {
  const { h, port } = await host('udp')
  const c = peer(['client', 'udp', port])
  await c.line(/^# secure$/)
  await h.line(/^# secure /)
  for (const line of ['one', '/replay', '/flip two', 'three']) h.type(line)
  await c.line(/^three$/)
  const dropped = () => c.lines.filter((l) => l.startsWith('# dropped ')).reduce((sum, l) => sum + Number(l.split(' ')[2]), 0)
  for (let i = 0; i < 100 && dropped() < 2; ++i) await new Promise((resolve) => setTimeout(resolve, 100))
  assert.equal(dropped(), 2)
  assert.deepEqual(c.lines.filter((l) => !l.startsWith('# ')), ['one', 'three'])
})

test('tcp: a changed transport frame ends the chat at its receiver', async () => {
  const { h, port } = await host('tcp')
  const c = peer(['client', 'tcp', port])
  await c.line(/^# secure$/)
  c.type('/flip changed')
  assert.equal(await h.status(), 1)
  assert.ok(h.lines.includes('# dropped 1') && !h.lines.includes('changed'), h.lines.join('\n'))
})

test('udp: a host started again mid-chat says there is no such chat, and the client gets a new secure chat', async () => {
  const first = await host('udp')
  const c = peer(['client', 'udp', first.port])
  await c.line(/^# secure$/)
  first.h.child.kill()
  await first.h.exited
  const again = peer(['host', 'udp', first.port])
  await again.line(/^# listening /)
  c.type('lost with the old keys')
  await c.line(/^# no such chat$/)
  c.type('under the new keys')
  await again.line(/^under the new keys$/)
  assert.equal(c.lines.filter((l) => l === '# secure').length, 2)
  assert.ok(!again.lines.includes('lost with the old keys'))
})

test('tcp: a newcomer during a chat is told the host is busy, and the chat goes on', async () => {
  const { h, port } = await host('tcp')
  const first = peer(['client', 'tcp', port])
  await first.line(/^# secure$/)
  const late = peer(['client', 'tcp', port])
  late.endInput()
  assert.equal(await late.status(), 1)
  assert.ok(late.lines.includes('# failed refused busy'), late.lines.join('\n'))
  await h.line(/^# refused 127\.0\.0\.1:\d+: busy with another client$/)
  first.type('after the newcomer')
  await h.line(/^after the newcomer$/)
})
