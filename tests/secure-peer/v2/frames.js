'use strict'
// A TCP connection read as frames, one awaited at a time, every wait with a
// timeout: next() gives a frame's body, or 'closed', 'timeout' or 'broken'
// (a length over the largest frame).
const net = require('net')
const { FrameReader } = require('./wire')
const io = require('./io')

const CLOSE_MS = 2000

class FrameSocket {
  constructor (socket) {
    this.socket = socket
    this.reader = new FrameReader()
    this.closed = false
    this.wake = null
    socket.on('data', (bytes) => {
      this.reader.push(bytes)
      this.poke()
    })
    socket.on('close', () => {
      this.closed = true
      this.poke()
    })
    socket.on('error', () => {})
  }

  poke () {
    if (this.wake !== null) this.wake()
  }

  take () {
    const body = this.reader.next()
    if (body !== null) return body
    if (this.reader.broken) return 'broken'
    if (this.closed) return 'closed'
    return null
  }

  next (ms) {
    const ready = this.take()
    if (ready !== null) return Promise.resolve(ready)
    return new Promise((resolve) => {
      const timer = setTimeout(() => finish('timeout'), Math.max(0, ms))
      const finish = (value) => {
        clearTimeout(timer)
        this.wake = null
        resolve(value)
      }
      this.wake = () => {
        const now = this.take()
        if (now !== null) finish(now)
      }
    })
  }

  write (bytes) {
    if (!this.closed) this.socket.write(bytes)
  }

  destroy () {
    this.socket.destroy()
  }

  // Our side is done: send a FIN, and give the other side a moment to close
  // before the run ends anyway.
  finish () {
    this.socket.end()
    setTimeout(() => io.end(io.Status.OK), CLOSE_MS).unref()
  }
}

// A connection within ms, or null.
function connect (options, ms) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: options.address, port: options.port, localAddress: options.bind })
    const timer = setTimeout(() => {
      socket.destroy()
      resolve(null)
    }, ms)
    socket.once('connect', () => {
      clearTimeout(timer)
      resolve(new FrameSocket(socket))
    })
    socket.once('error', () => {
      clearTimeout(timer)
      resolve(null)
    })
  })
}

module.exports = { FrameSocket, connect }
