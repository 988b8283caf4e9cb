'use strict'
// Starts peers for the tests and reads their output line by line. Every
// wait is bounded, and every peer started is ended by its own process.
const { spawn } = require('child_process')
const path = require('path')

// Without the npm packages every peer would end at once, and each test wait
// for lines that never come: the tests end at once instead, saying why.
const deps = require('../v2/deps')
deps.Noise()
deps.x25519()

const PEER = path.join(__dirname, '..', 'peer-v2.js')
const WAIT_MS = 20000
const started = []

function peer (args, secret = '4821-7730') {
  const child = spawn(process.execPath, [PEER, ...args, '--secret', secret], { stdio: ['pipe', 'pipe', 'pipe'] })
  started.push(child)
  const p = { child, lines: [], err: '', waiters: [] }
  let partial = ''
  child.stdout.on('data', (bytes) => {
    const parts = (partial + bytes.toString('utf8')).split('\n')
    partial = parts.pop()
    for (const line of parts) {
      p.lines.push(line)
      for (const w of [...p.waiters]) w()
    }
  })
  child.stderr.on('data', (bytes) => { p.err += bytes })
  p.exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)))
  // The first line matching pattern (seen before or to come), or a throw
  // that shows what came instead.
  p.line = (pattern) => new Promise((resolve, reject) => {
    const look = () => {
      const found = p.lines.find((l) => pattern.test(l))
      if (found === undefined) return false
      done()
      resolve(found)
      return true
    }
    const timer = setTimeout(() => {
      done()
      reject(new Error(`no line ${pattern} from ${args.join(' ')}; got:\n${p.lines.join('\n')}\n${p.err}`))
    }, WAIT_MS)
    const done = () => {
      clearTimeout(timer)
      p.waiters = p.waiters.filter((w) => w !== look)
    }
    if (!look()) p.waiters.push(look)
  })
  p.type = (text) => child.stdin.write(text + '\n')
  p.endInput = () => child.stdin.end()
  p.status = () => Promise.race([p.exited, new Promise((resolve, reject) => setTimeout(() => reject(new Error(`${args.join(' ')} did not end; got:\n${p.lines.join('\n')}\n${p.err}`)), WAIT_MS))])
  return p
}

async function host (transport, ...extra) {
  const h = peer(['host', transport, '0', ...extra])
  const port = (await h.line(/^# listening \d+$/)).split(' ')[2]
  return { h, port }
}

function endAll () {
  for (const child of started.splice(0)) if (child.exitCode === null && child.signalCode === null) child.kill()
}

module.exports = { peer, host, endAll }
